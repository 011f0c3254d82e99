#pragma once
// A platform root of its own for one test, with the directory settings in its registry.

#include <string>

class CTestDirectory
{
public:
    CTestDirectory();
    ~CTestDirectory();
    CTestDirectory(const CTestDirectory&) = delete;
    CTestDirectory& operator=(const CTestDirectory&) = delete;

    const std::string& Folder() const { return m_folder; }
    // Writes the Url value and a time limit of 60 s (and removes all other directory settings).
    void UseUrl(const std::string& url) const;
    void SetString(const char* name, const std::string& value) const;
    void SetDword(const char* name, unsigned int value) const;
    // The test data LDIF file, with its schema.
    void UseTestLdif() const;

private:
    std::string m_folder;
};

std::string DirectoryTestData(const std::string& name);
