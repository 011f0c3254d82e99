#pragma once
// The sender's directory values, looked up in the Global Catalog, as a map from placeholder name
// ("%%VORNAME%%") to text of the system code page; and the general directory functions the
// lookup is built on.

#include "platform/adsi/Adsi.h"

class CDirectoryDisplayNames;

#include <map>
#include <string>
#include <vector>

// Orders attribute names without regard to case, as the system code page compares them.
struct CDirectoryNameLess
{
    bool operator()(const std::string& first, const std::string& second) const;
};
using CDirectorySearchResult = std::map<std::string, std::string, CDirectoryNameLess>;

class CSenderDirectoryData
{
public:
    CSenderDirectoryData();
    ~CSenderDirectoryData();

    // Empties the values and gives their memory back; the error text stays.
    void Clear();
    // 1 after a completed search (also when nobody was found), 0 after a failure (the error text
    // then says why). The filter is an LDAP filter whose values the caller has escaped.
    int LookupSenderInDirectory(const std::string& filter);
    bool GetValue(const std::string& placeholder, std::string& value) const;
    // The displayName of a directory object; empty on any failure.
    std::string GetDisplayNameByDN(const std::string& distinguishedName) const;

    const std::string& GetErrorText() const { return m_errorText; }
    // Why the last lookup failed, as the directory said it (which directory, which step, what
    // went wrong); empty after a success or when nothing more is known than the error text.
    const std::string& GetFailureReason() const { return m_failureReason; }

private:
    // A placeholder of the table with its value: the table lives as long as the process, so its
    // names are pointed to, not copied for every message.
    struct TableValue
    {
        const std::string* placeholder;
        std::string value;
    };

    void StoreSearchResult(const CDirectorySearchResult& result, const CDirectoryDisplayNames& displayNames);
    void SetValue(const std::string& placeholder, std::string value);
    static std::string ValueOf(const std::string& attribute, const std::string& text,
                               const CDirectoryDisplayNames& displayNames);
    static std::string DirectoryReason(const std::string& description);
    static std::string DisplayNamesOf(const std::string& distinguishedNames,
                                      const CDirectoryDisplayNames& displayNames);

    // The table's placeholders in the table's order (empty before the first lookup), and the
    // others the lookup fills.
    std::vector<TableValue> m_tableValues;
    std::map<std::string, std::string> m_otherValues;
    std::string m_errorText;
    std::string m_failureReason;
};

// The first row of a search as attribute name -> text (several values separated by TAB). Empty
// when search or filter is missing or nothing is found; a failed search throws CComError.
CDirectorySearchResult QueryFirstEntry(LPWSTR* attributeNames, DWORD count, LPCWSTR filter,
                                       IDirectorySearch* search, ADS_SCOPEENUM scope);

// The object of the domain's naming context ("LDAP://<defaultNamingContext>"); null when that
// last bind fails. Failures of reading the rootDSE throw CComError.
IADs* BindDomainRoot();
