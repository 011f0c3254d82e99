#pragma once
// Where the directory is and how to bind to it: the values of the platform registry key
// HKLM\Software\VYRPlatform\Directory.
//
//   Url            "ldap://host:3268", "ldaps://host:3269", "ldapi://<socket path, %2F for />",
//                  or an LDIF file ("ldif:///path" or a path). Missing: the LDIF file
//                  "Directory/directory.ldif" of the product folder.
//   BindMethod     "gssapi" (default for LDAP), "simple" or "anonymous".
//   BindDN         the DN of a simple bind.
//   PasswordFile   the file holding the simple bind's password; it must belong to the user the
//                  service runs as and must not be readable by group or others.
//   StartTLS       DWORD, 1 to secure an ldap:// connection with StartTLS.
//   TimeoutSeconds DWORD, the limit of one lookup: a bound object and everything asked of it,
//                  from the connect to its last search, default 5.
//   HoldOffSeconds DWORD, how long new binds fail at once after the directory gave no answer
//                  within the limit, default 30.
//   SearchBase     the base of Global Catalog searches; default the forest root from the rootDSE.
//   SchemaFile     for an LDIF directory: the attribute types (slapd schema notation); default
//                  the LDIF file's name with ".schema" in place of ".ldif".
//   CACertificateFile  the certificates (PEM) of the authorities trusted for ldaps:// and
//                  StartTLS, in place of ldap.conf's TLS_CACERT and TLS_CACERTDIR.
//   ClientKeytab   for a GSSAPI bind: the keytab of the service's principal, from which it gets its
//                  Kerberos ticket (in place of a ticket cache made with kinit).

#include <string>

class CDirectorySettings
{
public:
    enum class BindMethod
    {
        Gssapi,
        Simple,
        Anonymous,
    };

    // Reads the registry; throws CDirectoryError on a value it cannot use.
    static CDirectorySettings Load();
    // The settings as Load gives them, read again only when the machine hive has changed since
    // the last read: every bind asks for them, several times a message.
    static CDirectorySettings Current();

    bool IsLdif() const;
    bool operator==(const CDirectorySettings& other) const = default;
    // Whether a connection bound by the other settings serves these as well: the time limits
    // belong to each lookup, not to the connection.
    bool BindsAlike(const CDirectorySettings& other) const;
    // The LDIF file's path of an LDIF directory.
    std::string LdifPath() const;
    std::string HoldOffFolder() const;

    std::string url;
    BindMethod bindMethod = BindMethod::Gssapi;
    std::string bindDn;
    std::string passwordFile;
    bool startTls = false;
    unsigned int timeoutSeconds = 5;
    unsigned int holdOffSeconds = 30;
    std::string searchBase;
    std::string schemaFile;
    std::string caCertificateFile;
    std::string clientKeytab;
    // Where the hold-offs of the platform root that the settings come from are kept (see
    // CHoldOffFile); empty: that of the current platform root.
    std::string holdOffFolder;
};

// The key below HKEY_LOCAL_MACHINE that holds the settings.
extern const char* const DirectorySettingsKey;
