// The entry points of the directory layer: binding objects by path and enumerating containers.

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/DirectoryObject.h"
#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/GlobalCatalogContainer.h"
#include "platform/adsi/LdapText.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The outcome of parsing an ADs path: which kind of object it names and, for RootDse and Object,
// the distinguished name. dn stays empty for the namespace.
struct ParsedPath
{
    enum class Kind
    {
        GlobalCatalogNamespace,
        RootDse,
        Object,
    } kind;
    std::string dn;
};

} // namespace

// Drops a leading server part: text before the first unescaped '/' counts as a server only when it
// has no '='. So "dc1/CN=x,DC=y" gives "CN=x,DC=y", while "CN=x/y" stays whole.
std::string DnOfPathRest(const std::string& rest)
{
    std::string dn = rest;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // An escaped character is skipped, so a "\/" inside a name is never taken for the server
        // separator.
        if (rest[i] == '\\' && i + 1 < rest.size())
            ++i;
        else if (rest[i] == '/')
        {
            const std::string first = rest.substr(0, i);
            if (first.find('=') == std::string::npos)
                dn = rest.substr(i + 1);
            break;
        }
    }
    std::string unescaped;
    for (size_t i = 0; i < dn.size(); ++i)
    {
        // Only the backslash of "\/" is dropped: "CN=a\/b" becomes "CN=a/b". Other escapes such as
        // "\," are kept for the directory to read.
        if (dn[i] == '\\' && i + 1 < dn.size() && dn[i + 1] == '/')
            continue;
        unescaped += dn[i];
    }
    return unescaped;
}

namespace
{
bool ParsePath(const std::string& path, ParsedPath& parsed)
{
    if (EqualsIgnoringAsciiCase(path, "GC:") || EqualsIgnoringAsciiCase(path, "GC://"))
    {
        parsed.kind = ParsedPath::Kind::GlobalCatalogNamespace;
        return true;
    }
    std::string rest;
    if (path.size() > 5 && EqualsIgnoringAsciiCase(path.substr(0, 5), "GC://"))
        rest = path.substr(5);
    else if (path.size() > 7 && EqualsIgnoringAsciiCase(path.substr(0, 7), "LDAP://"))
        rest = path.substr(7);
    else
        return false;
    parsed.dn = DnOfPathRest(rest);
    // "rootDSE" in any case names the root entry, also behind a server part such as "dc1/rootDSE".
    parsed.kind =
        EqualsIgnoringAsciiCase(parsed.dn, "rootDSE") ? ParsedPath::Kind::RootDse : ParsedPath::Kind::Object;
    return true;
}
} // namespace

HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR user, LPCWSTR password, DWORD flags, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!path)
        return E_ADS_BAD_PATHNAME;
    // Credentials come from the platform's settings; a caller's own user is not supported.
    if ((user && *user) || (password && *password))
        return E_INVALIDARG;
    // The path is converted to UTF-8 once, so the prefix tests and the DN work on its bytes.
    const std::string pathText = WideToMultiByte(std::u16string_view(path), CP_UTF8);
    ParsedPath parsed;
    if (!ParsePath(pathText, parsed))
        return E_ADS_BAD_PATHNAME;
    try
    {
        // Each bind opens a server, and the created object holds it through the shared_ptr.
        std::shared_ptr<CDirectoryServer> server = CDirectoryServer::Open();
        IUnknown* created = nullptr;
        if (parsed.kind == ParsedPath::Kind::GlobalCatalogNamespace)
            created = static_cast<IADsContainer*>(CGlobalCatalogContainer::Create(server));
        else
        {
            const auto kind = parsed.kind == ParsedPath::Kind::RootDse ? CDirectoryObject::Kind::RootDse
                                                                       : CDirectoryObject::Kind::Entry;
            created = static_cast<IADs*>(CDirectoryObject::Create(server, kind, parsed.dn));
        }
        // The query adds the caller's reference, and the creation reference is then released, so a
        // failed query frees the object.
        const HRESULT result = created->QueryInterface(iid, object);
        created->Release();
        return result;
    }
    catch (const CDirectoryError& error)
    {
        // Directory failures are logged with the path and returned as their HRESULT; exceptions
        // other than bad_alloc pass on to the caller.
        ReportDirectoryFailure("binding " + pathText, error);
        return error.Result();
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT ADsBuildEnumerator(IADsContainer* container, IEnumVARIANT** enumerator)
{
    if (!container || !enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    IUnknown* unknown = nullptr;
    HRESULT result = container->get__NewEnum(&unknown);
    if (FAILED(result))
        return result;
    // get__NewEnum can succeed yet hand out null, which is reported as E_FAIL.
    if (!unknown)
        return E_FAIL;
    result = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator));
    // The enumerator holds its own reference from QueryInterface, so the IUnknown reference is
    // released on both outcomes.
    unknown->Release();
    return result;
}

HRESULT ADsFreeEnumerator(IEnumVARIANT* enumerator)
{
    if (!enumerator)
        return E_POINTER;
    enumerator->Release();
    return S_OK;
}

void* AllocADsMem(DWORD size)
{
    // The block is zero-filled, and a zero size asks for one byte, so such a request still gets a
    // block of its own to free.
    return std::calloc(1, size ? size : 1);
}

BOOL FreeADsMem(void* memory)
{
    std::free(memory);
    return TRUE;
}

namespace
{
struct LastError
{
    DWORD code = 0;
    std::u16string text;
    std::u16string provider;
};

// Each thread keeps its own last error; a thread that set none reads code 0 and empty texts.
thread_local LastError t_lastError;

// Copies at most length-1 characters and always terminates: "abcdef" into a buffer of length 4
// gives "abc". A null buffer or zero length is left untouched.
void CopyCut(const std::u16string& text, LPWSTR buffer, DWORD length)
{
    if (!buffer || length == 0)
        return;
    const size_t copied = std::min<size_t>(text.size(), length - 1);
    std::copy_n(text.begin(), copied, buffer);
    buffer[copied] = u'\0';
}
} // namespace

HRESULT ADsGetLastError(DWORD* error, LPWSTR errorBuffer, DWORD errorLength, LPWSTR nameBuffer,
                        DWORD nameLength)
{
    // Only the code pointer is required; either text buffer may be null and is then skipped.
    if (!error)
        return E_POINTER;
    *error = t_lastError.code;
    CopyCut(t_lastError.text, errorBuffer, errorLength);
    CopyCut(t_lastError.provider, nameBuffer, nameLength);
    return S_OK;
}

void ADsSetLastError(DWORD error, LPCWSTR errorText, LPCWSTR provider)
{
    t_lastError.code = error;
    // Null texts are stored as empty strings, so ADsGetLastError always copies valid text.
    t_lastError.text = errorText ? errorText : u"";
    t_lastError.provider = provider ? provider : u"";
}
