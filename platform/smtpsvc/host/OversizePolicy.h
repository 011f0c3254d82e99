#pragma once
// What the Pickup service does with a message larger than the service's maximum message size
// (CMessageSizeLimit): by default it is sent on unchanged, without the sinks, so that one large
// message neither holds up the others nor takes the memory of several; the registry value
// OversizeAction "refuse" (beside MaxMessageSize) leaves it in Pickup with an error instead.

#include "platform/win32/WinTypes.h"

struct COversizePolicy
{
    static constexpr const char* kActionValue = "OversizeAction";

    DWORD limit = 0;
    bool refuse = false;

    static COversizePolicy Read();
};
