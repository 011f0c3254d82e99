/*
 * Implements the system-information object, whose only real work is get_UserName. A distinguished
 * name configured in the registry wins. Only when that is empty does it take the effective user's
 * login name from the password database, cut it down to the account name and search the Global
 * Catalog for one matching person. The object counts its references atomically and deletes itself
 * when the last one goes. Directory failures arrive as CComError: get_UserName records the error's
 * description and returns its HRESULT.
 */
#include "platform/adsi/ADSystemInfo.h"

#include "platform/adsi/GlobalCatalogSearch.h"
#include "platform/adsi/LdapText.h"
#include "platform/com/ComError.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace
{
// The distinguished name an administrator set for himself; empty when none is set.
std::u16string ConfiguredUserDn()
{
    CRegistryKey key;
    std::u16string value;
    // A missing key and a missing value both give an empty result, which sends get_UserName on to
    // the directory lookup.
    if (key.Open(HKEY_CURRENT_USER, "Software\\VYRPlatform\\Directory") != ERROR_SUCCESS ||
        key.QueryWideString("UserDN", value) != ERROR_SUCCESS)
        return {};
    return value;
}

std::string ProcessLoginName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 and still leave found null when the uid has no entry; that case and
    // an error both give an empty name, so no lookup is made.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

std::u16string LookUpAccount(const std::string& account)
{
    // The account is escaped so that characters such as '*' or ')' in a login name cannot change
    // the filter's meaning.
    const std::string filter =
        "(&(objectCategory=person)(objectClass=user)(sAMAccountName=" + EscapeFilterValue(account) + "))";
    // At most one row is asked for; when no person matches, the result is an empty name, not an
    // error.
    const auto rows = CGlobalCatalogSearch::BindCatalog().Search(
        MultiByteToWide(filter, CP_UTF8), {u"distinguishedName"}, ADS_SCOPE_SUBTREE, 1);
    return rows.empty() ? std::u16string()
                        : CGlobalCatalogSearch::FirstValue(rows.front(), u"distinguishedName");
}
} // namespace

std::string AccountNameOfLogin(std::string login)
{
    const std::size_t backslash = login.rfind('\\');
    if (backslash != std::string::npos)
        login.erase(0, backslash + 1);
    const std::size_t at = login.find('@');
    if (at != std::string::npos)
        login.erase(at);
    return login;
}

HRESULT CreateADSystemInfo(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // Create starts the object with one reference, and a successful QueryInterface adds the
    // caller's. Releasing the creation reference therefore leaves only the caller's, or frees the
    // object when the query failed.
    CADSystemInfo* created = CADSystemInfo::Create();
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

HRESULT CADSystemInfo::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // All three interfaces are answered with the same pointer, since IADsADSystemInfo derives from
    // IDispatch, which derives from IUnknown.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IADsADSystemInfo)
    {
        *object = static_cast<IADsADSystemInfo*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CADSystemInfo::AddRef()
{
    return ++m_references;
}

ULONG CADSystemInfo::Release()
{
    // The test uses the value returned by the atomic decrement, so only the thread that brings the
    // count to zero deletes the object.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CADSystemInfo::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CADSystemInfo::get_UserName(BSTR* userName)
{
    if (!userName)
        return E_POINTER;
    *userName = nullptr;
    try
    {
        std::u16string dn = ConfiguredUserDn();
        if (dn.empty())
        {
            const std::string account = AccountNameOfLogin(ProcessLoginName());
            if (!account.empty())
                dn = LookUpAccount(account);
        }
        *userName = SysAllocString(dn);
        // E_OUTOFMEMORY is returned only when the allocation gave null; an empty name still yields
        // S_OK.
        return *userName ? S_OK : E_OUTOFMEMORY;
    }
    catch (const CComError& error)
    {
        SetComErrorDescription(error.Description());
        return error.Error();
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}
