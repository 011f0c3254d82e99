/*
 * Reads the directory settings from the machine hive's registry key, filling in defaults for
 * missing values, and caches the result per process, keyed by the hive file's path and identity.
 * Current checks the hive state on each call and reloads only when it differs. Load throws on an
 * unknown bind method. BindsAlike lets a connection serve settings that differ only in their time
 * limits, and the LDIF path and schema file are derived from the URL.
 */
#include "platform/adsi/DirectorySettings.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/HoldOffFile.h"
#include "platform/adsi/LdapText.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/win32/FileIdentity.h"
#include "platform/win32/ModuleFile.h"

#include <mutex>
#include <optional>

const char* const DirectorySettingsKey = "Software\\VYRPlatform\\Directory";

namespace
{
std::string ReadString(const CRegistryKey& key, const char* name)
{
    std::string value;
    // An unopened key and a missing or unreadable value both read as empty, so absent settings
    // take their defaults.
    if (key.IsOpen() && key.QueryString(name, value) == ERROR_SUCCESS)
        return value;
    return std::string();
}

bool ReadDword(const CRegistryKey& key, const char* name, DWORD& value)
{
    return key.IsOpen() && key.QueryDword(name, value) == ERROR_SUCCESS;
}

// The product folder is the folder of the module that holds this code.
std::string DefaultLdifPath()
{
    const std::string module = GetModuleFileNameOf(VYR_THIS_MODULE);
    // Only '/' is searched for, so a module path without it falls back to ".", giving
    // "./Directory/directory.ldif".
    const size_t slash = module.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : module.substr(0, slash);
    return folder + "/Directory/directory.ldif";
}

CDirectorySettings::BindMethod ParseBindMethod(const std::string& text)
{
    // Matching ignores ASCII case, so "GSSAPI" and "Simple" are accepted, and an absent value
    // means GSSAPI.
    if (text.empty() || EqualsIgnoringAsciiCase(text, "gssapi"))
        return CDirectorySettings::BindMethod::Gssapi;
    if (EqualsIgnoringAsciiCase(text, "simple"))
        return CDirectorySettings::BindMethod::Simple;
    if (EqualsIgnoringAsciiCase(text, "anonymous"))
        return CDirectorySettings::BindMethod::Anonymous;
    throw CDirectoryError(E_INVALIDARG, "Unknown directory bind method \"" + text +
                                            "\" (expected gssapi, simple or anonymous).");
}
// One state of the machine hive: its path (another platform root is another hive) and the file's
// identity, nothing when it does not exist.
struct HiveState
{
    std::string path;
    std::optional<CFileIdentity> identity;

    // Equal only when both path and identity match; two missing files at the same path compare
    // equal.
    bool operator==(const HiveState& other) const = default;
};

HiveState MachineHiveState()
{
    std::string path = CRegistryStore::HiveFilePath(HKEY_LOCAL_MACHINE);
    std::optional<CFileIdentity> identity = CFileIdentity::Of(path);
    return {std::move(path), identity};
}
} // namespace

CDirectorySettings CDirectorySettings::Current()
{
    // These function-local statics give one cache per process, guarded by the mutex. The registry
    // read itself runs outside the lock, so concurrent callers may each load, and the last one to
    // store wins.
    static std::mutex mutex;
    static std::optional<CDirectorySettings> cached;
    static HiveState cachedState;
    // Taken before the read: a change during the read leaves a state that no longer matches.
    HiveState state = MachineHiveState();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (cached && cachedState == state)
            return *cached;
    }
    CDirectorySettings settings = Load();
    const std::lock_guard<std::mutex> lock(mutex);
    cached = settings;
    cachedState = std::move(state);
    return settings;
}

CDirectorySettings CDirectorySettings::Load()
{
    CRegistryKey key;
    key.Open(HKEY_LOCAL_MACHINE, DirectorySettingsKey, KEY_READ);

    CDirectorySettings settings;
    settings.url = ReadString(key, "Url");
    if (settings.url.empty())
        settings.url = DefaultLdifPath();
    settings.bindMethod = ParseBindMethod(ReadString(key, "BindMethod"));
    settings.bindDn = ReadString(key, "BindDN");
    settings.passwordFile = ReadString(key, "PasswordFile");
    settings.searchBase = ReadString(key, "SearchBase");
    settings.schemaFile = ReadString(key, "SchemaFile");
    settings.caCertificateFile = ReadString(key, "CACertificateFile");
    settings.clientKeytab = ReadString(key, "ClientKeytab");
    DWORD value = 0;
    if (ReadDword(key, "StartTLS", value))
        settings.startTls = value != 0;
    // A zero timeout is ignored and the default of 5 stays, while a zero hold-off is kept as
    // given.
    if (ReadDword(key, "TimeoutSeconds", value) && value > 0)
        settings.timeoutSeconds = value;
    if (ReadDword(key, "HoldOffSeconds", value))
        settings.holdOffSeconds = value;
    // The folder is fixed at load time, so these settings keep naming the hold-offs of the
    // platform root they were read from.
    settings.holdOffFolder = CHoldOffFile::FolderOfPlatformRoot();
    if (settings.IsLdif() && settings.schemaFile.empty())
    {
        const std::string path = settings.LdifPath();
        // For example, "/srv/dir.LDIF" becomes "/srv/dir.schema" and "/srv/data" becomes
        // "/srv/data.schema". The size check leaves a bare ".ldif" unstripped, giving
        // ".ldif.schema".
        const bool ldifSuffix =
            path.size() > 5 && EqualsIgnoringAsciiCase(path.substr(path.size() - 5), ".ldif");
        settings.schemaFile = (ldifSuffix ? path.substr(0, path.size() - 5) : path) + ".schema";
    }
    return settings;
}

bool CDirectorySettings::BindsAlike(const CDirectorySettings& other) const
{
    // Copying the other settings and overwriting its two limits with these makes the defaulted
    // comparison ignore exactly timeoutSeconds and holdOffSeconds.
    CDirectorySettings limitsAlike = other;
    limitsAlike.timeoutSeconds = timeoutSeconds;
    limitsAlike.holdOffSeconds = holdOffSeconds;
    return limitsAlike == *this;
}

bool CDirectorySettings::IsLdif() const
{
    const std::string lower = ToLowerAscii(url);
    for (const char* scheme : {"ldap://", "ldaps://", "ldapi://"})
        if (lower.rfind(scheme, 0) == 0)
            return false;
    return true;
}

std::string CDirectorySettings::HoldOffFolder() const
{
    return holdOffFolder.empty() ? CHoldOffFile::FolderOfPlatformRoot() : holdOffFolder;
}

std::string CDirectorySettings::LdifPath() const
{
    if (ToLowerAscii(url).rfind("ldif://", 0) == 0)
        return url.substr(7);
    return url;
}
