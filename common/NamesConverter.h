#pragma once
// Conversions between the name shapes the directory hands out (distinguished names, Exchange
// server paths, mailbox-store names) and the names rules and placeholders use.

#include <string>

class CNamesConverter
{
public:
    CNamesConverter();
    virtual ~CNamesConverter();

    // 'CN=Max Muster,OU=Vertrieb,DC=firma,DC=local' -> 'firma.local/Vertrieb/Max Muster'.
    std::string GetCanonicalName(std::string distinguishedName) const;
    // The non-empty values of the DC parts joined with '.'.
    std::string GetDomainName(std::string distinguishedName) const;
    // Both of the above from one reading of the name.
    void GetCanonicalAndDomainName(std::string distinguishedName, std::string& canonicalName,
                                   std::string& domainName) const;
    // The value after '=' in the last unescaped '/'-segment of an msExchHomeServerName value.
    static std::string GetServerName(std::string homeServerName);
    // The first RDN value of a homeMDB value (an ADsPath prefix is skipped).
    static std::string GetStoreName(std::string homeMDB);
};

// The distinguished name with every unescaped '/' (after the first character) escaped, so the
// name can stand inside an ADsPath.
std::string EscapeSlashesInDN(std::string distinguishedName);
