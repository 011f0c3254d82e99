#pragma once
// A bound directory object: IADs for reading its attributes and IDirectorySearch for searching
// below it. The root DSE and the Global Catalog's search root are objects of this class too.

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryServer.h"
#include "platform/com/ComError.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDirectoryObject final : public IADs, public IDirectorySearch, public IComErrorSource
{
public:
    enum class Kind
    {
        Entry,      // an object that must exist ("LDAP://<dn>", "GC://<dn>")
        SearchRoot, // the Global Catalog's root: searches start here
        RootDse,    // "LDAP://rootDSE"
    };

    // A new object with one reference; throws CDirectoryError when an Entry does not exist.
    static CDirectoryObject* Create(std::shared_ptr<CDirectoryServer> server, Kind kind, std::string dn);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT Get(BSTR name, VARIANT* value) override;

    HRESULT SetSearchPreference(ADS_SEARCHPREF_INFO* preferences, DWORD count) override;
    HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attributeNames, DWORD count,
                          ADS_SEARCH_HANDLE* search) override;
    HRESULT GetFirstRow(ADS_SEARCH_HANDLE search) override;
    HRESULT GetNextRow(ADS_SEARCH_HANDLE search) override;
    HRESULT GetNextColumnName(ADS_SEARCH_HANDLE search, LPWSTR* columnName) override;
    HRESULT GetColumn(ADS_SEARCH_HANDLE search, LPWSTR columnName, ADS_SEARCH_COLUMN* column) override;
    HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) override;
    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE search) override;

    HRESULT GetErrorDescription(BSTR* description) override;

private:
    struct Column
    {
        // In the search's requested names or the row's attributes, which outlive the column.
        const std::string* name;
        // In the row; null when the object makes them up (see ValuesOf).
        const CDirectoryEntry::Values* values;
    };

    struct Search
    {
        // The current row's column of that name; null when the row has none.
        const Column* FindColumn(std::u16string_view name) const;

        std::vector<CDirectoryEntry> rows;
        // Each name once; empty: all attributes. Shared with the searches that asked alike.
        std::shared_ptr<const std::vector<std::string>> requested;
        long row = -1;
        std::vector<Column> columns; // of the current row
        size_t nextColumn = 0;
    };

    static std::vector<Column> ColumnsOf(const CDirectoryEntry& entry,
                                         const std::vector<std::string>& requested);

    CDirectoryObject(std::shared_ptr<CDirectoryServer> server, Kind kind, std::string dn);
    ~CDirectoryObject();

    HRESULT Fail(HRESULT result, const std::string& description);
    Search* FindSearch(ADS_SEARCH_HANDLE handle) const;
    HRESULT MoveToRow(Search& search, long row);
    // The object's entry: the rootDSE, or the object's name with the attributes read so far.
    const CDirectoryEntry& Entry();
    // The entry with the attribute read: an object is asked only for the attributes its callers
    // use (a display name, not the whole entry).
    const CDirectoryEntry& EntryWith(const std::string& attribute);
    // The attribute's values, without a copy of the entry's; made holds those the object makes up
    // (its name, the naming context). Null when there are none.
    const CDirectoryEntry::Values* ValuesOf(const CDirectoryEntry& entry, const std::string& attribute,
                                            CDirectoryEntry::Values& made) const;

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<CDirectoryServer> m_server;
    Kind m_kind;
    std::string m_dn;
    std::optional<CDirectoryEntry> m_entry;
    std::vector<std::string> m_readAttributes;
    ADS_SCOPEENUM m_scope = ADS_SCOPE_SUBTREE;
    std::vector<std::unique_ptr<Search>> m_searches;
    std::string m_lastError;
};
