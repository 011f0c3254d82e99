#pragma once
// Searches of the forest's Global Catalog for the interactive tools: the catalog's root is bound
// through "GC:" (its first child), an object below it through "GC://<dn>"; a search returns all
// its rows at once, each as attribute name -> values. Failures are thrown as CComError carrying
// the directory's result code and its description. Every search binds its object afresh: the time
// limit of a bound object counts from its bind, and a dialog keeps this for as long as it is open.

#include "platform/adsi/Adsi.h"
#include "platform/com/ComPtrT.h"

#include <map>
#include <string>
#include <vector>

class CGlobalCatalogSearch
{
public:
    // One row: the values of each attribute that the row has, attribute names as the directory
    // wrote them (compare without case).
    using Row = std::map<std::u16string, std::vector<std::u16string>>;

    // The forest's Global Catalog.
    static CGlobalCatalogSearch BindCatalog();
    // The object of the distinguished name in the Global Catalog (a slash needs no escape).
    static CGlobalCatalogSearch BindObject(std::u16string_view distinguishedName);

    // At most maxRows rows in the directory's order; cut tells whether more were there.
    std::vector<Row> Search(std::u16string_view filter, const std::vector<std::u16string>& attributes,
                            ADS_SCOPEENUM scope, std::size_t maxRows = SIZE_MAX, bool* cut = nullptr) const;

    // The first value of the attribute in the row (name without case); empty when missing.
    static std::u16string FirstValue(const Row& row, std::u16string_view attribute);

private:
    explicit CGlobalCatalogSearch(std::u16string path) : m_path(std::move(path)) {}

    // The object of the path ("GC:" names the catalog); throws CComError.
    static CComPtrT<IDirectorySearch> Bind(const std::u16string& path);

    std::u16string m_path;
};

// "LDAP://" or "GC://" paths name objects with '/' written as "\/".
std::u16string EscapePathSlashes(std::u16string_view distinguishedName);
