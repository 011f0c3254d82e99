/*
 * Looks up the sender in the Global Catalog and keeps the found values by placeholder name.
 * LookupSenderInDirectory binds the catalog's search root, reads the first row matching the filter
 * for the attribute names of the placeholder table, and resolves the distinguished names held by
 * manager and publicDelegates to display names. StoreSearchResult then walks the result and the
 * table side by side and fills m_tableValues, one value per table entry, in the table's order. The
 * canonical and domain names are derived from the stored distinguished name and stored last.
 * GetValue and SetValue look in the table's slots first and in m_otherValues after.
 */
#include "common/SenderDirectoryData.h"

#include "common/DirectoryDisplayNames.h"
#include "common/NamesConverter.h"
#include "common/PlaceholderAttributeMap.h"
#include "common/StrVector.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{
// Used alone as the error text when a failure carries no COM error, and as the first part of the
// text when it does.
const char* const LookupErrorText = "Error while quering AD container for sender's data";

// Releases a COM interface when its holder goes out of scope; a null pointer is skipped.
struct ComReleaser
{
    void operator()(IUnknown* object) const
    {
        if (object)
            object->Release();
    }
};
template <class T> using ComHolder = std::unique_ptr<T, ComReleaser>;

struct ColumnNameFreer
{
    // Column names handed out by GetNextColumnName are freed with FreeADsMem, not delete.
    void operator()(char16_t* name) const { FreeADsMem(name); }
};

