#include "platform/adsi/DirectoryObject.h"

#include "platform/adsi/AdsValues.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"
#include "platform/win32/CodePage.h"

#include <cstring>

namespace
{
std::string ToUtf8(const char16_t* text)
{
    return text ? WideToUtf8(std::u16string_view(text)) : std::string();
}

// The rows' column names: the requested attributes that the row has, in the requested order.
std::vector<std::string> ColumnsOf(const CDirectoryEntry& entry, const std::vector<std::string>& requested)
{
    std::vector<std::string> columns;
    if (requested.empty())
    {
        for (const CDirectoryEntry::Attribute& attribute : entry.Attributes())
            columns.push_back(attribute.first);
        if (!entry.Find("distinguishedName"))
            columns.push_back("distinguishedName");
        return columns;
    }
    for (const std::string& name : requested)
    {
        bool duplicate = false;
        for (const std::string& column : columns)
            duplicate = duplicate || EqualsIgnoringAsciiCase(column, name);
        const CDirectoryEntry::Values* values = entry.Find(name);
        if (!duplicate &&
            (EqualsIgnoringAsciiCase(name, "distinguishedName") || (values && !values->empty())))
            columns.push_back(name);
    }
    return columns;
}

constexpr const char* BoundAttribute = "displayName";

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

CDirectoryObject::CDirectoryObject(std::shared_ptr<CDirectoryServer> server, Kind kind, std::string dn)
    : m_server(std::move(server)), m_kind(kind), m_dn(std::move(dn))
{
}

CDirectoryObject::~CDirectoryObject() = default;

CDirectoryObject* CDirectoryObject::Create(std::shared_ptr<CDirectoryServer> server, Kind kind,
                                           std::string dn)
{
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
    return ++m_references;
}

ULONG CDirectoryObject::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CDirectoryObject::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CDirectoryObject::Fail(HRESULT result, const std::string& description)
{
    m_lastError = description;
    return result;
}

HRESULT CDirectoryObject::GetErrorDescription(BSTR* description)
{
    if (!description)
        return E_POINTER;
    *description = m_lastError.empty() ? nullptr : SysAllocString(MultiByteToWide(m_lastError, CP_UTF8));
    return *description ? S_OK : S_FALSE;
}

// Binding an object makes sure that it exists. The same search brings the one attribute that
// objects are bound for here, the display name of a manager or delegate, so that costs one round
// trip and not the whole entry; any other attribute is read when it is asked for.
const CDirectoryEntry& CDirectoryObject::Entry()
{
    if (m_entry)
        return *m_entry;
    if (m_kind == Kind::RootDse)
        m_entry = m_server->RootDse();
    else
    {
        m_entry = m_server->ReadEntry(m_dn, {BoundAttribute});
        m_readAttributes.push_back(BoundAttribute);
    }
    return *m_entry;
}

const CDirectoryEntry& CDirectoryObject::EntryWith(const std::string& attribute)
{
    Entry();
    if (m_kind == Kind::RootDse || EqualsIgnoringAsciiCase(attribute, "distinguishedName"))
        return *m_entry;
    for (const std::string& read : m_readAttributes)
        if (EqualsIgnoringAsciiCase(read, attribute))
            return *m_entry;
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
        const ADSTYPE type =
            m_kind == Kind::RootDse ? ADSTYPE_DN_STRING : m_server->Schema().TypeOf(attribute);
        CAdsValues converted(type, *values);
        if (converted.Count() == 0)
            return Fail(E_ADS_CANT_CONVERT_DATATYPE, "The value of " + attribute + " cannot be converted.");
        const ADSVALUE& single = converted.Values()[0];
        if (IsAdsStringType(type))
        {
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
            value->lVal = static_cast<LONG>(single.Integer);
        }
        else
            return Fail(E_ADS_CANT_CONVERT_DATATYPE, "The value of " + attribute + " is no text or number.");
        return S_OK;
    }
    catch (const CDirectoryError& error)
    {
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
        auto state = std::make_unique<Search>();
        if (attributeNames && count != static_cast<DWORD>(-1))
        {
            state->requested.reserve(count);
            for (DWORD i = 0; i < count; ++i)
                state->requested.push_back(ToUtf8(attributeNames[i]));
        }
        const std::string filterText = filter && *filter ? ToUtf8(filter) : std::string("(objectClass=*)");
        const CLdapFilter parsed = CLdapFilter::Parse(filterText);
        const std::string base = m_kind == Kind::RootDse ? std::string() : m_dn;
        state->rows = m_server->SearchWithCategories(base, m_scope, parsed, state->requested);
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

CDirectoryObject::Search* CDirectoryObject::FindSearch(ADS_SEARCH_HANDLE handle) const
{
    for (const std::unique_ptr<Search>& search : m_searches)
        if (search.get() == handle)
            return search.get();
    return nullptr;
}

HRESULT CDirectoryObject::MoveToRow(Search& search, long row)
{
    if (row >= static_cast<long>(search.rows.size()))
    {
        search.row = static_cast<long>(search.rows.size());
        search.columns.clear();
        return S_ADS_NOMORE_ROWS;
    }
    search.row = row;
    search.columns = ColumnsOf(search.rows[static_cast<size_t>(row)], search.requested);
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
    if (search->row < 0 || search->nextColumn >= search->columns.size())
        return S_ADS_NOMORE_COLUMNS;
    const std::u16string name = Utf8ToWide(search->columns[search->nextColumn++]);
    auto* copy = static_cast<LPWSTR>(AllocADsMem(static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    *columnName = copy;
    return S_OK;
}

HRESULT CDirectoryObject::GetColumn(ADS_SEARCH_HANDLE handle, LPWSTR columnName, ADS_SEARCH_COLUMN* column)
{
    if (!columnName || !column)
        return E_POINTER;
    std::memset(column, 0, sizeof *column);
    Search* search = FindSearch(handle);
    if (!search)
        return E_INVALIDARG;
    if (search->row < 0 || search->row >= static_cast<long>(search->rows.size()))
        return E_ADS_COLUMN_NOT_SET;
    const CDirectoryEntry& row = search->rows[static_cast<size_t>(search->row)];
    const std::string name = ToUtf8(columnName);
    CDirectoryEntry::Values made;
    const CDirectoryEntry::Values* values = ValuesOf(row, name, made);
    if (!values)
        return E_ADS_COLUMN_NOT_SET;
    try
    {
        auto data = std::make_unique<ColumnData>(std::u16string(columnName), m_server->Schema().TypeOf(name),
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
    delete static_cast<ColumnData*>(column->hReserved);
    std::memset(column, 0, sizeof *column);
    return S_OK;
}

HRESULT CDirectoryObject::CloseSearchHandle(ADS_SEARCH_HANDLE handle)
{
    for (auto search = m_searches.begin(); search != m_searches.end(); ++search)
        if (search->get() == handle)
        {
            m_searches.erase(search);
            return S_OK;
        }
    return E_INVALIDARG;
}
