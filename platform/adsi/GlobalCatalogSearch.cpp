#include "platform/adsi/GlobalCatalogSearch.h"

#include "platform/com/ComError.h"

namespace
{
// Frees the names that the search interface handed out, however the walk ends.
struct ColumnName
{
    LPWSTR text = nullptr;
    ~ColumnName() { FreeADsMem(text); }
};

void ReadColumns(IDirectorySearch& search, ADS_SEARCH_HANDLE handle, CGlobalCatalogSearch::Row& row)
{
    for (;;)
    {
        ColumnName name;
        const HRESULT result = search.GetNextColumnName(handle, &name.text);
        // The end of the columns is a success code, so it is tested before CheckComResult would
        // accept it.
        if (result == S_ADS_NOMORE_COLUMNS)
            return;
        CheckComResult(result, &search);
        ADS_SEARCH_COLUMN column{};
        // A column that cannot be read is skipped rather than failing the whole row.
        if (FAILED(search.GetColumn(handle, name.text, &column)))
            continue;
        // Indexing creates the entry, so an attribute whose values are all non-string still
        // appears, with an empty list.
        std::vector<std::u16string>& values = row[name.text];
        for (DWORD i = 0; i < column.dwNumValues; ++i)
        {
            const ADSVALUE& value = column.pADsValues[i];
            // Only value types from DN string through numeric string are kept, all read through
            // the DNString member of the value union.
            if (value.dwType >= ADSTYPE_DN_STRING && value.dwType <= ADSTYPE_NUMERIC_STRING && value.DNString)
                values.emplace_back(value.DNString);
        }
        search.FreeColumn(&column);
    }
}
} // namespace

std::u16string EscapePathSlashes(std::u16string_view distinguishedName)
{
    std::u16string escaped;
    for (std::size_t i = 0; i < distinguishedName.size(); ++i)
    {
        // A slash already preceded by a backslash is left alone: "CN=a/b" becomes "CN=a\/b", while
        // "CN=a\/b" stays unchanged.
        if (distinguishedName[i] == u'/' && (i == 0 || distinguishedName[i - 1] != u'\\'))
            escaped += u'\\';
        escaped += distinguishedName[i];
    }
    return escaped;
}

CComPtrT<IDirectorySearch> CGlobalCatalogSearch::Bind(const std::u16string& path)
{
    CComPtrT<IDirectorySearch> search;
    if (path != u"GC:")
    {
        CheckComResult(ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION,
                                     IID_IDirectorySearch, search.OutVoid()));
        return search;
    }
    CComPtrT<IADsContainer> root;
    CheckComResult(ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADsContainer,
                                 root.OutVoid()));
    IEnumVARIANT* rawEnumerator = nullptr;
    CheckComResult(ADsBuildEnumerator(root.Get(), &rawEnumerator));
    const CComPtrT<IEnumVARIANT> enumerator = CComPtrT<IEnumVARIANT>::Attach(rawEnumerator);
    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 0;
    const HRESULT result = enumerator->Next(1, &element, &fetched);
    // Only the container's first child is taken, and only if it is a non-null dispatch that offers
    // IDirectorySearch.
    if (SUCCEEDED(result) && fetched == 1 && element.vt == VT_DISPATCH && element.pdispVal)
        element.pdispVal->QueryInterface(IID_IDirectorySearch, search.OutVoid());
    VariantClear(&element);
    if (!search.Get())
        ThrowComError(FAILED(result) ? result : E_FAIL);
    return search;
}

CGlobalCatalogSearch CGlobalCatalogSearch::BindCatalog()
{
    // The bound object is dropped; this call only makes an unreachable catalog throw here, and
    // each Search binds again.
    Bind(u"GC:");
    return CGlobalCatalogSearch(u"GC:");
}

CGlobalCatalogSearch CGlobalCatalogSearch::BindObject(std::u16string_view distinguishedName)
{
    std::u16string path = u"GC://" + EscapePathSlashes(distinguishedName);
    Bind(path);
    return CGlobalCatalogSearch(std::move(path));
}

std::vector<CGlobalCatalogSearch::Row>
CGlobalCatalogSearch::Search(std::u16string_view filter, const std::vector<std::u16string>& attributes,
                             ADS_SCOPEENUM scope, std::size_t maxRows, bool* cut) const
{
    if (cut)
        *cut = false;
    // Binding afresh restarts the bound object's time limit for this search.
    const CComPtrT<IDirectorySearch> bound = Bind(m_path);
    IDirectorySearch& search = *bound.Get();
    ADS_SEARCHPREF_INFO preference{};
    preference.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    preference.vValue.dwType = ADSTYPE_INTEGER;
    preference.vValue.Integer = scope;
    CheckComResult(search.SetSearchPreference(&preference, 1), &search);

    std::u16string filterText(filter);
    // The names are copied because ExecuteSearch takes non-const strings; the pointers stay valid
    // as long as names is not resized.
    std::vector<std::u16string> names(attributes);
    std::vector<LPWSTR> namePointers;
    for (std::u16string& name : names)
        namePointers.push_back(name.data());
    ADS_SEARCH_HANDLE handle = nullptr;
    CheckComResult(search.ExecuteSearch(filterText.data(), namePointers.data(),
                                        static_cast<DWORD>(namePointers.size()), &handle),
                   &search);
    // Declared only after ExecuteSearch succeeded, so the handle is closed on every later exit,
    // including throws.
    struct Closer
    {
        IDirectorySearch& search;
        ADS_SEARCH_HANDLE handle;
        ~Closer() { search.CloseSearchHandle(handle); }
    } closer{search, handle};

    std::vector<Row> rows;
    for (HRESULT result = search.GetFirstRow(handle); result != S_ADS_NOMORE_ROWS;
         result = search.GetNextRow(handle))
    {
        CheckComResult(result, &search);
        // The check runs after a further row is found. With maxRows 2 and three rows, the third
        // row sets cut; with exactly two rows, cut stays false.
        if (rows.size() == maxRows)
        {
            if (cut)
                *cut = true;
            break;
        }
        ReadColumns(search, handle, rows.emplace_back());
    }
    return rows;
}

std::u16string CGlobalCatalogSearch::FirstValue(const Row& row, std::u16string_view attribute)
{
    for (const auto& [name, values] : row)
    {
        if (name.size() != attribute.size() || values.empty())
            continue;
        bool equal = true;
        for (std::size_t i = 0; i < name.size() && equal; ++i)
        {
            // Only ASCII letters are folded, by adding 32 to 'A' through 'Z'.
            const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
            equal = lower(name[i]) == lower(attribute[i]);
        }
        // The first name that matches and has values wins; names without values were skipped
        // above, so a later case variant can still answer.
        if (equal)
            return values.front();
    }
    return {};
}
