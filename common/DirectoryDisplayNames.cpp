/*
 * Looks up the display names of a list of distinguished names. Read turns each name into its
 * normal form and drops duplicates, asks the directory for all of them in one OR-filter search,
 * and then reads each name the search did not return on its own through the opener. Display names
 * are kept in m_byName under the normal form, so Find matches any spelling of a name. Each Read
 * clears the earlier results, but the cache of normal forms in m_normalNames stays. A missing
 * object or a missing attribute is taken as an answer; any other failure goes to CheckComResult.
 */
#include "common/DirectoryDisplayNames.h"

#include "common/NamesConverter.h"
#include "platform/adsi/LdapText.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <memory>

namespace
{
// Deleter that calls Release, so a COM reference held in ComReference is released once when it
// leaves scope, also when CheckComResult throws.
struct ComReleaser
{
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T> using ComReference = std::unique_ptr<T, ComReleaser>;

// Names compare as the directory compares them: case, spaces around separators and the forms of
// an escape do not count.
std::string NormalName(const std::string& distinguishedName)
{
    // The text is converted from the system code page to UTF-8 before it is normalised, so every
    // key in both maps has the same encoding.
    return RecentNormalDn(WideToMultiByte(MultiByteToWide(distinguishedName, CP_ACP), CP_UTF8));
}

// The single text value of a column; empty for anything else, as IADs::Get would refuse it.
std::string SingleText(IDirectorySearch* search, ADS_SEARCH_HANDLE handle, const char16_t* name)
{
    ADS_SEARCH_COLUMN column{};
    // A column the row lacks gives an empty text.
    if (FAILED(search->GetColumn(handle, const_cast<LPWSTR>(name), &column)))
        return std::string();
    std::string text;
    if (column.dwNumValues == 1)
    {
        const ADSVALUE& value = column.pADsValues[0];
        // The types DN_STRING through NUMERIC_STRING all keep their value in one of the union's
        // wide-string members, so reading CaseIgnoreString serves each of them.
        if (column.dwADsType >= ADSTYPE_DN_STRING && column.dwADsType <= ADSTYPE_NUMERIC_STRING &&
            value.CaseIgnoreString)
            text = WideToMultiByte(std::u16string_view(value.CaseIgnoreString), CP_ACP);
        else if (column.dwADsType == ADSTYPE_INTEGER)
            text = std::to_string(static_cast<int>(value.Integer));
    }
    // Reached only after GetColumn succeeded, so the column is freed whether or not its value was
    // used.
    search->FreeColumn(&column);
    return text;
}
} // namespace

void CDirectoryDisplayNames::Read(IDirectorySearch* search, IADsOpenDSObject* opener,
                                  const std::vector<std::string>& distinguishedNames)
{
    m_byName.clear();
    Names asked;
    for (const std::string& name : distinguishedNames)
        if (!name.empty())
            asked.emplace(NormalNameOf(name), name);
    if (asked.empty())
        return;
    const std::set<std::string> returned = Search(search, asked);
    // A name the search returned without a display name counts as answered and is not read again.
    for (const auto& [normalName, name] : asked)
        if (returned.count(normalName) == 0)
            ReadOnItsOwn(opener, normalName, name);
}

std::set<std::string> CDirectoryDisplayNames::Search(IDirectorySearch* search, const Names& asked)
{
    // With no search interface nothing counts as returned, so every name is read on its own.
    if (!search)
        return {};
    std::string filter;
    for (const auto& entry : asked)
        filter += "(distinguishedName=" + EscapeFilterValue(entry.second) + ")";
    // Two names give "(|(distinguishedName=a)(distinguishedName=b))"; a single name keeps its bare
    // term.
    if (asked.size() > 1)
        filter = "(|" + filter + ")";

    ADS_SEARCHPREF_INFO preference{};
    preference.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    preference.vValue.dwType = ADSTYPE_INTEGER;
    preference.vValue.Integer = ADS_SCOPE_SUBTREE;
    // If the scope cannot be set, the search is treated as having found nothing, so the names fall
    // back to single reads rather than failing the lookup.
    if (FAILED(search->SetSearchPreference(&preference, 1)))
        return {};
    std::u16string wideFilter = MultiByteToWide(filter, CP_ACP);
    // ExecuteSearch takes non-const LPWSTR, so the attribute names sit in writable arrays.
    char16_t distinguishedName[] = u"distinguishedName";
    char16_t displayName[] = u"displayName";
    LPWSTR attributes[] = {distinguishedName, displayName};
    ADS_SEARCH_HANDLE handle = nullptr;
    CheckComResult(search->ExecuteSearch(wideFilter.data(), attributes, 2, &handle), search);
    std::set<std::string> returned = ReadRows(search, handle, asked);
    search->CloseSearchHandle(handle);
    return returned;
}

std::set<std::string> CDirectoryDisplayNames::ReadRows(IDirectorySearch* search, ADS_SEARCH_HANDLE handle,
                                                       const Names& asked)
{
    std::set<std::string> returned;
    // Any result other than S_OK ends the loop; names not reached by then go to ReadOnItsOwn.
    for (HRESULT row = search->GetFirstRow(handle); row == S_OK; row = search->GetNextRow(handle))
    {
        std::string name = NormalNameOf(SingleText(search, handle, u"distinguishedName"));
        if (asked.count(name) == 0)
            continue;
        const std::string display = SingleText(search, handle, u"displayName");
        // The name counts as returned even without a display name; if it comes in two rows,
        // emplace keeps the first one.
        returned.insert(name);
        if (!display.empty())
            m_byName.emplace(std::move(name), display);
    }
    return returned;
}

void CDirectoryDisplayNames::ReadOnItsOwn(IADsOpenDSObject* opener, const std::string& normalName,
                                          const std::string& distinguishedName)
{
    if (!opener)
        return;
    std::u16string path = MultiByteToWide("GC://" + EscapeSlashesInDN(distinguishedName), CP_ACP);
    IDispatch* rawObject = nullptr;
    const HRESULT opened =
        opener->OpenDSObject(path.data(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &rawObject);
    // An object that does not exist is an answer and is left out; CheckComResult handles every
    // other failure.
    if (opened == HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT))
        return;
    CheckComResult(opened);
    if (!rawObject)
        return;
    const ComReference<IDispatch> object(rawObject);
    IADs* rawEntry = nullptr;
    if (FAILED(object->QueryInterface(IID_IADs, reinterpret_cast<void**>(&rawEntry))) || !rawEntry)
        return;
    const ComReference<IADs> entry(rawEntry);
    std::string display = ReadDisplayName(entry.get());
    if (!display.empty())
        m_byName.emplace(normalName, std::move(display));
}

// A name without a display name, or one that is no text, is an answer; any other failure is one
// of the directory.
std::string CDirectoryDisplayNames::ReadDisplayName(IADs* object)
{
    VARIANT value;
    VariantInit(&value);
    const std::unique_ptr<VARIANT, decltype(&VariantClear)> clearer(&value, &VariantClear);
    BSTR name = SysAllocString(u"displayName");
    const HRESULT got = object->Get(name, &value);
    SysFreeString(name);
    // These two results mean that there is no usable display name; any other failure goes to
    // CheckComResult.
    if (got == E_ADS_PROPERTY_NOT_FOUND || got == E_ADS_CANT_CONVERT_DATATYPE)
        return std::string();
    CheckComResult(got, object);
    return TextOf(value);
}

std::string CDirectoryDisplayNames::DisplayNameOf(IADs* object)
{
    VARIANT value;
    VariantInit(&value);
    const std::unique_ptr<VARIANT, decltype(&VariantClear)> clearer(&value, &VariantClear);
    BSTR name = SysAllocString(u"displayName");
    const HRESULT got = object->Get(name, &value);
    SysFreeString(name);
    // Any failure gives an empty text and nothing is thrown, unlike ReadDisplayName.
    return FAILED(got) ? std::string() : TextOf(value);
}

std::string CDirectoryDisplayNames::TextOf(const VARIANT& value)
{
    if (value.vt == VT_BSTR)
        return WideToMultiByte(BstrToString(value.bstrVal), CP_ACP);
    // Integers become decimal text and other variant types give an empty text.
    if (value.vt == VT_I4)
        return std::to_string(value.lVal);
    return std::string();
}

std::string CDirectoryDisplayNames::Find(const std::string& distinguishedName) const
{
    // The spelling asked for is normalised first, so any spelling with the same normal form finds
    // the entry.
    const auto found = m_byName.find(NormalNameOf(distinguishedName));
    return found == m_byName.end() ? std::string() : found->second;
}

const std::string& CDirectoryDisplayNames::NormalNameOf(const std::string& distinguishedName) const
{
    auto known = m_normalNames.find(distinguishedName);
    // Returning a reference is fine here because std::map nodes do not move when other entries are
    // added.
    if (known == m_normalNames.end())
        known = m_normalNames.emplace(distinguishedName, NormalName(distinguishedName)).first;
    return known->second;
}
