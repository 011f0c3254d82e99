// Whether a hive write survives a crash depends on syncing the folders, which no test can see
// from outside. This program puts its own fsync in front of the C library's: it records which
// folders were synced and can make a folder's sync fail as a failing disk would.
#include "platform/registry/Registry.h"
#include "tests/platform_core/PlatformRoot.h"

#include <cerrno>
#include <dlfcn.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace
{
bool g_failFolderSync = false;
std::set<std::pair<dev_t, ino_t>> g_syncedFolders;

std::pair<dev_t, ino_t> IdentityOf(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    stat(path.c_str(), &status);
    return {status.st_dev, status.st_ino};
}
} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat status
    {
    };
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
    {
        g_syncedFolders.insert({status.st_dev, status.st_ino});
        if (g_failFolderSync)
        {
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}

namespace
{
class RegistryDurabilityTest : public PlatformRootTest
{
protected:
    void TearDown() override
    {
        g_failFolderSync = false;
        g_syncedFolders.clear();
        PlatformRootTest::TearDown();
    }
};

TEST_F(RegistryDurabilityTest, FoldersMadeOnFirstUseAreSyncedIntoTheirParents)
{
    setenv("VYR_PLATFORM_ROOT", (Root() / "state").c_str(), 1);
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\VYR"), ERROR_SUCCESS);
    for (const std::filesystem::path& folder : {Root(), Root() / "state", Root() / "state" / "registry"})
        EXPECT_TRUE(g_syncedFolders.count(IdentityOf(folder))) << folder << " not synced";
}

TEST_F(RegistryDurabilityTest, AFailedSyncOfTheFolderFailsTheWrite)
{
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\VYR"), ERROR_SUCCESS);
    g_failFolderSync = true;
    EXPECT_EQ(key.SetDword("Count", 1), static_cast<LONG>(ERROR_CANTWRITE));
}
} // namespace
