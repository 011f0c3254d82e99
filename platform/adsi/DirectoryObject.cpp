/*
 * Serves one directory object through COM interfaces, while a CDirectoryServer does the reads and
 * searches. Get reads lazily: Entry binds with one read for the display name, EntryWith adds each
 * further attribute on its first request, and ValuesOf makes up the distinguished name and default
 * naming context instead of reading them. ExecuteSearch turns the requested names into a shared
 * list with each name once, fetches every row at once and keeps them in a Search that the object
 * owns. The row and column calls then only walk those rows, and ColumnsOf rebuilds the columns on
 * each row move. GetColumn copies values into a ColumnData that FreeColumn deletes.
 */
#include "platform/adsi/DirectoryObject.h"

#include "platform/adsi/AdsValues.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"
#include "platform/adsi/RecentResults.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstring>

namespace
{
// A null name becomes an empty string rather than a failure.
std::string ToUtf8(const char16_t* text)
{
    return text ? WideToUtf8(std::u16string_view(text)) : std::string();
}

// Whether the object makes the attribute's values up itself (see ValuesOf) rather than reading
// them from the entry.
bool IsMadeUp(const std::string& name)
{
    // ValuesOf answers these two names whatever the entry holds, so ColumnsOf gives their columns
    // no values from the row.
    return EqualsIgnoringAsciiCase(name, "distinguishedName") ||
           EqualsIgnoringAsciiCase(name, "defaultNamingContext");
}

// Whether two names of one length are one name. Names of one family differ at their end
// (extensionAttribute1 to 15), so the comparison starts there.
bool SameNameOfLength(const std::string& first, const std::string& second)
{
    // Callers pass only names of equal length. For extensionAttribute12 against
    // extensionAttribute13, the loop stops at its first step.
    for (size_t i = first.size(); i > 0; --i)
        if (ToLowerAscii(first[i - 1]) != ToLowerAscii(second[i - 1]))
            return false;
    return true;
}

// The names once each, in the order asked: a name asked for twice is one column, as a server
// answers it. Only names of one length can be equal, so only those are compared.
std::vector<std::string> DistinctNames(LPWSTR* attributeNames, DWORD count)
{
    std::vector<std::string> names;
    names.reserve(count);
    std::vector<std::pair<size_t, size_t>> bySize; // length, position
    bySize.reserve(count);
    for (DWORD i = 0; i < count; ++i)
    {
        names.push_back(ToUtf8(attributeNames[i]));
        bySize.emplace_back(names.back().size(), i);
    }
    // Sorting puts names in order of length, then position. Example: {cn, mail, CN} gives
    // (2,0),(2,2),(4,1). Within length 2, position 2 matches position 0, so the result is {cn,
    // mail}, which keeps the first spelling.
    std::sort(bySize.begin(), bySize.end());
    // Indexed by each name's position in the list that was asked for.
    std::vector<bool> repeated(names.size(), false);
    for (size_t first = 0; first < bySize.size();)
    {
        size_t end = first + 1;
        while (end < bySize.size() && bySize[end].first == bySize[first].first)
            ++end;
        // Within a length the positions ascend: a later one equal to an earlier one repeats it.
        for (size_t earlier = first; earlier < end; ++earlier)
            for (size_t later = earlier + 1; later < end; ++later)
                if (!repeated[bySize[later].second] &&
                    SameNameOfLength(names[bySize[earlier].second], names[bySize[later].second]))
                    repeated[bySize[later].second] = true;
        first = end;
    }
    // Compacts in place in the order asked: each kept name moves down to the next free slot.
    size_t kept = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (!repeated[i])
        {
            if (kept != i)
                names[kept] = std::move(names[i]);
            ++kept;
        }
    names.resize(kept);
    return names;
}

using NameList = std::shared_ptr<const std::vector<std::string>>;

// The distinct names of an attribute list. Every message's lookup asks with the same few lists,
// so the thread keeps the last few, by the list's own UTF-16 bytes: comparing those costs far
// less than converting and comparing the names again.
NameList DistinctNamesOfList(LPWSTR* attributeNames, DWORD count)
{
    // The key holds each name's UTF-16 units followed by one zero unit, so {ab, c} and {a, bc}
    // give different keys. A null name gives the same key as an empty one.
    std::string key;
    for (DWORD i = 0; i < count; ++i)
    {
        const char16_t* name = attributeNames[i] ? attributeNames[i] : u"";
        key.append(reinterpret_cast<const char*>(name),
                   std::char_traits<char16_t>::length(name) * sizeof(char16_t));
        key.append(sizeof(char16_t), '\0');
    }
    // Kept per thread, so a lookup needs no lock. A list that is found is shared, not built again.
    thread_local CRecentResults<NameList, 4> recent;
    if (const NameList* known = recent.Find(key))
        return *known;
    return recent.Keep(
        key, std::make_shared<const std::vector<std::string>>(DistinctNames(attributeNames, count)));
}

// The only attribute that Entry reads along with the bind.
constexpr const char* BoundAttribute = "displayName";

// Owns a column's name and converted values for GetColumn. The ADS_SEARCH_COLUMN points into it,
// and FreeColumn deletes it through hReserved.
struct ColumnData
{
    ColumnData(std::u16string columnName, ADSTYPE type, const CDirectoryEntry::Values& utf8Values)
        : name(std::move(columnName)), values(type, utf8Values)
    {
    }

