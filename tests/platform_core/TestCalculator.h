#pragma once
// The interface of the small COM server that the tests build as a library of its own and create
// through the registry.

#include "platform/com/ComBase.h"

// {6A0C3E5B-2F1D-4C7A-9B8E-1D2C3B4A5F60}
inline constexpr CLSID CLSID_TestCalculator = {
    0x6A0C3E5B, 0x2F1D, 0x4C7A, {0x9B, 0x8E, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x60}};
// {0E4F7D21-5C3B-4A19-8D6E-7F1A2B3C4D5E}
inline constexpr IID IID_ITestCalculator = {
    0x0E4F7D21, 0x5C3B, 0x4A19, {0x8D, 0x6E, 0x7F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
// {3F2E1D0C-4B5A-4968-8776-A5B4C3D2E1F0}
inline constexpr GUID LIBID_TestCalculatorLib = {
    0x3F2E1D0C, 0x4B5A, 0x4968, {0x87, 0x76, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
constexpr const char* kTestCalculatorProgId = "VYRTest.Calculator";

struct ITestCalculator : IUnknown
{
    // Fails with E_INVALIDARG, described as "sum is missing", when sum is nullptr.
    virtual HRESULT Add(LONG first, LONG second, LONG* sum) = 0;

protected:
    ~ITestCalculator() = default;
};
