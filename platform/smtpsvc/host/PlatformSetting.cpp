#include "platform/smtpsvc/host/PlatformSetting.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePageConverter.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* kDirectoryKey = "Software\\VYRPlatform\\Directory";
constexpr const char* kServiceKey = "Software\\VYRPlatform\\SMTPSVC";
constexpr const char* kCodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

bool StartsWithIgnoringCase(const std::string& text, std::string_view start)
{
    return text.size() >= start.size() &&
           EqualsIgnoringAsciiCase(std::string_view(text).substr(0, start.size()), start);
}

bool IsPositiveNumber(const std::string& value, unsigned long long limit)
{
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long number = std::stoull(value);
    return number > 0 && number <= limit;
}

std::string CheckText(const std::string& value)
{
    return value.empty() ? "an empty value; use 'config unset' to remove it" : "";
}

std::string CheckAbsolutePath(const std::string& value)
{
    return value.empty() || value[0] != '/' ? "'" + value + "' is not an absolute path" : "";
}

// host[:port] of an ldap:// or ldaps:// URL, up to its path; a port, when given, is a number
// that can name one, or libldap would fail at the first message.
std::string CheckServerAddress(const std::string& value, std::string_view authority)
{
    std::string_view port;
    if (!authority.empty() && authority.front() == '[')
    {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1)
            return "'" + value + "' has no complete [address]";
        port = authority.substr(close + 1);
        if (!port.empty() && port.front() != ':')
            return "'" + value + "' has text after its [address]";
    }
    else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos)
    {
        if (colon == 0)
            return "'" + value + "' names no server";
        port = authority.substr(colon);
    }
    if (port.empty())
        return "";
    port.remove_prefix(1);
    const std::string digits(port);
    return IsPositiveNumber(digits, 65535) ? "" : "'" + value + "' has no port number from 1 to 65535";
}

std::string CheckUrl(const std::string& value)
{
    for (const char* scheme : {"ldap://", "ldaps://", "ldapi://", "ldif://"})
        if (StartsWithIgnoringCase(value, scheme))
        {
            const std::string_view rest = std::string_view(value).substr(std::strlen(scheme));
            if (std::string_view(scheme) == "ldapi://")
                return "";
            if (rest.empty())
                return "'" + value + "' names no server or file";
            if (std::string_view(scheme) == "ldif://")
                return "";
            return CheckServerAddress(value, rest.substr(0, rest.find_first_of("/?")));
        }
    if (value.find("://") != std::string::npos)
        return "'" + value + "' is not an ldap://, ldaps://, ldapi:// or ldif:// URL";
    return value.empty() || value[0] != '/'
               ? "'" + value +
                     "' is neither an ldap://, ldaps://, ldapi:// or ldif:// URL nor an absolute path"
               : "";
}

std::string CheckBindMethod(const std::string& value)
{
    for (const char* method : {"gssapi", "simple", "anonymous"})
        if (EqualsIgnoringAsciiCase(value, method))
            return "";
    return "'" + value + "' is not a bind method (gssapi, simple or anonymous)";
}

std::string CheckRegularFile(const std::string& value, struct stat& state)
{
    if (std::string error = CheckAbsolutePath(value); !error.empty())
        return error;
    if (stat(value.c_str(), &state) != 0)
        return value + " cannot be read: " + std::strerror(errno);
    if (!S_ISREG(state.st_mode))
        return value + " is not a regular file";
    return "";
}