    std::u16string name;
    CAdsValues values;
};
} // namespace

// The row's columns: the requested attributes that the row has, in the requested order. A row
// that a search selected holds only requested attributes, in that order: each is then found
// where the last one ended, and a name not found there is not in the row. Any other row is
// searched for the names not found so.
std::vector<CDirectoryObject::Column> CDirectoryObject::ColumnsOf(const CDirectoryEntry& entry,
                                                                  const std::vector<std::string>& requested)
{
    // Static, so a column added for this name points at a string that outlives every row.
    static const std::string distinguishedName = "distinguishedName";
    std::vector<Column> columns;
    const std::vector<CDirectoryEntry::Attribute>& attributes = entry.Attributes();
    // An empty request means all attributes: every attribute of the row in its order, made-up ones
    // without values, and distinguishedName appended when the row lacks it.
    if (requested.empty())
    {
        columns.reserve(attributes.size() + 1);
        for (const CDirectoryEntry::Attribute& attribute : attributes)
            columns.push_back({&attribute.first, IsMadeUp(attribute.first) ? nullptr : &attribute.second});
        if (!entry.Find(distinguishedName))
            columns.push_back({&distinguishedName, nullptr});
        return columns;
    }
    // Example: requested {cn, mail, title}, row {cn, title}. cn matches at next 0, mail fails
    // against title, and title matches at next 1. next reaches 2, so no second pass runs and mail
    // stays null.
    std::vector<const CDirectoryEntry::Values*> found(requested.size(), nullptr);
    size_t next = 0;
    for (size_t i = 0; i < requested.size() && next < attributes.size(); ++i)
        if (EqualsIgnoringAsciiCase(attributes[next].first, requested[i]))
            found[i] = &attributes[next++].second;
    // Row attributes left over mean the row was not in the requested order, so each name not found
    // yet is looked up by name.
    if (next < attributes.size())
        for (size_t i = 0; i < requested.size(); ++i)
            if (!found[i])
                found[i] = entry.Find(requested[i]);
    columns.reserve(requested.size());
    for (size_t i = 0; i < requested.size(); ++i)
    {
        const std::string& name = requested[i];
        const CDirectoryEntry::Values* values = found[i];
        // distinguishedName is always a column, and defaultNamingContext only when the row has a
        // value for it. Other attributes without values are left out.
        if (IsMadeUp(name))
        {
            if (EqualsIgnoringAsciiCase(name, distinguishedName) || (values && !values->empty()))
                columns.push_back({&name, nullptr});
        }
        else if (values && !values->empty())
            columns.push_back({&name, values});
    }
    return columns;
}

CDirectoryObject::CDirectoryObject(std::shared_ptr<CDirectoryServer> server, Kind kind, std::string dn)
    : m_server(std::move(server)), m_kind(kind), m_dn(std::move(dn))
{
}

CDirectoryObject::~CDirectoryObject() = default;

