/*
 * Gives a test a private platform root. The constructor makes a temporary folder and points
 * VYR_PLATFORM_ROOT at it; the destructor unsets the variable and deletes the folder. The other
 * methods write values under the directory settings key through the registry layer. Because the
 * variable is process-wide, a second instance would replace it, and the first instance's
 * destructor would then unset it.
 */
#include "tests/directory/TestDirectory.h"

#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::string DirectoryTestData(const std::string& name)
{
    const char* root = std::getenv("VYR_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/directory/" + name;
}

CTestDirectory::CTestDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr-directory-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a platform root");
    m_folder = pattern;
    setenv("VYR_PLATFORM_ROOT", m_folder.c_str(), 1);
}

CTestDirectory::~CTestDirectory()
{
    unsetenv("VYR_PLATFORM_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void CTestDirectory::UseUrl(const std::string& url) const
{
    CRegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write the test registry");
    // The key is emptied before Url is written, so settings from an earlier call, such as a bind
    // method, do not survive.
    key.DeleteTree("");
    key.SetString("Url", url);
    // A lookup's one time limit must hold on a loaded machine; a test of the limit sets its own.
    key.SetDword("TimeoutSeconds", 60);
}

void CTestDirectory::SetString(const char* name, const std::string& value) const
{
    CRegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    key.SetString(name, value);
}

void CTestDirectory::SetDword(const char* name, unsigned int value) const
{
    CRegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    key.SetDword(name, value);
}

void CTestDirectory::UseTestLdif() const
{
    UseUrl("ldif://" + DirectoryTestData("senders.ldif"));
    SetString("SchemaFile", DirectoryTestData("directory.schema"));
}