// The directory layer refuses a password file that others may read; say so now, not at the
// first message. A keytab is as secret as a password.
std::string CheckPrivateFile(const std::string& value)
{
    struct stat state
    {
    };
    if (std::string error = CheckRegularFile(value, state); !error.empty())
        return error;
    if ((state.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return value + " may be read by others (mode " + std::to_string((state.st_mode >> 6) & 7) +
               std::to_string((state.st_mode >> 3) & 7) + std::to_string(state.st_mode & 7) +
               "); allow only its owner (chmod 600)";
    return "";
}

std::string ReadStart(const std::string& path, size_t length)
{
    std::ifstream file(path, std::ios::binary);
    std::string start(length, '\0');
    file.read(start.data(), static_cast<std::streamsize>(length));
    start.resize(static_cast<size_t>(file.gcount()));
    return start;
}

// A keytab file starts with the byte 5 and its format version, 1 or 2.
std::string CheckKeytab(const std::string& value)
{
    if (std::string error = CheckPrivateFile(value); !error.empty())
        return error;
    const std::string start = ReadStart(value, 2);
    return start.size() == 2 && start[0] == 5 && (start[1] == 1 || start[1] == 2)
               ? ""
               : value + " is not a keytab";
}

std::string CheckCertificateFile(const std::string& value)
{
    struct stat state
    {
    };
    if (std::string error = CheckRegularFile(value, state); !error.empty())
        return error;
    const std::string text = ReadStart(value, 1 << 20);
    return text.find("-----BEGIN CERTIFICATE-----") != std::string::npos
               ? ""
               : value + " holds no certificate in PEM form";
}

// The account that runs the service: the one that owns the mail folders it writes, and before
// there are any, the one that sets up the platform.
uid_t ServiceAccount()
{
    struct stat state
    {
    };
    return stat((GetPlatformRoot() + "/mailroot").c_str(), &state) == 0 ? state.st_uid : geteuid();
}

// The directory layer refuses a password file that others may read, and reads it as the
// service's account; say so now, not at the first message.
std::string CheckPasswordFile(const std::string& value)
{
    if (std::string error = CheckAbsolutePath(value); !error.empty())
        return error;
    struct stat state
    {
    };
    if (lstat(value.c_str(), &state) != 0)
        return value + " cannot be read: " + std::strerror(errno);
    if (S_ISLNK(state.st_mode))
        return value + " is a symbolic link; name the file itself";
    if (!S_ISREG(state.st_mode))
        return value + " is not a regular file";
    if (const uid_t service = ServiceAccount(); state.st_uid != service)
        return value + " belongs to another account (uid " + std::to_string(state.st_uid) +
               ") than the service's (uid " + std::to_string(service) +
               ", the owner of the mail folders); the service reads it as its own";
    if ((state.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return value + " may be read by others (mode " + std::to_string((state.st_mode >> 6) & 7) +
               std::to_string((state.st_mode >> 3) & 7) + std::to_string(state.st_mode & 7) +
               "); allow only its owner (chmod 600)";
    return "";
}

std::string CheckSwitch(const std::string& value)
{
    return value == "0" || value == "1" ? "" : "'" + value + "' is neither 0 nor 1";
}

std::string CheckSeconds(const std::string& value)
{
    return IsPositiveNumber(value, 86400) ? "" : "'" + value + "' is not a number of seconds from 1 to 86400";
}

// 0 switches the hold-off off.
std::string CheckHoldOff(const std::string& value)
{
    return value == "0" || IsPositiveNumber(value, 86400)
               ? ""
               : "'" + value + "' is not a number of seconds from 0 (no hold-off) to 86400";
}

bool IsDomainCharacter(char ch)
{
    const auto byte = static_cast<unsigned char>(ch);
    return std::isalnum(byte) != 0 || ch == '-' || ch == '_' || byte >= 0x80;
}

// Each domain as the part after "@" of an address would hold it: labels of letters, digits and
// hyphens (UTF-8 for international names) between single dots.
std::string CheckDomains(const std::string& value)
{
    const std::vector<std::string> domains = CCategorizer::SplitDomains(value);
    if (domains.empty())
        return "no domain given; use 'config unset' to remove it";
    for (const std::string& domain : domains)
    {
        bool labelStart = true;
        for (const char ch : domain)
        {
            if (ch == '.' && labelStart)
                return "'" + domain + "' is not a domain name (an empty label)";
            if (ch != '.' && !IsDomainCharacter(ch))
                return "'" + domain + "' is not a domain name ('" + std::string(1, ch) + "' in it)";
            labelStart = ch == '.';
        }
        if (labelStart)
            return "'" + domain + "' is not a domain name (it ends with a dot)";
    }
    return "";
}

// One RDN's attribute type: a name (letter, then letters, digits, hyphens) or an OID.
bool IsAttributeType(std::string_view type)
{
    while (!type.empty() && type.front() == ' ')
        type.remove_prefix(1);
    while (!type.empty() && type.back() == ' ')
        type.remove_suffix(1);
    if (type.empty())
        return false;
    const bool oid = std::isdigit(static_cast<unsigned char>(type.front())) != 0;
    for (const char ch : type)
    {
        const auto byte = static_cast<unsigned char>(ch);
        if (oid ? !(std::isdigit(byte) || ch == '.') : !(std::isalnum(byte) || ch == '-'))
            return false;
    }
    return oid || std::isalpha(static_cast<unsigned char>(type.front())) != 0;
}

// A DN (RFC 4514): type=value pairs separated by commas (or "+" within one RDN), "\\" escaping
// the next character of a value.
std::string CheckDistinguishedName(const std::string& value)
{
    const std::string problem = "'" + value + "' is not a distinguished name (such as DC=firma,DC=local)";
    std::size_t start = 0;
    bool inValue = false;
    for (std::size_t at = 0; at <= value.size(); ++at)
    {
        const char ch = at < value.size() ? value[at] : ',';
        if (ch == '\\' && inValue)
        {
            ++at;
            continue;
        }
        if (ch == '=' && !inValue)
        {
            if (!IsAttributeType(std::string_view(value).substr(start, at - start)))
                return problem;
            inValue = true;
        }
        else if (ch == ',' || ch == '+' || ch == ';')
        {
            if (!inValue)
                return problem;
            inValue = false;
            start = at + 1;
        }
    }
    return "";
}

std::string CheckOversizeAction(const std::string& value)
{
    return EqualsIgnoringAsciiCase(value, "pass") || EqualsIgnoringAsciiCase(value, "refuse")
               ? ""
               : "'" + value + "' is neither pass nor refuse";
}

// The registry value of another setting as it stands; empty when it is not set.
std::string StoredText(const char* registryKey, const char* valueName)
{
    CRegistryKey key;
    std::string text;
    if (key.Open(HKEY_LOCAL_MACHINE, registryKey, KEY_READ) == ERROR_SUCCESS)
        key.QueryString(valueName, text);
    return text;
}

DWORD StoredNumber(const char* registryKey, const char* valueName)
{
    CRegistryKey key;
    DWORD number = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, registryKey, KEY_READ) == ERROR_SUCCESS)
        key.QueryDword(valueName, number);
    return number;
}

// ldaps:// is TLS from the first byte: StartTLS on such a connection fails every bind.
constexpr const char* kTlsTwice = "ldaps:// is TLS already; StartTLS is for ldap:// only";

std::string CheckUrlBesideStartTls(const std::string& value)
{
    return StartsWithIgnoringCase(value, "ldaps://") && StoredNumber(kDirectoryKey, "StartTLS") == 1
               ? std::string(kTlsTwice) + " (Directory/StartTLS is 1)"
               : "";
}

std::string CheckStartTlsBesideUrl(const std::string& value)
{
    return value == "1" && StartsWithIgnoringCase(StoredText(kDirectoryKey, "Url"), "ldaps://")
               ? std::string(kTlsTwice) + " (Directory/Url is ldaps://)"
               : "";
}

std::string CheckByteCount(const std::string& value)
{
    return IsPositiveNumber(value, 0xFFFFFFFFull)
               ? ""
               : "'" + value + "' is not a number of bytes from 1 to 4294967295";
}

std::string CheckCodePage(const std::string& value)
{
    if (!IsPositiveNumber(value, 65535))
        return "'" + value + "' is not a code page number";
    return IsCodePageAvailable(static_cast<unsigned>(std::stoul(value)))
               ? ""
               : "code page " + value + " cannot be converted here";
}

using Type = CPlatformSetting::Type;

// One row a setting: its name for `config`, where it lies, its type, the check of its value,
// the check against the settings beside it, and whether a running service takes it only at its
// next start.
const CPlatformSetting kSettings[] = {
    {"Directory/Url", kDirectoryKey, "Url", Type::String, CheckUrl, CheckUrlBesideStartTls},
    {"Directory/BindMethod", kDirectoryKey, "BindMethod", Type::String, CheckBindMethod},
    {"Directory/BindDN", kDirectoryKey, "BindDN", Type::String, CheckText},
    {"Directory/PasswordFile", kDirectoryKey, "PasswordFile", Type::String, CheckPasswordFile},
    {"Directory/StartTLS", kDirectoryKey, "StartTLS", Type::Number, CheckSwitch, CheckStartTlsBesideUrl},
    {"Directory/TimeoutSeconds", kDirectoryKey, "TimeoutSeconds", Type::Number, CheckSeconds},
    {"Directory/HoldOffSeconds", kDirectoryKey, "HoldOffSeconds", Type::Number, CheckHoldOff},
    {"Directory/SearchBase", kDirectoryKey, "SearchBase", Type::String, CheckDistinguishedName},
    {"Directory/SchemaFile", kDirectoryKey, "SchemaFile", Type::String, CheckAbsolutePath},
    {"Directory/CACertificateFile", kDirectoryKey, "CACertificateFile", Type::String, CheckCertificateFile},
    {"Directory/ClientKeytab", kDirectoryKey, "ClientKeytab", Type::String, CheckKeytab},
    {"SMTPSVC/LocalDomains", kServiceKey, "LocalDomains", Type::List, CheckDomains},
    {"SMTPSVC/MaxMessageSize", kServiceKey, "MaxMessageSize", Type::Number, CheckByteCount},
    {"SMTPSVC/OversizeAction", kServiceKey, "OversizeAction", Type::String, CheckOversizeAction},
    {"CodePage/ACP", kCodePageKey, "ACP", Type::String, CheckCodePage, nullptr, true},
};
} // namespace

const CPlatformSetting* CPlatformSetting::Find(std::string_view name)
{
    for (const CPlatformSetting& setting : kSettings)
        if (EqualsIgnoringAsciiCase(name, setting.name))
            return &setting;
    return nullptr;
}

std::vector<std::string> CPlatformSetting::Names()
{
    std::vector<std::string> names;
    for (const CPlatformSetting& setting : kSettings)
        names.push_back(setting.name);
    return names;
}
