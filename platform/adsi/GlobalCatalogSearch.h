#pragma once
// Searches of the forest's Global Catalog for the interactive tools: the catalog's root is bound
// through "GC:" (its first child), an object below it through "GC://<dn>"; a search returns all
// its rows at once, each as attribute name -> values. Failures are thrown as CComError carrying
// the directory's result code and its description.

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
    explicit CGlobalCatalogSearch(CComPtrT<IDirectorySearch> search) : m_search(std::move(search)) {}

    CComPtrT<IDirectorySearch> m_search;
};

// "LDAP://" or "GC://" paths name objects with '/' written as "\/".
std::u16string EscapePathSlashes(std::u16string_view distinguishedName);
