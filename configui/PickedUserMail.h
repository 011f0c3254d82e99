#pragma once
// The mail address of a user chosen in the picker, read from the user's directory object. The
// object is bound by the distinguished name as the directory gave it, so that a name the system
// code page cannot show still binds.

#include "configui/ADPickerCommon.h"

#include <string>

class CDirectoryAction;

enum class PickedUserMail
{
    Found,   // the object has a "mail" string (possibly empty)
    Skipped, // no object or no "mail" string: the user is left out without a message
    Stopped, // the directory cannot be reached: the action's box has been shown, stop here
};

PickedUserMail ReadPickedUserMail(const ActiveDirectory::CADSelectionRecord& record, CDirectoryAction& action,
                                  std::string& mail);