// Initializes the VARIANT and clears it on destruction; copying is deleted so that one VARIANT is
// never cleared twice.
struct VariantHolder
{
    VariantHolder() { VariantInit(&value); }
    ~VariantHolder() { VariantClear(&value); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    VARIANT value;
};

// A failure of the lookup that has no COM error to tell about.
struct LookupFailure
{
};

// A null text gives an empty string.
std::string ToAnsi(const char16_t* text)
{
    return text ? WideToMultiByte(std::u16string_view(text), CP_ACP) : std::string();
}

// Appends the text in the system code page; ASCII, as most directory texts are, is the same in
// every code page and goes in without a conversion of its own.
void AppendAnsi(std::string& out, const char16_t* text)
{
    if (!text)
        return;
    // Remembers where this call's text begins, so that a later fallback can drop only what this
    // call appended.
    const size_t start = out.size();
    for (const char16_t* unit = text; *unit; ++unit)
    {
        // On the first non-ASCII unit the units already copied are removed and the whole text is
        // converted at once. Example: for "Müller", 'M' is appended, 'ü' is reached, the string is
        // cut back to start and the conversion of all of "Müller" is appended.
        if (*unit >= 0x80)
        {
            out.resize(start);
            out += ToAnsi(text);
            return;
        }
        out.push_back(static_cast<char>(*unit));
    }
}

bool IsStringColumn(ADSTYPE type)
{
    // Depends on the string types lying contiguously in the ADSTYPE enumeration; all of them are
    // read through the CaseIgnoreString member.
    return type >= ADSTYPE_DN_STRING && type <= ADSTYPE_NUMERIC_STRING;
}

// Each value is appended with a trailing TAB and the last TAB is removed, so two values a and b
// give "a\tb". A value type other than the ones handled here makes the whole column an empty
// string. Times are written zero-padded as year.month.day hour:minute:second.
std::string ColumnText(const ADS_SEARCH_COLUMN& column)
{
    std::string text;
    for (DWORD i = 0; i < column.dwNumValues; ++i)
    {
        const ADSVALUE& value = column.pADsValues[i];
        if (IsStringColumn(column.dwADsType))
        {
            AppendAnsi(text, value.CaseIgnoreString);
            text += '\t';
        }
        else if (column.dwADsType == ADSTYPE_BOOLEAN)
            text += std::to_string(value.Boolean) += '\t';
        else if (column.dwADsType == ADSTYPE_INTEGER)
            text += std::to_string(static_cast<int>(value.Integer)) += '\t';
        else if (column.dwADsType == ADSTYPE_UTC_TIME)
        {
            // 1970 is the directory's "no time set" value.
            const SYSTEMTIME& time = value.UTCTime;
            if (time.wYear == 1970)
                continue;
            char formatted[64];
            std::snprintf(formatted, sizeof formatted, "%04u.%02u.%02u %02u:%02u:%02u\t", time.wYear,
                          time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
            text += formatted;
        }
        else
            return std::string();
    }
    if (text.size() >= 2)
        text.pop_back();
    return text;
}

// Reads the columns of the search's current row into the result.
void ReadRow(IDirectorySearch* search, ADS_SEARCH_HANDLE handle, CDirectorySearchResult& result)
{
    // Ends at the last column, on a failed call, or on a null name; the name holder frees the name
    // on every path, including the break.
    for (;;)
    {
        LPWSTR rawName = nullptr;
        const HRESULT next = search->GetNextColumnName(handle, &rawName);
        const std::unique_ptr<char16_t, ColumnNameFreer> name(rawName);
        if (next == S_ADS_NOMORE_COLUMNS || FAILED(next) || !name)
            break;
        ADS_SEARCH_COLUMN column{};
        // A column that cannot be read is skipped and the next name is asked for.
        if (FAILED(search->GetColumn(handle, name.get(), &column)))
            continue;
        std::string attribute;
        AppendAnsi(attribute, name.get());
        std::string text = ColumnText(column);
        // A later column of the same name replaces the earlier one, spelling and all.
        const auto [position, inserted] = result.try_emplace(attribute, std::move(text));
        // try_emplace leaves text unmoved when the key already exists, so it can still be moved
        // into the new entry. Erasing first lets the later column's spelling of the name become
        // the key, which a plain assignment would not change.
        if (!inserted)
        {
            result.erase(position);
            result.emplace(attribute, std::move(text));
        }
        // The column is freed only after ColumnText has copied its values into the string.
        search->FreeColumn(&column);
    }
}

std::string RemoveBackslashes(std::string text)
{
    std::string cleaned;
    for (char c : text)
        if (c != '\\')
            cleaned += c;
    return cleaned;
}

bool EqualsIgnoringCase(const std::string& first, const std::string& second)
{
    // Case folds byte for byte in every code page, so texts of other lengths never compare equal.
    return first.size() == second.size() && _mbsicmp(first.c_str(), second.c_str()) == 0;
}

bool NamesOtherObjects(const std::string& attribute)
{
    // These two attributes hold distinguished names of other objects, which ValueOf turns into
    // display names.
    return EqualsIgnoringCase(attribute, "manager") || EqualsIgnoringCase(attribute, "publicDelegates");
}

// The distinguished names that the result's manager and delegates hold.
std::vector<std::string> NamedObjects(const CDirectorySearchResult& result)
{
    std::vector<std::string> names;
    for (const auto& [attribute, text] : result)
        if (NamesOtherObjects(attribute))
        {
            CStrVector<0> split;
            // Each attribute's values are TAB-separated, as ColumnText joins them.
            split.Split(text, "\t");
            names.insert(names.end(), split.begin(), split.end());
        }
    return names;
}

// The Global Catalog's search root, and the namespace object through which further objects are
// bound on the same connection.
IDirectorySearch* BindGlobalCatalog(ComHolder<IADsOpenDSObject>& opener)
{
    // Opens the "GC:" container, takes its first child from an enumeration and asks that child for
    // IDirectorySearch. Each failure throws LookupFailure; the opener stays null when the
    // container does not offer it. The caller owns the returned interface.
    IADsContainer* rawContainer = nullptr;
    const std::u16string gc = u"GC:";
    if (FAILED(ADsOpenObject(gc.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADsContainer,
                             reinterpret_cast<void**>(&rawContainer))) ||
        !rawContainer)
        throw LookupFailure();
    const ComHolder<IADsContainer> container(rawContainer);
    IADsOpenDSObject* rawOpener = nullptr;
    if (SUCCEEDED(container->QueryInterface(IID_IADsOpenDSObject, reinterpret_cast<void**>(&rawOpener))))
        opener.reset(rawOpener);

    IEnumVARIANT* rawEnumerator = nullptr;
    if (FAILED(ADsBuildEnumerator(container.get(), &rawEnumerator)) || !rawEnumerator)
        throw LookupFailure();
    VariantHolder element;
    ULONG fetched = 0;
    const HRESULT next = rawEnumerator->Next(1, &element.value, &fetched);
    if (FAILED(next) || fetched != 1 || element.value.vt != VT_DISPATCH || !element.value.pdispVal)
    {
        // The enumerator is freed on each path after it has been built, including before the
        // throw.
        ADsFreeEnumerator(rawEnumerator);
        throw LookupFailure();
    }
    IDirectorySearch* search = nullptr;
    const HRESULT asked =
        element.value.pdispVal->QueryInterface(IID_IDirectorySearch, reinterpret_cast<void**>(&search));
    ADsFreeEnumerator(rawEnumerator);
    if (FAILED(asked) || !search)
        throw LookupFailure();
    return search;
}
} // namespace

bool CDirectoryNameLess::operator()(const std::string& first, const std::string& second) const
{
    // Case-insensitive order of the system code page, so that "Mail" and "mail" name one entry of
    // a search result.
    return _mbsicmp(first.c_str(), second.c_str()) < 0;
}

CSenderDirectoryData::CSenderDirectoryData() = default;

CSenderDirectoryData::~CSenderDirectoryData() = default;

void CSenderDirectoryData::Clear()
{
    // Swapping with an empty vector gives the memory back, which clear() alone would keep.
    std::vector<TableValue>().swap(m_tableValues);
    m_otherValues.clear();
}

namespace
{
template <class Values> auto FindTableValue(Values& values, const std::string& placeholder)
{
    // Binary search by placeholder name; it relies on m_tableValues being sorted by placeholder.
    // An empty vector (before the first lookup) always gives end().
    const auto found = std::lower_bound(values.begin(), values.end(), placeholder,
                                        [](const auto& entry, const std::string& name)
                                        { return *entry.placeholder < name; });
    return found != values.end() && *found->placeholder == placeholder ? found : values.end();
}

// The table's entries by attribute, in the order of a search result: the result and the table
// are walked side by side, so each attribute is compared about once, not searched for.
const std::vector<std::pair<size_t, const std::string*>>& TableByAttribute()
{
    // Built once, on first use. Each position is the entry's index in the table's order, which is
    // also its index in m_tableValues. The stable sort keeps table order among entries that share
    // an attribute.
    static const std::vector<std::pair<size_t, const std::string*>> byAttribute = []
    {
        std::vector<std::pair<size_t, const std::string*>> entries;
        size_t position = 0;
        for (const auto& entry : GetPlaceholderAttributeMap())
            entries.emplace_back(position++, &entry.second);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& first, const auto& second)
                         { return CDirectoryNameLess()(*first.second, *second.second); });
        return entries;
    }();
    return byAttribute;
}
} // namespace

