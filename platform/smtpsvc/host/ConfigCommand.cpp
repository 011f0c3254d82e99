/*
 * Implements the config subcommand. Run checks the action and KEY against CPlatformSetting, then
 * Get, Set or Unset reads, writes or deletes the setting's value under HKEY_LOCAL_MACHINE. Usage
 * mistakes print to standard error and return ExitCode::kUsage, while registry failures other than
 * a missing value return kTemporaryFailure. Set validates the value before it opens the key, so a
 * rejected value writes nothing.
 */
#include "platform/smtpsvc/host/ConfigCommand.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/smtpsvc/host/ExitCode.h"
#include "platform/smtpsvc/host/ServiceState.h"

#include <iostream>

namespace
{
int UsageError(const std::string& text)
{
    std::cerr << "vyr-smtpsvc: config: " << text << "\nTry 'vyr-smtpsvc --help'.\n";
    return ExitCode::kUsage;
}

int RegistryError(const CPlatformSetting& setting, const char* action, LONG error)
{
    std::cerr << "vyr-smtpsvc: config: " << setting.name << " cannot be " << action << " in the registry "
              << GetRegistryFolder() << ": " << CServiceState::ErrorText(error) << "\n";
    return ExitCode::kTemporaryFailure;
}

std::string KnownKeys()
{
    std::string text;
    // Joins the names with ", " for the unknown-KEY message; no separator goes before the first
    // name.
    for (const std::string& name : CPlatformSetting::Names())
        text += (text.empty() ? "" : ", ") + name;
    return text;
}
} // namespace

int CConfigCommand::Run(const std::vector<std::string>& arguments)
{
    // At least an action and a KEY are needed. The exact argument count for each action is checked
    // only after the KEY is known, so an unknown KEY is reported first.
    if (arguments.size() < 2)
        return UsageError("give get, set or unset and a KEY");
    const std::string& action = arguments[0];
    if (action != "get" && action != "set" && action != "unset")
        return UsageError("unknown action '" + action + "' (get, set or unset)");
    const CPlatformSetting* setting = CPlatformSetting::Find(arguments[1]);
    if (setting == nullptr)
        return UsageError("unknown KEY '" + arguments[1] + "' (known: " + KnownKeys() + ")");
    if (action == "set")
        return arguments.size() == 3 ? Set(*setting, arguments[2])
                                     : UsageError("set needs a KEY and one VALUE");
    if (arguments.size() != 2)
        return UsageError(action + " needs a KEY alone");
    return action == "get" ? Get(*setting) : Unset(*setting);
}

int CConfigCommand::Get(const CPlatformSetting& setting) const
{
    CRegistryKey key;
    LONG result = key.Open(HKEY_LOCAL_MACHINE, setting.registryKey, KEY_READ);
    std::string text;
    if (result == ERROR_SUCCESS && setting.type == CPlatformSetting::Type::Number)
    {
        DWORD number = 0;
        result = key.QueryDword(setting.valueName, number);
        text = std::to_string(number);
    }
    else if (result == ERROR_SUCCESS && setting.type == CPlatformSetting::Type::List)
    {
        DWORD type = REG_NONE;
        // A list may be stored as REG_MULTI_SZ, whose items are joined with single spaces, or as a
        // plain string that is printed as it is. In the string case items stays empty, so the join
        // loop adds nothing.
        result = key.QueryType(setting.valueName, type);
        std::vector<std::string> items;
        if (result == ERROR_SUCCESS && type == REG_MULTI_SZ)
            result = key.QueryMultiString(setting.valueName, items);
        else if (result == ERROR_SUCCESS)
            result = key.QueryString(setting.valueName, text);
        for (const std::string& item : items)
            text += (text.empty() ? "" : " ") + item;
    }
    else if (result == ERROR_SUCCESS)
        result = key.QueryString(setting.valueName, text);
    // A missing key or value counts as not set: a note goes to standard error, nothing goes to
    // standard output, and the exit code is still kOk.
    if (result == ERROR_FILE_NOT_FOUND)
    {
        std::cerr << "vyr-smtpsvc: config: " << setting.name << " is not set; the default applies.\n";
        return ExitCode::kOk;
    }
    if (result != ERROR_SUCCESS)
        return RegistryError(setting, "read", result);
    std::cout << text << "\n";
    return ExitCode::kOk;
}

int CConfigCommand::Set(const CPlatformSetting& setting, const std::string& value) const
{
    std::string problem = setting.check(value);
    // checkBeside is optional and runs only when check has passed; the first non-empty problem
    // text stops the command.
    if (problem.empty() && setting.checkBeside != nullptr)
        problem = setting.checkBeside(value);
    if (!problem.empty())
    {
        std::cerr << "vyr-smtpsvc: config: " << setting.name << ": " << problem << "; nothing was written.\n";
        return ExitCode::kUsage;
    }
    CRegistryKey key;
    // Create opens the key or makes it, so set also works where the key does not exist yet.
    LONG result = key.Create(HKEY_LOCAL_MACHINE, setting.registryKey);
    if (result == ERROR_SUCCESS && setting.type == CPlatformSetting::Type::Number)
        result = key.SetDword(setting.valueName, static_cast<DWORD>(std::stoul(value)));
    else if (result == ERROR_SUCCESS && setting.type == CPlatformSetting::Type::List)
        result = key.SetMultiString(setting.valueName, CCategorizer::SplitDomains(value));
    else if (result == ERROR_SUCCESS)
        result = key.SetString(setting.valueName, value);
    if (result != ERROR_SUCCESS)
        return RegistryError(setting, "written", result);
    // For a setting that is read at service start, only a reminder is printed here; the write has
    // already succeeded.
    if (setting.readAtStart)
        std::cerr << "vyr-smtpsvc: config: " << setting.name
                  << " is read when a service starts: restart a running 'serve' or 'pickup --watch' "
                     "for it to take effect.\n";
    return ExitCode::kOk;
}

int CConfigCommand::Unset(const CPlatformSetting& setting) const
{
    CRegistryKey key;
    LONG result = key.Open(HKEY_LOCAL_MACHINE, setting.registryKey, KEY_ALL_ACCESS);
    if (result == ERROR_SUCCESS)
        result = key.DeleteValue(setting.valueName);
    // A key or value that is already absent counts as success, so unsetting twice is not an error.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND
               ? ExitCode::kOk
               : RegistryError(setting, "removed", result);
}
