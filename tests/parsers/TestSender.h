#pragma once
// A sender looked up in a directory of its own: an LDIF file written for the test with one
// person (mail sender@firma.local) holding the given attributes, plus any further entries, read
// through the platform's directory layer exactly as the engine reads the Global Catalog.

#include "common/SenderDirectoryData.h"
#include "tests/directory/TestDirectory.h"

#include <string>
#include <utility>
#include <vector>

using CLdifAttributes = std::vector<std::pair<std::string, std::string>>; // name, UTF-8 value

// One LDIF entry; values are written base64-encoded so that blanks and line breaks survive.
std::string LdifEntry(const std::string& dn, const CLdifAttributes& attributes);

class CTestSender
{
public:
    explicit CTestSender(const CLdifAttributes& attributes, const std::string& furtherEntries = "");

    const CSenderDirectoryData& Data() const { return m_data; }

private:
    CTestDirectory m_root;
    CSenderDirectoryData m_data;
};

// Max Muster of the shared test directory.
class CMaxMuster
{
public:
    CMaxMuster();

    const CSenderDirectoryData& Data() const { return m_data; }

private:
    CTestDirectory m_root;
    CSenderDirectoryData m_data;
};
