#include "platform/registry/RegistryStore.h"

#include "platform/registry/RegistryHiveText.h"
#include "platform/win32/FileIdentity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr const char* kDefaultPlatformRoot = "/var/lib/vyr-platform";
constexpr const char* kMachineHiveName = "machine.reg";
constexpr const char* kUserHiveName = "user.reg";
// Every user may make a folder of their own here, and nobody may take away another's (sticky).
constexpr const char* kUsersFolderName = "users";
constexpr mode_t kUsersFolderMode = 01777;
constexpr mode_t kUserFolderMode = 0700;
constexpr mode_t kRegistryFolderMode = 0755;
// A new machine hive is for everyone to read; a user's settings are the user's own.
constexpr mode_t kNewMachineHiveMode = 0644;
constexpr mode_t kNewUserHiveMode = 0600;
// Hive, lock and temporary files are opened without following a link and without waiting on a
// planted FIFO.
constexpr int kNoFollowFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A file descriptor that closes itself (and with it drops any flock held through it).
class CUniqueFd
{
public:
    explicit CUniqueFd(int fd = -1) : m_fd(fd) {}
    ~CUniqueFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

LONG LastErrno()
{
    return static_cast<LONG>(Win32ErrorFromErrno(errno));
}

// Where a hive lies: the folder (opened) and the file's name in it. A folder that does not exist
// yet leaves folder invalid (an empty hive for a reader).
struct HiveLocation
{
    CUniqueFd folder;
    std::string fileName;
    bool isUserHive = false;
};

// The folder part of a path; "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// Creates the folder (and the missing ones above it) and makes each new entry durable by syncing
// the folder that holds it. mode applies to the last folder only.
LONG MakeFoldersDurably(const std::string& path, mode_t mode)
{
    for (std::size_t at = 1; at <= path.size(); ++at)
    {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), at == path.size() ? mode : kRegistryFolderMode) != 0)
        {
            if (errno == EEXIST)
                continue;
            return LastErrno();
        }
        CUniqueFd parentFolder(open(FolderOf(part).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parentFolder.IsValid() || fsync(parentFolder.Get()) != 0)
            return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// Opens (and, with create, makes) a folder below an open one, never through a link. The new
// folder gets exactly mode (not narrowed by the umask) and is made durable.
LONG OpenSubFolder(int parent, const char* name, bool create, mode_t mode, CUniqueFd& folder)
{
    folder = CUniqueFd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.IsValid() || errno != ENOENT || !create)
        return folder.IsValid() || errno == ENOENT ? static_cast<LONG>(ERROR_SUCCESS) : LastErrno();
    if (mkdirat(parent, name, mode) != 0 && errno != EEXIST)
        return LastErrno();
    folder = CUniqueFd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsValid())
        return LastErrno();
    struct stat status
    {
    };
    if (fstat(folder.Get(), &status) == 0 && status.st_uid == geteuid() && (status.st_mode & 07777) != mode)
        fchmod(folder.Get(), mode);
    return fsync(parent) == 0 ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_CANTWRITE);
}

// A user's folder holds that user's settings only when that user alone can change it.
bool IsOwnPrivateFolder(int folder)
{
    struct stat status
    {
    };
    return fstat(folder, &status) == 0 && status.st_uid == geteuid() && (status.st_mode & 022) == 0;
}

// The folder of the users' folders: where anyone may create a folder, nobody may remove or
// rename another's.
bool IsSafeUsersFolder(int folder)
{
    struct stat status
    {
    };
    return fstat(folder, &status) == 0 && ((status.st_mode & 002) == 0 || (status.st_mode & S_ISVTX) != 0);
}

