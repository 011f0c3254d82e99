// The hive files as a machine's accounts meet them: links planted by whoever can write the
// registry folder, a service account that owns its folder while root changes settings too, and
// users who keep their own settings. Ownership cases need root and run their other side in a
// child process as an unprivileged account.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/platform_core/ChildProcess.h"
#include "tests/platform_core/PlatformRoot.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct stat StatusOf(const fs::path& path)
{
    struct stat status
    {
    };
    lstat(path.c_str(), &status);
    return status;
}

LONG SetMachineNumber(std::string_view name, DWORD number)
{
    CRegistryKey key;
    const LONG opened = key.Create(HKEY_LOCAL_MACHINE, "Software\\VYR");
    return opened != ERROR_SUCCESS ? opened : key.SetDword(name, number);
}

// A write straight to the hive file, past the access check that opening a key does.
LONG WriteMachineHive()
{
    return CRegistryStore::Modify(RegistryHive::LocalMachine,
                                  [](CRegistryNode& root, bool& changed)
                                  {
                                      CRegistryValue value;
                                      value.name = "Written";
                                      value.type = REG_DWORD;
                                      root.ProvideChild("Software").SetValue(value);
                                      changed = true;
                                      return static_cast<LONG>(ERROR_SUCCESS);
                                  });
}

class RegistryFileTest : public PlatformRootTest
{
protected:
    fs::path Folder() const { return Root() / "registry"; }

    // A root-only file outside the registry that a planted link points at.
    fs::path MakeSecret()
    {
        const fs::path secret = Root() / "secret";
        std::ofstream(secret) << "secret";
        fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
        return secret;
    }

    // Runs body in a child as the unprivileged account; skips without root.
    void RequireRoot()
    {
        if (geteuid() != 0 || UnprivilegedUser() == nullptr || OtherUser() == nullptr)
            GTEST_SKIP() << "needs root and the accounts nobody and daemon";
        // The test's root must let the other accounts reach the registry inside it.
        fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }

