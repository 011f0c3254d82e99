#pragma once
// The fixed identifiers of the sink library: its class, its dual interface, its type library and
// its application, and the names under which it registers.

#include "platform/com/Dispatch.h"

// {1BD56A72-769C-4E1E-97F0-D58FCE29B87A}
inline constexpr CLSID CLSID_SMTPEventSink = {
    0x1BD56A72, 0x769C, 0x4E1E, {0x97, 0xF0, 0xD5, 0x8F, 0xCE, 0x29, 0xB8, 0x7A}};
// {83B418EC-72FD-45AE-A32D-06BBAC5F4392}
inline constexpr IID IID_ISMTPEventSink = {
    0x83B418EC, 0x72FD, 0x45AE, {0xA3, 0x2D, 0x06, 0xBB, 0xAC, 0x5F, 0x43, 0x92}};
// {2E4D3125-6E70-4A32-BAB0-2C05B8B64CED}, version 1.0
inline constexpr GUID LIBID_VYRDisclaimerSMTPSinkLib = {
    0x2E4D3125, 0x6E70, 0x4A32, {0xBA, 0xB0, 0x2C, 0x05, 0xB8, 0xB6, 0x4C, 0xED}};

inline constexpr const char* kSinkAppId = "{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}";
inline constexpr const char* kSinkProgId = "VYRDisclaimerSMTPSink.SMTPEventSink";
inline constexpr const char* kSinkBindingName = "VYRDisclaimer Devoz";

// The sink's dual interface: no operations of its own.
struct ISMTPEventSink : IDispatch
{
protected:
    ~ISMTPEventSink() = default;
};
