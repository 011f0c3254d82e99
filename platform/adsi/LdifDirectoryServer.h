#pragma once
// A directory held in an LDIF file (RFC 2849), for installations without a directory server.
// The file is read, its names normalised and its entries indexed once per change of the file, and
// the result is shared by all connections. The searches of every message (a sender by mail or
// proxy address, objects by name) look their entries up in the indexes instead of matching every
// entry, and match each assertion the indexes answer by the index as well, so a large directory
// costs a message hardly more than a small one and no name is normalised again per search.
// A process that has not read the file yet answers the searches that the indexes can answer from
// the index file beside it (see CLdifIndexFile), reading only the records it finds; the first
// search that the indexes cannot answer reads the whole file.

#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/LdifIndexFile.h"
#include "platform/adsi/ReadOnlyFile.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class CLdifDirectoryServer : public CDirectoryServer
{
public:
    explicit CLdifDirectoryServer(const CDirectorySettings& settings);

    std::vector<CDirectoryEntry> Search(const std::string& base, ADS_SCOPEENUM scope,
                                        const CLdapFilter& filter,
                                        const std::vector<std::string>& attributes) override;
    const CAttributeSchema& Schema() const override;
    const CDirectoryEntry& RootDse() const override;

    struct Content
    {
        std::vector<CDirectoryEntry> entries;
        // Of each entry, its name as normal RDNs (see NormalizeRdns).
        std::vector<std::vector<std::string>> normalizedRdns;
        CAttributeSchema schema;
        CDirectoryEntry rootDse;
        // Of each indexed attribute (lower case): the entries by the comparable form of each of
        // their values (see CLdapFilter::ComparableForm), each list in the file's order.
        std::map<std::string, std::unordered_map<std::string, std::vector<size_t>>> indexes;
    };

    // The directory as its index file describes it; the records are read from the file itself.
    struct IndexedFile
    {
        CReadOnlyFile ldif;
        CLdifIndexFile index;
        CAttributeSchema schema;
    };

private:
    // Nothing when the indexes cannot tell which entries to read.
    std::optional<std::vector<CDirectoryEntry>>
    SearchIndexedFile(const std::vector<std::string>& base, ADS_SCOPEENUM scope, const CLdapFilter& filter,
                      const std::vector<std::string>& attributes) const;
    const Content& WholeContent();

    CDirectorySettings m_settings;
    // One of the two is there from the start; the content is added when a search needs it.
    std::shared_ptr<const IndexedFile> m_indexedFile;
    std::shared_ptr<const Content> m_content;
    std::mutex m_contentLoad;
};