    static void Own(const fs::path& path, const TestAccount* user, mode_t mode)
    {
        ASSERT_EQ(lchown(path.c_str(), user->pw_uid, user->pw_gid), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
};

TEST_F(RegistryFileTest, PlantedLinksAndLeftoversNeitherRedirectNorBlockAWrite)
{
    const fs::path secret = MakeSecret();
    ASSERT_EQ(SetMachineNumber("Before", 1), ERROR_SUCCESS);

    // A link where the temporary file used to be made, and a leftover that cannot be replaced.
    fs::create_symlink(secret, Folder() / "machine.reg.tmp");
    fs::create_directory(Folder() / ".machine.reg.tmp");
    EXPECT_EQ(SetMachineNumber("After", 2), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(secret), "secret");
    EXPECT_EQ(StatusOf(secret).st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(StatusOf(Folder() / "machine.reg").st_mode));

    // A link as the lock: refused, the target untouched.
    fs::remove(Folder() / "machine.reg.lock");
    fs::create_symlink(secret, Folder() / "machine.reg.lock");
    EXPECT_NE(SetMachineNumber("Locked", 3), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(secret), "secret");
    fs::remove(Folder() / "machine.reg.lock");

    // A link as the hive, to a file of hive text: neither read nor replaced.
    const fs::path planted = Root() / "planted.reg";
    std::ofstream(planted) << "VYR-REGISTRY 1\n[Software\\Planted]\nEND\n";
    fs::remove(Folder() / "machine.reg");
    fs::create_symlink(planted, Folder() / "machine.reg");
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Planted"));
    EXPECT_NE(SetMachineNumber("Linked", 4), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(Folder() / "machine.reg"));
    EXPECT_EQ(ReadText(planted), "VYR-REGISTRY 1\n[Software\\Planted]\nEND\n");
}

TEST_F(RegistryFileTest, WritesByRootKeepTheHivesOwnerGroupAndMode)
{
    RequireRoot();
    if (IsSkipped())
        return;
    const TestAccount* service = UnprivilegedUser();
    ASSERT_EQ(SetMachineNumber("First", 1), ERROR_SUCCESS);
    Own(Folder(), service, 0755);
    Own(Folder() / "machine.reg", service, 0640);

    ASSERT_EQ(SetMachineNumber("ByRoot", 2), ERROR_SUCCESS);
    const struct stat hive = StatusOf(Folder() / "machine.reg");
    EXPECT_EQ(hive.st_uid, service->pw_uid);
    EXPECT_EQ(hive.st_gid, service->pw_gid);
    EXPECT_EQ(hive.st_mode & 07777, 0640u);
    EXPECT_EQ(RunInChild([] { return std::to_string(SetMachineNumber("ByService", 3)); }, service), "0");

    // A hive that root makes first in the service's folder is the service's too.
    fs::remove(Folder() / "machine.reg");
    ASSERT_EQ(SetMachineNumber("New", 4), ERROR_SUCCESS);
    EXPECT_EQ(StatusOf(Folder() / "machine.reg").st_uid, service->pw_uid);
}

// Opening a key for writing succeeds exactly when a write then succeeds: a write needs the
// folder (temporary file and rename), a readable lock and a hive file it may write.
TEST_F(RegistryFileTest, AKeyOpensForWritingExactlyWhenWritesSucceed)
{
    RequireRoot();
    if (IsSkipped())
        return;
    const TestAccount* service = UnprivilegedUser();
    const TestAccount* root = RootAccount();
    const struct
    {
        const char* name;
        const TestAccount* folderOwner;
        const TestAccount* hiveOwner;
        const TestAccount* lockOwner;
        mode_t lockMode;
        const char* expected;
    } cases[] = {
        {"lock left by root", service, service, root, 0644, "open=0 write=0"},
        {"folder of root", root, service, service, 0644, "open=5 write=5"},
        {"lock it cannot read", service, service, root, 0600, "open=5 write=5"},
        {"hive of root", service, root, service, 0644, "open=5 write=5"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(SetMachineNumber("Setup", 1), ERROR_SUCCESS);
        Own(Folder(), c.folderOwner, 0755);
        Own(Folder() / "machine.reg", c.hiveOwner, 0644);
        Own(Folder() / "machine.reg.lock", c.lockOwner, c.lockMode);
        const std::string seen = RunInChild(
            []
            {
                CRegistryKey key;
                return "open=" + std::to_string(key.Open(HKEY_LOCAL_MACHINE, "Software", KEY_WRITE)) +
                       " write=" + std::to_string(WriteMachineHive());
            },
            service);
        EXPECT_EQ(seen, c.expected) << c.name;
        Own(Folder(), root, 0755);
    }
}

TEST_F(RegistryFileTest, EachUserKeepsSettingsInAFolderOfTheirOwn)
{
    RequireRoot();
    if (IsSkipped())
        return;
    const TestAccount* user = UnprivilegedUser();
    const TestAccount* other = OtherUser();
    // As installed: root made the registry; users may not touch the machine hive.
    ASSERT_EQ(SetMachineNumber("Installed", 1), ERROR_SUCCESS);

    const std::string seen = RunInChild(
        []
        {
            CRegistryKey key;
            std::string text;
            const LONG created = key.Create(HKEY_CURRENT_USER, "Software\\VYR");
            const LONG set = key.SetString("Color", "blue");
            const LONG read = key.QueryString("Color", text);
            CRegistryKey machine;
            return std::to_string(created) + " " + std::to_string(set) + " " + std::to_string(read) + " " +
                   text +
                   " machine=" + std::to_string(machine.Open(HKEY_LOCAL_MACHINE, "Software", KEY_WRITE));
        },
        user);
    EXPECT_EQ(seen, "0 0 0 blue machine=5");
    const fs::path own = Folder() / "users" / std::to_string(user->pw_uid);
    EXPECT_EQ(StatusOf(own).st_uid, user->pw_uid);
    EXPECT_EQ(StatusOf(own).st_mode & 07777, 0700u);
    EXPECT_EQ(StatusOf(own / "user.reg").st_uid, user->pw_uid);
    EXPECT_EQ(StatusOf(Folder()).st_mode & 07777, 0755u);

    // A folder that another account made under a user's name holds nothing of that user's, and
    // does not cost the user its settings: they go to a stand-in of the user's own, and stay
    // there when the other account's folder is gone.
    const fs::path squatted = Folder() / "users" / std::to_string(other->pw_uid);
    fs::create_directory(squatted);
    Own(squatted, user, 0755);
    std::ofstream(squatted / "user.reg") << "VYR-REGISTRY 1\n[Software\\Planted]\nEND\n";
    const auto useSettings = []
    {
        CRegistryKey planted, key;
        std::string text;
        const LONG opened = planted.Open(HKEY_CURRENT_USER, "Software\\Planted");
        const LONG created = key.Create(HKEY_CURRENT_USER, "Software\\VYR");
        const LONG set =
            key.QueryString("Color", text) == ERROR_SUCCESS ? ERROR_SUCCESS : key.SetString("Color", "red");
        key.QueryString("Color", text);
        return std::to_string(opened) + " " + std::to_string(created) + " " + std::to_string(set) + " " +
               text;
    };
    EXPECT_EQ(RunInChild(useSettings, other), "2 0 0 red");
    fs::remove_all(squatted);
    EXPECT_EQ(RunInChild(useSettings, other), "2 0 0 red");
    EXPECT_FALSE(fs::exists(squatted));
}
} // namespace
