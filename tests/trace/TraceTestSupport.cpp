/*
 * Supports the trace-copy test fixtures with hand-written COM fakes of a CDO message and its
 * attachment collection, a log file read back line by line, a private temporary root for each
 * test, and a ramfs folder that has no extended attributes. CFakeCdoMessage answers its getters
 * from public fields that a test sets. get_Attachments builds a fresh CFakeBodyParts from the
 * attachment names, and that collection hands out a new CFakeBodyPart for each 1-based index.
 * SetUp creates the root and points VYR_PLATFORM_ROOT at it before it opens the log, and TearDown
 * closes the log before it deletes the tree.
 */
#include "TraceTestSupport.h"

#include "engine/TraceCopy.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
class CFakeBodyPart final : public CUnknownImplT<IBodyPart, IID_IBodyPart>
{
public:
    explicit CFakeBodyPart(std::u16string name) : m_name(std::move(name)) {}
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT get_FileName(BSTR* name) override
    {
        *name = SysAllocString(m_name);
        return S_OK;
    }

private:
    ~CFakeBodyPart() override = default;
    std::u16string m_name;
};

class CFakeBodyParts final : public CUnknownImplT<IBodyParts, IID_IBodyParts>
{
public:
    explicit CFakeBodyParts(std::vector<std::u16string> names) : m_names(std::move(names)) {}
    HRESULT get_Count(LONG* count) override
    {
        *count = static_cast<LONG>(m_names.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, IBodyPart** part) override
    {
        // Indices are 1-based. With two names, 1 and 2 are valid and 0 or 3 give E_INVALIDARG,
        // while index 2 reads m_names[1].
        if (index < 1 || index > static_cast<LONG>(m_names.size()))
            return E_INVALIDARG;
        *part = new CFakeBodyPart(m_names[static_cast<std::size_t>(index - 1)]);
        (*part)->AddRef();
        return S_OK;
    }

private:
    ~CFakeBodyParts() override = default;
    std::vector<std::u16string> m_names;
};
} // namespace

CComPtrT<IMessage> CFakeCdoMessage::Create(CFakeCdoMessage** created)
{
    auto* message = new CFakeCdoMessage;
    // The raw pointer lets a test fill the public fields, but it stays usable only while the
    // returned smart pointer keeps the object alive.
    if (created != nullptr)
        *created = message;
    return CComPtrT<IMessage>(message);
}

HRESULT CFakeCdoMessage::Out(const std::u16string& text, BSTR* value)
{
    *value = SysAllocString(text);
    return S_OK;
}

HRESULT CFakeCdoMessage::get_SentOn(DATE* value)
{
    // Clearing sentOn makes the send date fail with E_FAIL, which covers a message that has no
    // date.
    if (!sentOn)
        return E_FAIL;
    *value = *sentOn;
    return S_OK;
}

HRESULT CFakeCdoMessage::get_Attachments(IBodyParts** parts)
{
    // A test stores a failure code here so that the attachment list fails before any collection is
    // built.
    if (FAILED(attachmentsResult))
        return attachmentsResult;
    *parts = new CFakeBodyParts(attachments);
    (*parts)->AddRef();
    return S_OK;
}

CTestLog::CTestLog(std::filesystem::path path) : m_path(std::move(path))
{
    Open(TRUE, nullptr);
}

std::vector<std::string> CTestLog::Lines() const
{
    std::ifstream in(m_path);
    std::vector<std::string> lines;
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

void TraceTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr-trace-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    // The overwrite flag replaces any value that an earlier test left in the environment.
    setenv("VYR_PLATFORM_ROOT", (m_root / "platform").c_str(), 1);
    std::filesystem::create_directories(Folder("html"));
    std::filesystem::create_directories(Folder("eml"));
    // The log lives under m_root, so the remove_all in TearDown deletes it along with the folders.
    m_log.emplace(m_root / "test.log");
}

void TraceTest::TearDown()
{
    // The log is closed first, before its file under m_root is removed.
    m_log.reset();
    unsetenv("VYR_PLATFORM_ROOT");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_root, ignored);
}

void TraceTest::SetTraceValue(const char* name, const std::string& folder)
{
    CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, kTraceKey));
    ASSERT_EQ(ERROR_SUCCESS, key.SetString(name, folder));
}

std::vector<std::string> TraceTest::FilesIn(const std::filesystem::path& folder) const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the sort lets tests compare the lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string TraceTest::ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> TraceTest::Attribute(const std::filesystem::path& path, const std::string& name)
{
    char value[4096];
    // getxattr returns -1 both for a missing attribute and for a value longer than 4096 bytes, and
    // each case yields nullopt.
    const ssize_t size = getxattr(path.c_str(), name.c_str(), value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

std::filesystem::path FolderWithoutAttributes()
{
    // Static initialisation runs this once per process, so every call returns the same folder, or
    // the same empty path if any step failed.
    static const std::filesystem::path folder = []() -> std::filesystem::path
    {
        // The mount stays inside this program's own mount namespace and goes with it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return {};
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-ramfs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return {};
        if (mount("vyr-trace", pattern.c_str(), "ramfs", 0, nullptr) != 0)
        {
            // Removing the empty directory on a failed mount leaves no stray folder in the temp
            // directory.
            rmdir(pattern.c_str());
            return {};
        }
        return pattern;
    }();
    static const bool removedAtExit = []
    {
        if (!folder.empty())
            std::atexit(
                []
                {
                    // MNT_DETACH unmounts even while something is still open there, which lets
                    // rmdir then remove the mount point.
                    umount2(folder.c_str(), MNT_DETACH);
                    rmdir(folder.c_str());
                });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}