bool CSenderDirectoryData::GetValue(const std::string& placeholder, std::string& value) const
{
    const auto inTable = FindTableValue(m_tableValues, placeholder);
    // Placeholders of the table are answered from their slot; the others come from m_otherValues.
    if (inTable != m_tableValues.end())
    {
        value = inTable->value;
        return true;
    }
    const auto found = m_otherValues.find(placeholder);
    if (found == m_otherValues.end())
    {
        // A missing placeholder leaves an empty value as well as returning false.
        value.clear();
        return false;
    }
    value = found->second;
    return true;
}

void CSenderDirectoryData::SetValue(const std::string& placeholder, std::string value)
{
    const auto inTable = FindTableValue(m_tableValues, placeholder);
    // A placeholder the table names goes to its slot, so GetValue finds it there; any other
    // placeholder goes into m_otherValues.
    if (inTable != m_tableValues.end())
        inTable->value = std::move(value);
    else
        m_otherValues[placeholder] = std::move(value);
}

// What the directory layer said about the lookup's failure: the failed call's own description,
// else the thread's last directory error.
std::string CSenderDirectoryData::DirectoryReason(const std::string& description)
{
    if (!description.empty())
        return description;
    DWORD code = 0;
    char16_t text[1024];
    char16_t provider[16];
    // The buffer sizes passed match the arrays above.
    if (FAILED(ADsGetLastError(&code, text, 1024, provider, 16)))
        return std::string();
    return WideToMultiByte(std::u16string_view(text), CP_ACP);
}

