#pragma once
// What the SMTP service puts into its event-binding database when it is installed: the SMTP
// source type with the service's event types, and one source per SMTP virtual service.

#include "platform/com/ComBase.h"

#include <string>
#include <string_view>

namespace SmtpService
{
// The SMTP source type and the base from which the source of virtual service n is derived.
inline constexpr std::u16string_view kSourceTypeId = u"{fb65c4dc-e468-11d1-aa67-00c04fa345f6}";
inline constexpr std::u16string_view kSourceBaseId = u"{1b3c0666-e470-11d1-aa67-00c04fa345f6}";
// The event type that the service fires after categorizing a message.
inline constexpr std::u16string_view kPostCategorizeEventType = u"{76719654-05A6-11d2-9dfd-00C04FA322BA}";

// The source of virtual service n (n from 1).
std::u16string SourceId(LONG instance);

// Adds the source type, its event types and the source of the virtual service when they are
// missing; what is there (bindings above all) stays. S_OK or the database's failure.
HRESULT InstallIntoDatabase(LONG instance);
} // namespace SmtpService
