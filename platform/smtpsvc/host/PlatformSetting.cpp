/*
 * Holds a fixed table of the platform's settings, each with its registry key, value name, type and
 * check function. Find and Names both walk that table in order. Each check returns an empty string
 * when a value may be written, or otherwise a message that names the value. The file checks stat
 * the path and may read the start of the file, so their answer depends on the disk at the moment
 * of the check.
 */
#include "platform/smtpsvc/host/PlatformSetting.h"

#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePageConverter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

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

// The limit of ten digits keeps stoull from overflowing, and the digits-only test refuses signs
// and spaces. For example, "+5" fails, "0" fails the test for more than zero, "007" passes as 7,
// and "86401" fails against 86400.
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

std::string CheckUrl(const std::string& value)
{
    for (const char* scheme : {"ldap://", "ldaps://", "ldapi://", "ldif://"})
        if (StartsWithIgnoringCase(value, scheme))
            return value.size() > std::strlen(scheme) || std::string_view(scheme) == "ldapi://"
                       ? ""
                       : "'" + value + "' names no server or file";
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

// On success the stat result is left in state for the caller. Because this uses stat rather than
// lstat, a symbolic link is judged by the file it points to.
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
    // Any group or other bit is refused, even execute alone. The mode is shown as three octal
    // digits, so mode 0640 reads "640".
    if ((state.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return value + " may be read by others (mode " + std::to_string((state.st_mode >> 6) & 7) +
               std::to_string((state.st_mode >> 3) & 7) + std::to_string(state.st_mode & 7) +
               "); allow only its owner (chmod 600)";
    return "";
}

// This returns at most length bytes, and fewer when the file is shorter. When the file cannot be
// opened, read fails and gcount is 0, so the result is empty.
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
    // A file shorter than two bytes yields a shorter string and is therefore refused as not a
    // keytab.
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
    // Only the first 1048576 bytes are searched, so a certificate marker placed beyond that is not
    // found.
    const std::string text = ReadStart(value, 1 << 20);
    return text.find("-----BEGIN CERTIFICATE-----") != std::string::npos
               ? ""
               : value + " holds no certificate in PEM form";
}

std::string CheckSwitch(const std::string& value)
{
    return value == "0" || value == "1" ? "" : "'" + value + "' is neither 0 nor 1";
}

std::string CheckSeconds(const std::string& value)
{
    return IsPositiveNumber(value, 86400) ? "" : "'" + value + "' is not a number of seconds from 1 to 86400";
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
    // stoul cannot throw here, because IsPositiveNumber has already limited the value to digits no
    // greater than 65535.
    return IsCodePageAvailable(static_cast<unsigned>(std::stoul(value)))
               ? ""
               : "code page " + value + " cannot be converted here";
}

// Every entry gives five members, so checkBeside stays nullptr and readAtStart stays false for
// each of them. Names returns the settings in this order, and Find returns the first entry that
// matches.
const CPlatformSetting kSettings[] = {
    {"Directory/Url", kDirectoryKey, "Url", CPlatformSetting::Type::String, CheckUrl},
    {"Directory/BindMethod", kDirectoryKey, "BindMethod", CPlatformSetting::Type::String, CheckBindMethod},
    {"Directory/BindDN", kDirectoryKey, "BindDN", CPlatformSetting::Type::String, CheckText},
    {"Directory/PasswordFile", kDirectoryKey, "PasswordFile", CPlatformSetting::Type::String,
     CheckPrivateFile},
    {"Directory/StartTLS", kDirectoryKey, "StartTLS", CPlatformSetting::Type::Number, CheckSwitch},
    {"Directory/TimeoutSeconds", kDirectoryKey, "TimeoutSeconds", CPlatformSetting::Type::Number,
     CheckSeconds},
    {"Directory/HoldOffSeconds", kDirectoryKey, "HoldOffSeconds", CPlatformSetting::Type::Number,
     CheckSeconds},
    {"Directory/SearchBase", kDirectoryKey, "SearchBase", CPlatformSetting::Type::String, CheckText},
    {"Directory/SchemaFile", kDirectoryKey, "SchemaFile", CPlatformSetting::Type::String, CheckAbsolutePath},
    {"Directory/CACertificateFile", kDirectoryKey, "CACertificateFile", CPlatformSetting::Type::String,
     CheckCertificateFile},
    {"Directory/ClientKeytab", kDirectoryKey, "ClientKeytab", CPlatformSetting::Type::String, CheckKeytab},
    {"SMTPSVC/LocalDomains", kServiceKey, "LocalDomains", CPlatformSetting::Type::List, CheckText},
    {"SMTPSVC/MaxMessageSize", kServiceKey, "MaxMessageSize", CPlatformSetting::Type::Number, CheckByteCount},
    {"CodePage/ACP", kCodePageKey, "ACP", CPlatformSetting::Type::String, CheckCodePage},
};
} // namespace

// The returned pointer points into the static table, so it stays valid for the whole run.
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