CDirectoryObject* CDirectoryObject::Create(std::shared_ptr<CDirectoryServer> server, Kind kind,
                                           std::string dn)
{
    // The object starts with one reference, so Release deletes it on failure before the rethrow.
    // An Entry is read here so that a missing object fails the bind rather than a later Get.
    auto* object = new CDirectoryObject(std::move(server), kind, std::move(dn));
    try
    {
        if (kind == Kind::Entry)
            object->Entry();
    }
    catch (...)
    {
        object->Release();
        throw;
    }
    return object;
}

HRESULT CDirectoryObject::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // All three identifiers hand out the IADs base. Each success adds a reference that the caller
    // must release.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IADs)
        *object = static_cast<IADs*>(this);
    else if (iid == IID_IDirectorySearch)
        *object = static_cast<IDirectorySearch*>(this);
    else if (iid == IID_IComErrorSource)
        *object = static_cast<IComErrorSource*>(this);
    else
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CDirectoryObject::AddRef()
{
    // Atomic, so references may be taken and dropped on several threads.
    return ++m_references;
}

ULONG CDirectoryObject::Release()
{
    const ULONG left = --m_references;
    // The count comes from the decrement itself, so only the call that reached zero deletes.
    if (left == 0)
        delete this;
    return left;
}

HRESULT CDirectoryObject::GetTypeInfoCount(UINT* count)
{
    // No type information is offered: IDispatch callers get a count of zero.
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CDirectoryObject::Fail(HRESULT result, const std::string& description)
{
    // Kept as the description that GetErrorDescription hands out; the result passes through
    // unchanged.
    m_lastError = description;
    return result;
}

HRESULT CDirectoryObject::GetErrorDescription(BSTR* description)
{
    if (!description)
        return E_POINTER;
    *description = m_lastError.empty() ? nullptr : SysAllocString(MultiByteToWide(m_lastError, CP_UTF8));
    // S_FALSE when nothing has failed yet or SysAllocString returned null.
    return *description ? S_OK : S_FALSE;
}

// Binding an object makes sure that it exists. The same search brings the one attribute that
// objects are bound for here, the display name of a manager or delegate, so that costs one round
// trip and not the whole entry; any other attribute is read when it is asked for.
const CDirectoryEntry& CDirectoryObject::Entry()
{
    // Read once; later calls return the cached entry, which EntryWith then extends.
    if (m_entry)
        return *m_entry;
    if (m_kind == Kind::RootDse)
        m_entry = m_server->RootDse();
    else
    {
        // Recording displayName as read keeps EntryWith from reading it again, even when the
        // object has no display name.
        m_entry = m_server->ReadEntry(m_dn, {BoundAttribute});
        m_readAttributes.push_back(BoundAttribute);
    }
    return *m_entry;
}

const CDirectoryEntry& CDirectoryObject::EntryWith(const std::string& attribute)
{
    Entry();
    // The root DSE is read whole, and the distinguished name comes from the entry's name, so
    // neither needs a further read.
    if (m_kind == Kind::RootDse || EqualsIgnoringAsciiCase(attribute, "distinguishedName"))
        return *m_entry;
    for (const std::string& read : m_readAttributes)
        if (EqualsIgnoringAsciiCase(read, attribute))
            return *m_entry;
    // Each new attribute costs one read of the object. Its values are copied into the cached
    // entry, and the name is recorded even when there are none, so an absent attribute is not
    // asked for twice.
    const CDirectoryEntry read = m_server->ReadEntry(m_dn, {attribute});
    if (const CDirectoryEntry::Values* values = read.Find(attribute))
        for (const std::string& value : *values)
            m_entry->AddValue(attribute, value);
    m_readAttributes.push_back(attribute);
    return *m_entry;
}

const CDirectoryEntry::Values* CDirectoryObject::ValuesOf(const CDirectoryEntry& entry,
                                                          const std::string& attribute,
                                                          CDirectoryEntry::Values& made) const
{
    made.clear();
    // Example: for an Entry, distinguishedName gives {Dn()}. For the root DSE,
    // defaultNamingContext comes from the server and gives null when that is empty. Other names
    // come from the entry, where an empty value list counts as absent.
    if (m_kind != Kind::RootDse && EqualsIgnoringAsciiCase(attribute, "distinguishedName"))
        made.push_back(entry.Dn());
    else if (m_kind == Kind::RootDse && EqualsIgnoringAsciiCase(attribute, "defaultNamingContext"))
    {
        const std::string context = m_server->DefaultNamingContext();
        if (!context.empty())
            made.push_back(context);
    }
    else
    {
        const CDirectoryEntry::Values* values = entry.Find(attribute);
        return values && !values->empty() ? values : nullptr;
    }
    return made.empty() ? nullptr : &made;
}

HRESULT CDirectoryObject::Get(BSTR name, VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    // Set first, so the caller's variant stays empty on every failure path.
    VariantInit(value);
    const std::string attribute = ToUtf8(name);
    try
    {
        CDirectoryEntry::Values made;
        const CDirectoryEntry::Values* values = ValuesOf(EntryWith(attribute), attribute, made);
        if (!values)
            return Fail(E_ADS_PROPERTY_NOT_FOUND, "The directory object has no value of " + attribute + ".");
        // Our variants hold no arrays: a multi-valued attribute cannot be handed over as one value.
        if (values->size() > 1)
            return Fail(E_ADS_CANT_CONVERT_DATATYPE, "The attribute " + attribute + " has several values.");
        // Every root DSE attribute is converted as a DN string; other objects use the type from
        // the server's schema.
        const ADSTYPE type =
            m_kind == Kind::RootDse ? ADSTYPE_DN_STRING : m_server->Schema().TypeOf(attribute);
        CAdsValues converted(type, *values);
        // A count of zero means the conversion produced no value for the single string.
        if (converted.Count() == 0)
            return Fail(E_ADS_CANT_CONVERT_DATATYPE, "The value of " + attribute + " cannot be converted.");
        const ADSVALUE& single = converted.Values()[0];
        if (IsAdsStringType(type))
        {
            // The string is copied out of converted, so the variant outlives it.
            value->bstrVal = SysAllocString(single.CaseIgnoreString);
            if (!value->bstrVal)
                return E_OUTOFMEMORY;
            value->vt = VT_BSTR;
        }
        else if (type == ADSTYPE_BOOLEAN)
        {
            value->vt = VT_BOOL;
            value->boolVal = single.Boolean ? VARIANT_TRUE : VARIANT_FALSE;
        }
        else if (type == ADSTYPE_INTEGER)
        {
            value->vt = VT_I4;
            // Stored as a 32-bit VT_I4.
            value->lVal = static_cast<LONG>(single.Integer);
        }
        else
            return Fail(E_ADS_CANT_CONVERT_DATATYPE, "The value of " + attribute + " is no text or number.");
        return S_OK;
    }
    catch (const CDirectoryError& error)
    {
        // A directory error is reported with the object's name, where the root DSE's empty name
        // reads as "the rootDSE". A bad_alloc is returned without a description.
        ReportDirectoryFailure("reading " + attribute + " of " + (m_dn.empty() ? "the rootDSE" : m_dn),
                               error);
        return Fail(error.Result(), error.what());
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDirectoryObject::SetSearchPreference(ADS_SEARCHPREF_INFO* preferences, DWORD count)
{
    if (!preferences && count > 0)
        return E_POINTER;
    // Each preference gets its own status. Only an integer search scope from base to subtree is
    // taken; any other preference makes the whole call return S_FALSE, while the rest are still
    // applied.
    HRESULT result = S_OK;
    for (DWORD i = 0; i < count; ++i)
    {
        ADS_SEARCHPREF_INFO& preference = preferences[i];
        const DWORD scope = preference.vValue.Integer;
        if (preference.dwSearchPref == ADS_SEARCHPREF_SEARCH_SCOPE &&
            preference.vValue.dwType == ADSTYPE_INTEGER && scope <= ADS_SCOPE_SUBTREE)
        {
            m_scope = static_cast<ADS_SCOPEENUM>(scope);
            preference.dwStatus = ADS_STATUS_S_OK;
        }
        else
        {
            preference.dwStatus = ADS_STATUS_INVALID_SEARCHPREF;
            result = S_FALSE;
        }
    }
    return result;
}

HRESULT CDirectoryObject::ExecuteSearch(LPWSTR filter, LPWSTR* attributeNames, DWORD count,
                                        ADS_SEARCH_HANDLE* search)
{
    if (!search)
        return E_POINTER;
    *search = nullptr;
    try
    {
        // m_searches owns the Search, and the handle is its address, found until CloseSearchHandle
        // or the object's end.
        auto state = std::make_unique<Search>();
        static const NameList allAttributes = std::make_shared<const std::vector<std::string>>();
        // A null list or a count of -1 asks for every attribute, shared as one empty list.
        // Otherwise the names are each kept once.
        state->requested = attributeNames && count != static_cast<DWORD>(-1)
                               ? DistinctNamesOfList(attributeNames, count)
                               : allAttributes;
        // An absent or empty filter matches every object.
        const std::string filterText = filter && *filter ? ToUtf8(filter) : std::string("(objectClass=*)");
        const CLdapFilter parsed = CLdapFilter::Parse(filterText);
        // The root DSE searches from an empty base.
        const std::string base = m_kind == Kind::RootDse ? std::string() : m_dn;
        // All rows are fetched here; the row and column calls only walk them.
        state->rows = m_server->SearchWithCategories(base, m_scope, parsed, *state->requested);
        *search = state.get();
        m_searches.push_back(std::move(state));
        return S_OK;
    }
    catch (const CDirectoryError& error)
    {
        ReportDirectoryFailure("searching below " + (m_dn.empty() ? "the rootDSE" : m_dn), error);
        return Fail(error.Result(), error.what());
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// Callers mostly ask for the column that was named last, so the search starts there. Names are
// compared as ASCII, as attribute names are; any other name is not found here.
const CDirectoryObject::Column* CDirectoryObject::Search::FindColumn(std::u16string_view name) const
{
    const auto sameName = [name](const std::string& columnName)
    {
        if (columnName.size() != name.size())
            return false;
        // A name with any unit above 0x7F never matches here, so GetColumn looks it up by name
        // instead.
        for (size_t i = 0; i < name.size(); ++i)
            if (name[i] >= 0x80 || ToLowerAscii(static_cast<char>(name[i])) != ToLowerAscii(columnName[i]))
                return false;
        return true;
    };
    // Example: after GetNextColumnName handed out column 2, nextColumn is 3 and the search starts
    // at 2, then wraps round to 0 and 1.
    const size_t hint = nextColumn > 0 ? nextColumn - 1 : 0;
    for (size_t i = 0; i < columns.size(); ++i)
    {
        const Column& column = columns[(hint + i) % columns.size()];
        if (sameName(*column.name))
            return &column;
    }
    return nullptr;
}

CDirectoryObject::Search* CDirectoryObject::FindSearch(ADS_SEARCH_HANDLE handle) const
{
    // Walks the object's open searches. An unknown or closed handle gives null, which callers turn
    // into E_INVALIDARG.
    for (const std::unique_ptr<Search>& search : m_searches)
        if (search.get() == handle)
            return search.get();
    return nullptr;
}

HRESULT CDirectoryObject::MoveToRow(Search& search, long row)
{
    // Past the end, row is parked at the row count, so GetNextRow keeps answering
    // S_ADS_NOMORE_ROWS and GetColumn refuses.
    if (row >= static_cast<long>(search.rows.size()))
    {
        search.row = static_cast<long>(search.rows.size());
        search.columns.clear();
        return S_ADS_NOMORE_ROWS;
    }
    search.row = row;
    // The columns are rebuilt for each row, and the column walk restarts.
    search.columns = ColumnsOf(search.rows[static_cast<size_t>(row)], *search.requested);
    search.nextColumn = 0;
    return S_OK;
}

HRESULT CDirectoryObject::GetFirstRow(ADS_SEARCH_HANDLE handle)
{
    Search* search = FindSearch(handle);
    return search ? MoveToRow(*search, 0) : E_INVALIDARG;
}

HRESULT CDirectoryObject::GetNextRow(ADS_SEARCH_HANDLE handle)
{
    Search* search = FindSearch(handle);
    // Before GetFirstRow, row is -1, so GetNextRow moves to row 0.
    return search ? MoveToRow(*search, search->row + 1) : E_INVALIDARG;
}

HRESULT CDirectoryObject::GetNextColumnName(ADS_SEARCH_HANDLE handle, LPWSTR* columnName)
{
    if (!columnName)
        return E_POINTER;
    *columnName = nullptr;
    Search* search = FindSearch(handle);
    if (!search)
        return E_INVALIDARG;
    // There are no columns before the first row or after the last column.
    if (search->row < 0 || search->nextColumn >= search->columns.size())
        return S_ADS_NOMORE_COLUMNS;
    const std::string& name = *search->columns[search->nextColumn++].name;
    // Attribute names are ASCII nearly always: those are widened straight into the caller's copy.
    const std::u16string wide = IsAscii(name) ? std::u16string() : Utf8ToWide(name);
    const size_t units = IsAscii(name) ? name.size() : wide.size();
    // The copy is allocated with AllocADsMem and belongs to the caller.
    auto* copy = static_cast<LPWSTR>(AllocADsMem(static_cast<DWORD>((units + 1) * sizeof(char16_t))));
    if (!copy)
        return E_OUTOFMEMORY;
    if (IsAscii(name))
        std::copy(name.begin(), name.end(), copy);
    else
        std::copy(wide.begin(), wide.end(), copy);
    copy[units] = u'\0';
    *columnName = copy;
    return S_OK;
}

HRESULT CDirectoryObject::GetColumn(ADS_SEARCH_HANDLE handle, LPWSTR columnName, ADS_SEARCH_COLUMN* column)
{
    if (!columnName || !column)
        return E_POINTER;
    // Cleared first, so hReserved is null on every failure and a FreeColumn on it deletes nothing.
    std::memset(column, 0, sizeof *column);
    Search* search = FindSearch(handle);
    if (!search)
        return E_INVALIDARG;
    // No column is set outside a row, whether before GetFirstRow or after the last row.
    if (search->row < 0 || search->row >= static_cast<long>(search->rows.size()))
        return E_ADS_COLUMN_NOT_SET;
    const CDirectoryEntry& row = search->rows[static_cast<size_t>(search->row)];
    // A column of the row has its name and values at hand; any other name is looked up.
    const Column* known = search->FindColumn(columnName);
    // A made-up column (null values) is treated like an unknown name, so ValuesOf supplies its
    // value.
    const std::string* name = known && known->values ? known->name : nullptr;
    const CDirectoryEntry::Values* values = name ? known->values : nullptr;
    std::string converted;
    CDirectoryEntry::Values made;
    if (!name)
    {
        converted = ToUtf8(columnName);
        name = &converted;
        values = ValuesOf(row, converted, made);
    }
    if (!values)
        return E_ADS_COLUMN_NOT_SET;
    try
    {
        // The attribute's schema type decides the conversion. The column points into data, which
        // goes to hReserved only once every field is set.
        auto data = std::make_unique<ColumnData>(std::u16string(columnName), m_server->Schema().TypeOf(*name),
                                                 *values);
        column->pszAttrName = data->name.data();
        column->dwADsType = data->values.Type();
        column->pADsValues = data->values.Values();
        column->dwNumValues = data->values.Count();
        column->hReserved = data.release();
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDirectoryObject::FreeColumn(ADS_SEARCH_COLUMN* column)
{
    if (!column)
        return E_POINTER;
    // Deletes the ColumnData that GetColumn placed in hReserved. The cleared column makes a second
    // call delete nothing.
    delete static_cast<ColumnData*>(column->hReserved);
    std::memset(column, 0, sizeof *column);
    return S_OK;
}

HRESULT CDirectoryObject::CloseSearchHandle(ADS_SEARCH_HANDLE handle)
{
    // Erasing destroys the Search with its rows, and the handle is no longer found after that.
    for (auto search = m_searches.begin(); search != m_searches.end(); ++search)
        if (search->get() == handle)
        {
            m_searches.erase(search);
            return S_OK;
        }
    return E_INVALIDARG;
}