int CSenderDirectoryData::LookupSenderInDirectory(const std::string& filter)
{
    m_failureReason.clear();
    // Resets the thread's directory error, so that DirectoryReason reports no error left over from
    // an earlier call.
    ADsSetLastError(0, nullptr, nullptr);
    try
    {
        ComHolder<IADsOpenDSObject> opener;
        const ComHolder<IDirectorySearch> search(BindGlobalCatalog(opener));
        const CPlaceholderAttributeMap& table = GetPlaceholderAttributeMap();
        const std::u16string wideFilter = MultiByteToWide(filter, CP_ACP);
        // The search only reads the names; its interface is older than const.
        const CDirectorySearchResult result =
            QueryFirstEntry(const_cast<LPWSTR*>(table.AttributeNames()), static_cast<DWORD>(table.size()),
                            wideFilter.c_str(), search.get(), ADS_SCOPE_SUBTREE);
        CDirectoryDisplayNames displayNames;
        // The display names are read before storing, because ValueOf needs them for manager and
        // publicDelegates.
        displayNames.Read(search.get(), opener.get(), NamedObjects(result));
        StoreSearchResult(result, displayNames);

        std::string distinguishedName;
        GetValue("%%distinguishedName%%", distinguishedName);
        const CNamesConverter converter;
        std::string canonicalName;
        std::string domainName;
        converter.GetCanonicalAndDomainName(distinguishedName, canonicalName, domainName);
        SetValue("%%canonicalName%%", std::move(canonicalName));
        SetValue("%%Domain%%", std::move(domainName));
        // Also reached when the search found nobody; the table's values are then all empty.
        return 1;
    }
    catch (const CComError& error)
    {
        char text[2048];
        // Gives "<LookupErrorText>. <message> - <description>"; snprintf cuts anything longer than
        // the buffer.
        std::snprintf(text, sizeof text, "%s. %s - %s", LookupErrorText, error.ErrorMessage(),
                      error.DescriptionA().c_str());
        m_errorText = text;
        m_failureReason = DirectoryReason(error.DescriptionA());
        if (m_failureReason.empty())
            m_failureReason = error.ErrorMessage();
    }
    catch (...)
    {
        // Catches LookupFailure and any other exception, which have no COM description to report.
        m_errorText = LookupErrorText;
        m_failureReason = DirectoryReason(std::string());
    }
    return 0;
}

void CSenderDirectoryData::StoreSearchResult(const CDirectorySearchResult& result,
                                             const CDirectoryDisplayNames& displayNames)
{
    // Every placeholder of the table gets its value anew; the values of an earlier lookup that
    // the table does not name are kept.
    const CPlaceholderAttributeMap& table = GetPlaceholderAttributeMap();
    std::vector<TableValue> values;
    values.reserve(table.size());
    for (const auto& entry : table)
        values.push_back({&entry.first, std::string()});
    // Both sequences are ordered by case-insensitive _mbsicmp. The column only moves forward while
    // it sorts before the attribute. Example: columns {cn, mail} and attributes {cn, displayName,
    // mail}: cn matches; for displayName, mail already sorts after it and stays where it is; mail
    // then matches. A column is not passed on a match, so two table entries with one attribute
    // both get its value.
    auto column = result.begin();
    int order = 0;
    for (const auto& [position, attribute] : TableByAttribute())
    {
        while (column != result.end() && (order = _mbsicmp(column->first.c_str(), attribute->c_str())) < 0)
            ++column;
        if (column != result.end() && order == 0)
            values[position].value = ValueOf(*attribute, column->second, displayNames);
    }
    // The table's values are replaced whole; table entries without a column keep an empty value.
    m_tableValues = std::move(values);
}