// A user's folder under another name, for when another account has taken users/<uid> first:
// the first of the user's own private folders named <uid>.<suffix>. Only the user (or root) can
// make a folder that is the user's own, so nobody else can plant one.
CUniqueFd OpenStandInUserFolder(int users, const std::string& uid)
{
    std::vector<std::string> names;
    if (DIR* listing = fdopendir(dup(users)))
    {
        rewinddir(listing);
        while (const dirent* entry = readdir(listing))
            if (std::string_view(entry->d_name).rfind(uid + ".", 0) == 0)
                names.emplace_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        CUniqueFd folder(openat(users, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.IsValid() && IsOwnPrivateFolder(folder.Get()))
            return folder;
    }
    return CUniqueFd();
}

// Makes a stand-in folder under a name nobody can guess ahead, and opens the first one (two
// processes of the user that make one at once agree on which to keep).
LONG MakeStandInUserFolder(int users, const std::string& uid, CUniqueFd& folder)
{
    std::random_device random;
    for (int tries = 0; tries < 16; ++tries)
    {
        char suffix[17] = {};
        std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
        const std::string name = uid + "." + suffix;
        if (mkdirat(users, name.c_str(), kUserFolderMode) != 0)
        {
            if (errno == EEXIST)
                continue;
            return LastErrno();
        }
        if (fsync(users) != 0)
            return ERROR_CANTWRITE;
        folder = OpenStandInUserFolder(users, uid);
        return folder.IsValid() ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    return ERROR_ACCESS_DENIED;
}

// Opens the folder that holds the hive for reading: a missing folder is an empty hive. A user's
// folder must be the user's own; who made the folders above cannot matter then. A folder that
// another account made under the user's name holds nothing of the user's.
LONG OpenExistingHiveFolder(const std::string& registryFolder, HiveLocation& location)
{
    if (!location.isUserHive)
    {
        location.folder = CUniqueFd(open(registryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return location.folder.IsValid() || errno == ENOENT ? static_cast<LONG>(ERROR_SUCCESS) : LastErrno();
    }
    const CUniqueFd users(
        open((registryFolder + "/" + kUsersFolderName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!users.IsValid())
        return errno == ENOENT ? static_cast<LONG>(ERROR_SUCCESS) : LastErrno();
    const std::string uid = std::to_string(geteuid());
    location.folder =
        CUniqueFd(openat(users.Get(), uid.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!location.folder.IsValid() && errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
        return LastErrno();
    if (!location.folder.IsValid() || !IsOwnPrivateFolder(location.folder.Get()))
        location.folder = OpenStandInUserFolder(users.Get(), uid);
    return ERROR_SUCCESS;
}

// Opens the folder that holds the hive; with create, makes the missing folders.
// HKEY_CURRENT_USER lies in users/<uid>/, a folder of that user's own; when another account has
// made a folder of that name, or one that others may change, in a stand-in of the user's own.
LONG OpenHiveLocation(RegistryHive hive, bool create, HiveLocation& location)
{
    const std::string registryFolder = GetRegistryFolder();
    location.isUserHive = hive == RegistryHive::CurrentUser;
    location.fileName = location.isUserHive ? kUserHiveName : kMachineHiveName;
    if (!create)
        return OpenExistingHiveFolder(registryFolder, location);
    LONG result = MakeFoldersDurably(registryFolder, kRegistryFolderMode);
    if (result != ERROR_SUCCESS)
        return result;
    CUniqueFd registry(open(registryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!registry.IsValid())
        return LastErrno();
    // Whoever may make the registry folder's entries makes the users' folder, so that every user
    // can keep settings later.
    CUniqueFd users;
    const bool makeUsers = faccessat(registry.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    result = OpenSubFolder(registry.Get(), kUsersFolderName, makeUsers, kUsersFolderMode, users);
    if (!location.isUserHive)
    {
        location.folder = std::move(registry);
        return ERROR_SUCCESS;
    }
    if (result != ERROR_SUCCESS)
        return result;
    if (!users.IsValid() || !IsSafeUsersFolder(users.Get()))
        return ERROR_ACCESS_DENIED;
    const std::string uid = std::to_string(geteuid());
    CUniqueFd own;
    // Settings kept in a stand-in stay there when the other account's folder goes away.
    result = OpenSubFolder(users.Get(), uid.c_str(), false, kUserFolderMode, own);
    if (result == ERROR_SUCCESS && !own.IsValid())
    {
        own = OpenStandInUserFolder(users.Get(), uid);
        if (!own.IsValid())
            result = OpenSubFolder(users.Get(), uid.c_str(), true, kUserFolderMode, own);
    }
    // ERROR_PATH_NOT_FOUND: a link or a file of another account's in the folder's place.
    if (result != ERROR_SUCCESS && result != ERROR_PATH_NOT_FOUND)
        return result;
    if (!own.IsValid() || !IsOwnPrivateFolder(own.Get()))
    {
        own = OpenStandInUserFolder(users.Get(), uid);
        if (!own.IsValid())
            if (const LONG made = MakeStandInUserFolder(users.Get(), uid, own); made != ERROR_SUCCESS)
                return made;
    }
    location.folder = std::move(own);
    return ERROR_SUCCESS;
}

// The hive file's owner, group and mode, which a rewrite keeps.
struct HiveAttributes
{
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

// Reads the whole hive file (never through a link); ERROR_FILE_NOT_FOUND when it does not
// exist, ERROR_BADDB when it is no regular file. stamp is the file's state taken before reading.
LONG ReadHiveFile(const HiveLocation& location, std::string& text, HiveAttributes* attributes,
                  CFileIdentity& stamp)
{
    CUniqueFd fd(openat(location.folder.Get(), location.fileName.c_str(), O_RDONLY | kNoFollowFlags));
    if (!fd.IsValid())
        return errno == ENOENT  ? static_cast<LONG>(ERROR_FILE_NOT_FOUND)
               : errno == ELOOP ? static_cast<LONG>(ERROR_BADDB)
                                : LastErrno();
    struct stat status
    {
    };
    if (fstat(fd.Get(), &status) != 0)
        return LastErrno();
    if (!S_ISREG(status.st_mode))
        return ERROR_BADDB;
    if (attributes != nullptr)
        *attributes = {status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
    stamp = CFileIdentity::From(status);
    text.clear();
    char chunk[65536];
    for (;;)
    {
        const ssize_t count = read(fd.Get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return LastErrno();
        if (count == 0)
            return ERROR_SUCCESS;
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

LONG WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return LastErrno();
        done += static_cast<std::size_t>(count);
    }
    return ERROR_SUCCESS;
}

// Creates a temporary file of a name nobody else uses, exclusively and never through a link, so
// that a leftover or planted file can neither block the write nor redirect it.
LONG CreateTemporaryFile(const HiveLocation& location, std::string& name, CUniqueFd& fd)
{
    // A write of the registry is rare: the system's source serves each name, rather than a
    // generator whose state every thread of every process would carry in its thread storage.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        name = "." + location.fileName + "." + std::to_string(getpid()) + "." +
               std::to_string(random() % 1000000000) + ".tmp";
        fd = CUniqueFd(
            openat(location.folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollowFlags, 0600));
        if (fd.IsValid())
            return ERROR_SUCCESS;
        if (errno != EEXIST)
            return LastErrno();
    }
    return ERROR_CANTWRITE;
}

// Gives the new file the old one's owner, group and mode. A process that may not give a file
// away (not root) keeps at least the group where it belongs to it.
void KeepAttributes(int fd, const HiveAttributes& attributes)
{
    if (fchown(fd, attributes.owner, attributes.group) != 0)
        static_cast<void>(fchown(fd, static_cast<uid_t>(-1), attributes.group));
    fchmod(fd, attributes.mode);
}

// Replaces the hive file by the text so that a reader sees either the old or the new file whole,
// and the new one survives a crash once this returns.
LONG ReplaceHiveFile(const HiveLocation& location, const std::string& text, const HiveAttributes& attributes)
{
    std::string temporary;
    CUniqueFd fd;
    LONG result = CreateTemporaryFile(location, temporary, fd);
    if (result != ERROR_SUCCESS)
        return result;
    KeepAttributes(fd.Get(), attributes);
    result = WriteAll(fd.Get(), text);
    if (result == ERROR_SUCCESS && fsync(fd.Get()) != 0)
        result = LastErrno();
    fd = CUniqueFd();
    if (result == ERROR_SUCCESS && renameat(location.folder.Get(), temporary.c_str(), location.folder.Get(),
                                            location.fileName.c_str()) != 0)
        result = LastErrno();
    if (result != ERROR_SUCCESS)
    {
        unlinkat(location.folder.Get(), temporary.c_str(), 0);
        return result == static_cast<LONG>(ERROR_DISK_FULL) ? result : static_cast<LONG>(ERROR_CANTWRITE);
    }
    // Until the folder is synced the rename may not survive a crash: the change is not made yet.
    return fsync(location.folder.Get()) == 0 ? static_cast<LONG>(ERROR_SUCCESS)
                                             : static_cast<LONG>(ERROR_CANTWRITE);
}

// Opens the hive's lock file, creating it when missing. Reading is all that flock needs, so a
// lock file that another account created serves every account that may write the hive.
LONG OpenLockFile(const HiveLocation& location, CUniqueFd& lock)
{
    const std::string name = location.fileName + ".lock";
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        lock = CUniqueFd(openat(location.folder.Get(), name.c_str(), O_RDONLY | kNoFollowFlags));
        if (!lock.IsValid() && errno == ENOENT)
            lock = CUniqueFd(openat(location.folder.Get(), name.c_str(),
                                    O_RDONLY | O_CREAT | O_EXCL | kNoFollowFlags, 0644));
        if (lock.IsValid())
            break;
        if (errno != EEXIST)
            return errno == ELOOP ? static_cast<LONG>(ERROR_ACCESS_DENIED) : LastErrno();
    }
    struct stat status
    {
    };
    if (!lock.IsValid() || fstat(lock.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return ERROR_ACCESS_DENIED;
    while (flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return LastErrno();
    return ERROR_SUCCESS;
}

// The parsed hives of this process. One whose file has kept a settled stamp since it was read
// is reused without reading the file again; otherwise the file is read and the parse is reused
// while the file holds the same bytes (comparing bytes cannot be fooled by reused inodes or
// coarse time stamps). A write by this process drops the stamp: the next read looks at the file.
class CParsedHiveCache
{
public:
    std::shared_ptr<const CRegistryNode> FindByStamp(const std::string& path, const CFileIdentity& stamp)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(path);
        if (found == m_entries.end() || !found->second.stamp || !(*found->second.stamp == stamp))
            return nullptr;
        return found->second.root;
    }
    // Whether a stamp is kept for the path: without one no look at the file can find its parse.
    bool HasStamp(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(path);
        return found != m_entries.end() && found->second.stamp.has_value();
    }
    std::shared_ptr<const CRegistryNode> FindByText(const std::string& path, const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(path);
        if (found == m_entries.end() || found->second.text != text)
            return nullptr;
        return found->second.root;
    }
    void Store(const std::string& path, std::string text, std::shared_ptr<const CRegistryNode> root,
               std::optional<CFileIdentity> stamp)
    {
        std::lock_guard lock(m_mutex);
        m_entries[path] = {std::move(text), std::move(root), stamp};
    }

private:
    struct Entry
    {
        std::string text;
        std::shared_ptr<const CRegistryNode> root;
        std::optional<CFileIdentity> stamp; // set only when settled at the time of reading
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

CParsedHiveCache& Cache()
{
    static CParsedHiveCache cache;
    return cache;
}

// The cached hive of path when status, its file's, is still the settled stamp it had when read;
// else null.
std::shared_ptr<const CRegistryNode> FindUnchangedHive(const std::string& path, const struct stat& status)
{
    return S_ISREG(status.st_mode) ? Cache().FindByStamp(path, CFileIdentity::From(status)) : nullptr;
}

std::shared_ptr<const CRegistryNode> FindUnchangedHive(const HiveLocation& location, const std::string& path)
{
    struct stat status
    {
    };
    if (!location.folder.IsValid() || !Cache().HasStamp(path) ||
        fstatat(location.folder.Get(), location.fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    return FindUnchangedHive(path, status);
}

// The machine hive's file has one path (a user's may lie in a stand-in folder), so one look at it
// tells whether the parse in hand still holds: a process that reads settings for every message
// pays one system call for each read.
std::shared_ptr<const CRegistryNode> FindUnchangedMachineHive(const std::string& path)
{
    struct stat status
    {
    };
    return Cache().HasStamp(path) && lstat(path.c_str(), &status) == 0 ? FindUnchangedHive(path, status)
                                                                       : nullptr;
}

// Reads and parses the hive file; a missing file (or folder) is an empty hive.
LONG LoadHive(const HiveLocation& location, const std::string& path,
              std::shared_ptr<const CRegistryNode>& root, HiveAttributes* attributes)
{
    std::string text;
    CFileIdentity stamp;
    const LONG result = location.folder.IsValid() ? ReadHiveFile(location, text, attributes, stamp)
                                                  : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    if (result == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
    {
        root = std::make_shared<const CRegistryNode>();
        return ERROR_SUCCESS;
    }
    if (result != ERROR_SUCCESS)
        return result;
    const std::optional<CFileIdentity> settledStamp =
        stamp.IsSettled() ? std::optional<CFileIdentity>(stamp) : std::nullopt;
    if ((root = Cache().FindByText(path, text)))
    {
        Cache().Store(path, std::move(text), root, settledStamp);
        return ERROR_SUCCESS;
    }
    auto parsed = std::make_shared<CRegistryNode>();
    std::string error;
    if (!CRegistryHiveText::Read(text, *parsed, error))
        return ERROR_BADDB;
    root = parsed;
    Cache().Store(path, std::move(text), root, settledStamp);
    return ERROR_SUCCESS;
}

// A new hive file belongs to the owner of its folder (the account that keeps the settings, not
// whoever wrote first).
LONG NewHiveAttributes(const HiveLocation& location, HiveAttributes& attributes)
{
    struct stat status
    {
    };
    if (fstat(location.folder.Get(), &status) != 0)
        return LastErrno();
    attributes = {status.st_uid, status.st_gid, location.isUserHive ? kNewUserHiveMode : kNewMachineHiveMode};
    return ERROR_SUCCESS;
}

// True when the effective ids may do that to the entry (never through a link).
bool MayAccess(int folder, const char* name, int what)
{
    return faccessat(folder, name, what, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}
} // namespace

std::string GetRegistryFolder()
{
    const char* root = std::getenv("VYR_PLATFORM_ROOT");
    std::string folder = (root != nullptr && *root != '\0') ? root : kDefaultPlatformRoot;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/registry";
}

std::string CRegistryStore::HiveFilePath(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser)
        return GetRegistryFolder() + "/" + kUsersFolderName + "/" + std::to_string(geteuid()) + "/" +
               kUserHiveName;
    return GetRegistryFolder() + "/" + kMachineHiveName;
}

// Every library of ours links its own copy of the registry, and a pipe filter loads three of them:
// each would read and parse the same hive file again. The program lends its reading, parsed hives
// included, to the libraries it loads; the name carries the layout of the parsed form, so a library
// built with another layout keeps reading for itself. The parsed hives and their counts are made
// and freed by the program's code, which stays loaded while any library could hold one.
#define VYR_SHARED_HIVE_READER "VyrReadRegistryHive_" VYR_REGISTRY_NODE_LAYOUT
extern "C" __attribute__((visibility("default"))) LONG
VyrReadRegistryHive(int hive, std::shared_ptr<const CRegistryNode>* root) __asm__(VYR_SHARED_HIVE_READER);

namespace
{
LONG ReadInThisModule(RegistryHive hive, std::shared_ptr<const CRegistryNode>& root);

using SharedHiveReader = LONG (*)(int hive, std::shared_ptr<const CRegistryNode>* root);

bool IsInThisModule(const void* address)
{
    Dl_info found{}, own{};
    return dladdr(address, &found) != 0 &&
           dladdr(reinterpret_cast<const void*>(&IsInThisModule), &own) != 0 &&
           found.dli_fbase == own.dli_fbase;
}

// The program's reader when it offers one and this module is not the program. (Found by its
// address: a library that exports the name too would have its own name bound to the program's.)
SharedHiveReader LentReader()
{
    static const SharedHiveReader reader = []() -> SharedHiveReader
    {
        auto* found = reinterpret_cast<SharedHiveReader>(dlsym(RTLD_DEFAULT, VYR_SHARED_HIVE_READER));
        return found == nullptr || IsInThisModule(reinterpret_cast<const void*>(found)) ? nullptr : found;
    }();
    return reader;
}
} // namespace

LONG VyrReadRegistryHive(int hive, std::shared_ptr<const CRegistryNode>* root)
{
    return ReadInThisModule(static_cast<RegistryHive>(hive), *root);
}

LONG CRegistryStore::Read(RegistryHive hive, std::shared_ptr<const CRegistryNode>& root)
{
    if (const SharedHiveReader reader = LentReader())
        return reader(static_cast<int>(hive), &root);
    return ReadInThisModule(hive, root);
}

namespace
{
LONG ReadInThisModule(RegistryHive hive, std::shared_ptr<const CRegistryNode>& root)
{
    const std::string path = CRegistryStore::HiveFilePath(hive);
    const bool isMachineHive = hive != RegistryHive::CurrentUser;
    if (isMachineHive && (root = FindUnchangedMachineHive(path)))
        return ERROR_SUCCESS;
    HiveLocation location;
    const LONG result = OpenHiveLocation(hive, false, location);
    if (result != ERROR_SUCCESS)
        return result;
    // The machine hive's file was just looked at by its path, which is the same file.
    if (!isMachineHive && (root = FindUnchangedHive(location, path)))
        return ERROR_SUCCESS;
    return LoadHive(location, path, root, nullptr);
}
} // namespace

LONG CRegistryStore::Modify(RegistryHive hive, const Change& change)
{
    HiveLocation location;
    LONG result = OpenHiveLocation(hive, true, location);
    if (result != ERROR_SUCCESS)
        return result;
    if (!location.folder.IsValid())
        return ERROR_ACCESS_DENIED;
    CUniqueFd lock;
    if ((result = OpenLockFile(location, lock)) != ERROR_SUCCESS)
        return result;
    // The rename would replace a hive file that this process may not write: its mode is the
    // right to change the hive, not only the folder's.
    if (MayAccess(location.folder.Get(), location.fileName.c_str(), F_OK) &&
        !MayAccess(location.folder.Get(), location.fileName.c_str(), W_OK))
        return ERROR_ACCESS_DENIED;

    const std::string path = HiveFilePath(hive);
    std::shared_ptr<const CRegistryNode> current;
    HiveAttributes attributes;
    if ((result = NewHiveAttributes(location, attributes)) != ERROR_SUCCESS ||
        (result = LoadHive(location, path, current, &attributes)) != ERROR_SUCCESS)
        return result;
    auto changedRoot = std::make_shared<CRegistryNode>(*current);
    bool changed = false;
    if ((result = change(*changedRoot, changed)) != ERROR_SUCCESS || !changed)
        return result;
    std::string text = CRegistryHiveText::Write(*changedRoot);
    if ((result = ReplaceHiveFile(location, text, attributes)) != ERROR_SUCCESS)
        return result;
    Cache().Store(path, std::move(text), std::move(changedRoot), std::nullopt);
    return ERROR_SUCCESS;
}

LONG CRegistryStore::CheckWriteAccess(RegistryHive hive)
{
    // A write takes the lock (read), creates a temporary file in the hive's folder and renames it
    // over the hive: the folder must be writable and searchable, the lock file (when it exists)
    // readable, and the hive file (when it exists) writable, as the right to change it.
    HiveLocation location;
    const LONG result = OpenHiveLocation(hive, false, location);
    if (result != ERROR_SUCCESS)
        return result;
    if (!location.folder.IsValid())
    {
        // Folders still to be made: the nearest existing folder above must let them be made. A
        // user's folder is made in the users' folder, under the user's name or as a stand-in.
        std::string folder = FolderOf(CRegistryStore::HiveFilePath(hive));
        if (location.isUserHive)
            folder = FolderOf(folder);
        while (access(folder.c_str(), F_OK) != 0 && folder != "/" && folder != ".")
            folder = FolderOf(folder);
        return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0
                   ? static_cast<LONG>(ERROR_SUCCESS)
                   : static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    const int folder = location.folder.Get();
    const std::string lockName = location.fileName + ".lock";
    const bool allowed =
        MayAccess(folder, ".", W_OK | X_OK) &&
        (!MayAccess(folder, location.fileName.c_str(), F_OK) ||
         MayAccess(folder, location.fileName.c_str(), W_OK)) &&
        (!MayAccess(folder, lockName.c_str(), F_OK) || MayAccess(folder, lockName.c_str(), R_OK));
    return allowed ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_ACCESS_DENIED);
}
