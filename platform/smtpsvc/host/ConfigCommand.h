#pragma once
// `vyr-smtpsvc config get|set|unset KEY [VALUE]`: the platform's settings (see CPlatformSetting)
// read and written through the registry, so that no one edits the hive by hand. A value is checked
// before anything is written; a value that does not pass leaves the registry as it was.

#include "platform/smtpsvc/host/PlatformSetting.h"

#include <string>
#include <vector>

class CConfigCommand
{
public:
    int Run(const std::vector<std::string>& arguments);

private:
    int Get(const CPlatformSetting& setting) const;
    int Set(const CPlatformSetting& setting, const std::string& value) const;
    int Unset(const CPlatformSetting& setting) const;
};
