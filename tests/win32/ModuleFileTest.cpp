/*
 * Tests that GetModuleFileNameOf names the module holding a given address: the program itself for
 * null or VYR_THIS_MODULE, a separately loaded probe library by its absolute file path, and
 * nothing for an address outside every module. The library tests load the probe with dlopen, fetch
 * its exported ProbeOwnModuleFileName and compare the name it writes into a fixed buffer with the
 * canonical path of the library. DlCloser ties each handle to a unique_ptr, so the library is
 * closed when the test leaves, even through a failed assertion.
 */
#include "platform/win32/ModuleFile.h"
#include "platform/win32/SystemMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
struct DlCloser
{
    void operator()(void* handle) const { dlclose(handle); }
};

std::string ProgramPath()
{
    std::array<char, 4096> buffer{};
    // readlink writes no terminator, so at most size - 1 bytes are read and the string is built
    // from the returned length; on failure (-1) or zero length an empty string comes back, which
    // the test then rejects.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}
} // namespace

TEST(ModuleFile, MainProgramByNullAndByOwnAddress)
{
    const std::string program = ProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program, GetModuleFileNameOf(nullptr));
    EXPECT_EQ(program, GetModuleFileNameOf(VYR_THIS_MODULE));
}

TEST(ModuleFile, SharedLibraryNamesItselfWithAbsolutePath)
{
    // Loading through a relative name shows that the result is made absolute.
    const std::filesystem::path library = VYR_MODULE_PROBE_PATH;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(library.parent_path());
    std::unique_ptr<void, DlCloser> handle(
        dlopen(("./" + library.filename().string()).c_str(), RTLD_NOW | RTLD_LOCAL));
    // The directory is restored before the assertion, so a failed load cannot leave later tests
    // running inside the library's folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(handle) << dlerror();

    using Probe = void (*)(char*, unsigned);
    auto probe = reinterpret_cast<Probe>(dlsym(handle.get(), "ProbeOwnModuleFileName"));
    ASSERT_NE(nullptr, probe);
    // Asked from a current directory where the relative name leads nowhere.
    std::filesystem::current_path("/");
    std::array<char, 4096> name{};
    probe(name.data(), static_cast<unsigned>(name.size()));
    // The directory is restored before checking, so a failed expectation leaves no change behind.
    std::filesystem::current_path(previous);
    EXPECT_EQ(std::filesystem::canonical(library).string(), name.data());
    // Differing from the program's name shows that the address is resolved to the module it lies
    // in, not to the main program.
    EXPECT_NE(GetModuleFileNameOf(nullptr), name.data());
}

TEST(ModuleFile, SharedLibraryLoadedThroughLinkedFolderNamesTheFileItself)
{
    // The loader keeps the absolute name it was given, links and all.
    const std::filesystem::path library = VYR_MODULE_PROBE_PATH;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vyr-module-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path linked = folder / "linked";
    std::filesystem::create_directory_symlink(library.parent_path(), linked);
    std::unique_ptr<void, DlCloser> handle(
        dlopen((linked / library.filename()).c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(handle) << dlerror();

    using Probe = void (*)(char*, unsigned);
    auto probe = reinterpret_cast<Probe>(dlsym(handle.get(), "ProbeOwnModuleFileName"));
    ASSERT_NE(nullptr, probe);
    std::array<char, 4096> name{};
    probe(name.data(), static_cast<unsigned>(name.size()));
    // remove_all does not follow the link, so only the temporary folder and link go, never the
    // library's real folder.
    std::filesystem::remove_all(folder);
    // Matching canonical(library) rather than the linked path means the reported name must have
    // the link resolved.
    EXPECT_EQ(std::filesystem::canonical(library).string(), name.data());
}

TEST(ModuleFile, AddressOutsideEveryModuleGivesEmptyName)
{
    int onTheStack = 0;
    // Clearing the last error first shows that ERROR_MOD_NOT_FOUND comes from this call and not
    // from earlier code.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ("", GetModuleFileNameOf(&onTheStack));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}