std::string CSenderDirectoryData::ValueOf(const std::string& attribute, const std::string& text,
                                          const CDirectoryDisplayNames& displayNames)
{
    if (NamesOtherObjects(attribute))
        return DisplayNamesOf(text, displayNames);
    // Unlike the case-insensitive check above, these two names are compared exactly.
    if (attribute == "msExchHomeServerName")
        return RemoveBackslashes(CNamesConverter::GetServerName(text));
    if (attribute == "homeMDB")
        return CNamesConverter::GetStoreName(text);
    return text;
}

// The display names of TAB-separated distinguished names, joined with TAB; names without a
// display name are left out.
std::string CSenderDirectoryData::DisplayNamesOf(const std::string& distinguishedNames,
                                                 const CDirectoryDisplayNames& displayNames)
{
    // Example: "dn1\tdn2", where only dn1 has a display name "A", gives "A".
    CStrVector<0> names;
    names.Split(distinguishedNames, "\t");
    std::string joined;
    for (const std::string& name : names)
    {
        const std::string displayName = displayNames.Find(name);
        if (displayName.empty())
            continue;
        if (!joined.empty())
            joined += '\t';
        joined += displayName;
    }
    return joined;
}

std::string CSenderDirectoryData::GetDisplayNameByDN(const std::string& distinguishedName) const
{
    try
    {
        const std::u16string path = MultiByteToWide("GC://" + EscapeSlashesInDN(distinguishedName), CP_ACP);
        IADs* rawObject = nullptr;
        if (FAILED(ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADs,
                                 reinterpret_cast<void**>(&rawObject))) ||
            !rawObject)
            return std::string();
        const ComHolder<IADs> object(rawObject);
        return CDirectoryDisplayNames::DisplayNameOf(object.get());
    }
    catch (...)
    {
        return std::string();
    }
}

CDirectorySearchResult QueryFirstEntry(LPWSTR* attributeNames, DWORD count, LPCWSTR filter,
                                       IDirectorySearch* search, ADS_SCOPEENUM scope)
{
    CDirectorySearchResult result;
    if (!search || !filter)
        return result;

    // The scope is set on the search object itself, so it also applies to later searches made
    // through it.
    ADS_SEARCHPREF_INFO preference{};
    preference.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    preference.vValue.dwType = ADSTYPE_INTEGER;
    preference.vValue.Integer = scope;
    CheckComResult(search->SetSearchPreference(&preference, 1), search);

    ADS_SEARCH_HANDLE handle = nullptr;
    CheckComResult(search->ExecuteSearch(const_cast<LPWSTR>(filter), attributeNames, count, &handle), search);
    const HRESULT first = search->GetFirstRow(handle);
    if (FAILED(first))
    {
        // The handle is closed before the throw, so it is not left open.
        search->CloseSearchHandle(handle);
        ThrowComError(first, search);
    }
    // Only the first row is read; when there are no rows the result stays empty.
    if (first != S_ADS_NOMORE_ROWS)
        ReadRow(search, handle, result);
    search->CloseSearchHandle(handle);
    return result;
}

IADs* BindDomainRoot()
{
    IADs* rawRoot = nullptr;
    const std::u16string rootPath = u"LDAP://rootDSE";
    CheckComResult(ADsOpenObject(rootPath.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADs,
                                 reinterpret_cast<void**>(&rawRoot)));
    const ComHolder<IADs> root(rawRoot);
    VariantHolder context;
    // The BSTR is freed before the result is checked, so a throw from CheckComResult does not leak
    // it.
    BSTR name = SysAllocString(u"defaultNamingContext");
    const HRESULT got = root->Get(name, &context.value);
    SysFreeString(name);
    CheckComResult(got, root.get());
    if (context.value.vt != VT_BSTR)
        ThrowComError(E_ADS_CANT_CONVERT_DATATYPE, root.get());

    const std::string path = "LDAP://" + WideToMultiByte(BstrToString(context.value.bstrVal), CP_ACP);
    IADs* domain = nullptr;
    const std::u16string widePath = MultiByteToWide(path, CP_ACP);
    if (FAILED(ADsOpenObject(widePath.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADs,
                             reinterpret_cast<void**>(&domain))))
        return nullptr;
    // The caller owns the returned interface and must release it.
    return domain;
}
