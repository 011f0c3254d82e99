#pragma once
// The system-information object: who the logged-on user is in the directory.
//
// UserName is the value "UserDN" of HKEY_CURRENT_USER\Software\VYRPlatform\Directory when it is
// set (an administrator whose login name is no directory account names himself there); else the
// distinguished name of the user whose sAMAccountName is the process user's login name, found
// in the Global Catalog; empty when there is none. A login name of the form "DOMAIN\name" or
// "name@realm" (as directory-joined machines give them) is looked up by its name part.

#include "platform/adsi/Adsi.h"

#include <atomic>
#include <string>

// {50B6327F-AFD1-11D2-9CB9-0000F87A369E}
inline constexpr CLSID CLSID_ADSystemInfo = {
    0x50B6327F, 0xAFD1, 0x11D2, {0x9C, 0xB9, 0x00, 0x00, 0xF8, 0x7A, 0x36, 0x9E}};
// {5BB11929-AFD1-11D2-9CB9-0000F87A369E}
inline constexpr IID IID_IADsADSystemInfo = {
    0x5BB11929, 0xAFD1, 0x11D2, {0x9C, 0xB9, 0x00, 0x00, 0xF8, 0x7A, 0x36, 0x9E}};

struct IADsADSystemInfo : IDispatch
{
    // A new BSTR with the user's distinguished name (empty when the directory has no such
    // user); a failure of the directory is returned as its result.
    virtual HRESULT get_UserName(BSTR* userName) = 0;

protected:
    ~IADsADSystemInfo() = default;
};

// Creates the object, as CoCreateInstance of CLSID_ADSystemInfo would: it is part of the
// platform, not a registered server.
HRESULT CreateADSystemInfo(REFIID iid, void** object);

// The login name of the process user without a "DOMAIN\" prefix or an "@realm" suffix.
std::string AccountNameOfLogin(std::string login);

class CADSystemInfo final : public IADsADSystemInfo
{
public:
    static CADSystemInfo* Create() { return new CADSystemInfo; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT get_UserName(BSTR* userName) override;

private:
    CADSystemInfo() = default;
    ~CADSystemInfo() = default;

    std::atomic<ULONG> m_references{1};
};
