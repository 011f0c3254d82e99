#pragma once
// The settings of the platform that `vyr-smtpsvc config` reads and writes, named as the README's
// table names them: KEY/VALUE below HKLM\Software\VYRPlatform ("Directory/Url",
// "SMTPSVC/LocalDomains"), and the system code page "CodePage/ACP". Each knows its registry value,
// its type and what a value must look like.

#include <string>
#include <string_view>
#include <vector>

class CPlatformSetting
{
public:
    enum class Type
    {
        String,
        Number,
        List,
    };
    // Says what is wrong with a value; empty when it may be written.
    using Check = std::string (*)(const std::string& value);

    // The setting of that name (letter case ignored); nullptr when there is none.
    static const CPlatformSetting* Find(std::string_view name);
    static std::vector<std::string> Names();

    const char* name;
    const char* registryKey; // below HKEY_LOCAL_MACHINE
    const char* valueName;
    Type type;
    Check check;
    // Against the other settings as they stand (ldaps:// and StartTLS); may be left out.
    Check checkBeside = nullptr;
    // Read once when a service starts, so a running one takes a new value only at its next start.
    bool readAtStart = false;
};
