#include "common/DirectoryDisplayNames.h"

#include "platform/adsi/LdapText.h"
#include "platform/win32/CodePage.h"

namespace
{
// Names compare as the directory compares them: case, spaces around separators and the forms of
// an escape do not count.
std::string NormalName(const std::string& distinguishedName)
{
    return NormalizeDn(WideToMultiByte(MultiByteToWide(distinguishedName, CP_ACP), CP_UTF8));
}

// The single text value of a column; empty for anything else, as IADs::Get would refuse it.
std::string SingleText(IDirectorySearch* search, ADS_SEARCH_HANDLE handle, const char16_t* name)
{
    ADS_SEARCH_COLUMN column{};
    if (FAILED(search->GetColumn(handle, const_cast<LPWSTR>(name), &column)))
        return std::string();
    std::string text;
    if (column.dwNumValues == 1)
    {
        const ADSVALUE& value = column.pADsValues[0];
        if (column.dwADsType >= ADSTYPE_DN_STRING && column.dwADsType <= ADSTYPE_NUMERIC_STRING &&
            value.CaseIgnoreString)
            text = WideToMultiByte(std::u16string_view(value.CaseIgnoreString), CP_ACP);
        else if (column.dwADsType == ADSTYPE_INTEGER)
            text = std::to_string(static_cast<int>(value.Integer));
    }
    search->FreeColumn(&column);
    return text;
}
} // namespace

void CDirectoryDisplayNames::Read(IDirectorySearch* search,
                                  const std::vector<std::string>& distinguishedNames)
{
    m_byName.clear();
    std::set<std::string> asked;
    std::string filter;
    for (const std::string& name : distinguishedNames)
        if (!name.empty() && asked.insert(NormalName(name)).second)
            filter += "(distinguishedName=" + EscapeFilterValue(name) + ")";
    if (!search || asked.empty())
        return;
    if (asked.size() > 1)
        filter = "(|" + filter + ")";

    ADS_SEARCHPREF_INFO preference{};
    preference.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    preference.vValue.dwType = ADSTYPE_INTEGER;
    preference.vValue.Integer = ADS_SCOPE_SUBTREE;
    if (FAILED(search->SetSearchPreference(&preference, 1)))
        return;
    std::u16string wideFilter = MultiByteToWide(filter, CP_ACP);
    char16_t distinguishedName[] = u"distinguishedName";
    char16_t displayName[] = u"displayName";
    LPWSTR attributes[] = {distinguishedName, displayName};
    ADS_SEARCH_HANDLE handle = nullptr;
    if (FAILED(search->ExecuteSearch(wideFilter.data(), attributes, 2, &handle)))
        return;
    ReadRows(search, handle, asked);
    search->CloseSearchHandle(handle);
}

void CDirectoryDisplayNames::ReadRows(IDirectorySearch* search, ADS_SEARCH_HANDLE handle,
                                      const std::set<std::string>& asked)
{
    for (HRESULT row = search->GetFirstRow(handle); row == S_OK; row = search->GetNextRow(handle))
    {
        std::string name = NormalName(SingleText(search, handle, u"distinguishedName"));
        const std::string display = SingleText(search, handle, u"displayName");
        if (asked.count(name) != 0 && !display.empty())
            m_byName.emplace(std::move(name), display);
    }
}

std::string CDirectoryDisplayNames::Find(const std::string& distinguishedName) const
{
    const auto found = m_byName.find(NormalName(distinguishedName));
    return found == m_byName.end() ? std::string() : found->second;
}
