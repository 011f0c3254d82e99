/*
 * Tests the file-backed registry, where CRegistryKey opens and writes keys in hives kept as text
 * files and CRegistryStore hands out the parsed tree of a hive. The tests cover sharing that tree
 * with a library loaded by dlopen and round-tripping every value type and the file's own syntax
 * characters. They also cover error codes for missing keys, wrong types, read-only handles and
 * deleted keys, as well as tree deletion and the HKEY_CLASSES_ROOT mapping. Hand-edited and
 * damaged hive files, two processes writing at once, and re-reading a file another process changed
 * are tested too. Helpers read a hive file raw, read and write one Software\Cached value, and
 * rewrite a file in place keeping its modification time.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/platform_core/ChildProcess.h"
#include "tests/platform_core/PlatformRoot.h"

#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using RegistryTest = PlatformRootTest;

// Reads the whole file in binary mode, so tests compare exactly the bytes written, with no newline
// translation.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every library of ours links its own copy of the registry: the program lends the libraries it loads
// its parsed hive instead of each parsing the file again, and what either writes the other reads.
TEST_F(RegistryTest, LoadedLibrariesShareTheProgramsParsedHive)
{
    {
        CRegistryKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\Test", KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("Count", 1), ERROR_SUCCESS);
    }
    void* library = dlopen(VYR_TEST_REGISTRY_READER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto parsedMachineHive = reinterpret_cast<const void* (*)()>(dlsym(library, "ParsedMachineHive"));
    const auto readCount = reinterpret_cast<DWORD (*)()>(dlsym(library, "ReadCount"));
    const auto writeCount = reinterpret_cast<LONG (*)(DWORD)>(dlsym(library, "WriteCount"));
    ASSERT_TRUE(parsedMachineHive && readCount && writeCount);

    std::shared_ptr<const CRegistryNode> root;
    ASSERT_EQ(CRegistryStore::Read(RegistryHive::LocalMachine, root), ERROR_SUCCESS);
    // Equal pointers show the library returned the very tree this program parsed, not a copy it
    // parsed again.
    EXPECT_EQ(root.get(), parsedMachineHive());
    EXPECT_EQ(readCount(), 1u);
    {
        // The program writes 2 and the library must read it; then the library writes 3 and a fresh
        // key here must read that.
        CRegistryKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\Test", KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("Count", 2), ERROR_SUCCESS);
    }
    EXPECT_EQ(readCount(), 2u);
    ASSERT_EQ(writeCount(3), ERROR_SUCCESS);
    EXPECT_EQ(readCount(), 3u);
    CRegistryKey key;
    DWORD count = 0;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\Test"), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryDword("Count", count), ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
    root.reset();
    dlclose(library);
}

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveTheHiveFile)
{
    {
        CRegistryKey key;
        bool created = false;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\Test", KEY_ALL_ACCESS, &created),
                  ERROR_SUCCESS);
        EXPECT_TRUE(created);
        // An empty name writes the key's default value; quotes and backslashes are characters the
        // hive file itself uses, so they must be escaped and come back intact.
        EXPECT_EQ(key.SetString("", "default \"quoted\" \\ back"), ERROR_SUCCESS);
        EXPECT_EQ(key.SetString("Folder", "C:\\Trace\xE4\n", REG_EXPAND_SZ), ERROR_SUCCESS); // 0xE4: a-umlaut
        EXPECT_EQ(key.SetDword("Count", 0xB7C8), ERROR_SUCCESS);
        // A leading zero byte shows that binary data is not cut short at a NUL.
        EXPECT_EQ(key.SetBinary("Bytes", {0x00, 0xFF, 0x10}), ERROR_SUCCESS);
        // The empty middle entry must come back, so an empty string does not end the list.
        EXPECT_EQ(key.SetMultiString("List", {"one", "", "three"}), ERROR_SUCCESS);
    }
    // A fresh key reads what another process would see: the file on disk.
    CRegistryKey key;
    // The path is given in other letter case: key names match without regard to case, as do the
    // value names read below.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\vyragents\\TEST"), ERROR_SUCCESS);
    std::string text;
    DWORD type = 0;
    EXPECT_EQ(key.QueryString("", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "default \"quoted\" \\ back");
    EXPECT_EQ(key.QueryString("FOLDER", text, &type), ERROR_SUCCESS);
    EXPECT_EQ(text, "C:\\Trace\xE4\n");
    EXPECT_EQ(type, REG_EXPAND_SZ);
    std::u16string wide;
    EXPECT_EQ(key.QueryWideString("Folder", wide), ERROR_SUCCESS);
    // The same value read as UTF-16: the single byte 0xE4 comes back as the one character U+00E4.
    EXPECT_EQ(wide, u"C:\\Trace\u00E4\n");
    DWORD number = 0;
    EXPECT_EQ(key.QueryDword("count", number), ERROR_SUCCESS);
    EXPECT_EQ(number, 0xB7C8u);
    std::vector<BYTE> bytes;
    EXPECT_EQ(key.QueryBinary("Bytes", bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, (std::vector<BYTE>{0x00, 0xFF, 0x10}));
    std::vector<std::string> list;
    EXPECT_EQ(key.QueryMultiString("List", list), ERROR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::string>{"one", "", "three"}));

    std::vector<std::string> names;
    EXPECT_EQ(key.EnumValues(names), ERROR_SUCCESS);
    // Values are listed in the order first set, not sorted, and in the case they were written in,
    // even though Folder and Count were read above as FOLDER and count.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Folder", "Count", "Bytes", "List"}));
    // The hive is text a person can read.
    EXPECT_NE(ReadFile(MachineHive()).find("\"Count\"=dword:0000b7c8"), std::string::npos);
}

// Names and texts that the hive file's own syntax uses must come back unchanged.
TEST_F(RegistryTest, NamesAndTextsWithTheFilesOwnCharactersRoundTrip)
{
    // Each name carries something the hive file uses as syntax: brackets around key names, = and
    // quotes in value lines, a line break, the END line and a leading semicolon.
    const std::vector<std::string> names = {
        "100% [done]", "a]", "=\"@\"=", "line\nbreak\ttab", "END", "; not a comment"};
    {
        CRegistryKey key;
        for (const std::string& name : names)
        {
            ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\" + name), ERROR_SUCCESS) << name;
            // The same string serves as key name and value name, and its text adds a backslash, a
            // quote and a percent sign.
            ASSERT_EQ(key.SetString(name, name + "\\\"%"), ERROR_SUCCESS);
        }
    }
    for (const std::string& name : names)
    {
        CRegistryKey key;
        std::string text;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\" + name), ERROR_SUCCESS) << name;
        EXPECT_EQ(key.QueryString(name, text), ERROR_SUCCESS);
        EXPECT_EQ(text, name + "\\\"%");
    }
}

TEST_F(RegistryTest, MissingKeysValuesAndWrongTypesAreReported)
{
    CRegistryKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.IsOpen());
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Present"), ERROR_SUCCESS);
    std::string text;
    DWORD number = 0;
    EXPECT_EQ(key.QueryString("Missing", text), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(key.SetDword("Number", 1), ERROR_SUCCESS);
    // Reading a DWORD as a string, or text as a DWORD, is a type mismatch reported as
    // ERROR_BAD_FORMAT; "1" is not converted to 1.
    EXPECT_EQ(key.QueryString("Number", text), ERROR_BAD_FORMAT);
    ASSERT_EQ(key.SetString("Text", "1"), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryDword("Text", number), ERROR_BAD_FORMAT);
    // SetString takes only string types; asking for REG_DWORD gives ERROR_INVALID_PARAMETER.
    EXPECT_EQ(key.SetString("Text", "x", REG_DWORD), ERROR_INVALID_PARAMETER);

    CRegistryKey readOnly;
    ASSERT_EQ(readOnly.Open(HKEY_LOCAL_MACHINE, "Software\\Present", KEY_READ), ERROR_SUCCESS);
    // A handle opened with KEY_READ cannot write, though the key exists and another handle wrote
    // to it.
    EXPECT_EQ(readOnly.SetDword("Number", 2), ERROR_ACCESS_DENIED);

    // A key deleted behind an open handle.
    CRegistryKey software;
    ASSERT_EQ(software.Open(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(software.DeleteTree("Present"), ERROR_SUCCESS);
    // Once DeleteTree ran through another handle, both reads and writes through this one return
    // ERROR_KEY_DELETED.
    EXPECT_EQ(key.QueryDword("Number", number), ERROR_KEY_DELETED);
    EXPECT_EQ(key.SetDword("Number", 3), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, SubKeysAreListedDeletedAndDeletedAsTrees)
{
    CRegistryKey root;
    ASSERT_EQ(root.Create(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
    CRegistryKey child;
    // Create relative to an open handle; the two-part path makes beta and its child Leaf in one
    // call.
    ASSERT_EQ(child.Create(root, "beta\\Leaf"), ERROR_SUCCESS);
    ASSERT_EQ(child.Create(root, "Alpha"), ERROR_SUCCESS);
    ASSERT_EQ(child.SetString("Value", "v"), ERROR_SUCCESS);
    bool created = true;
    // ALPHA names the existing Alpha, so created is set to false; starting it at true shows the
    // call really set it.
    ASSERT_EQ(child.Create(root, "ALPHA", KEY_ALL_ACCESS, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);

    std::vector<std::string> names;
    ASSERT_EQ(root.EnumSubKeys(names), ERROR_SUCCESS);
    // Subkeys come back sorted by name rather than in creation order, and Alpha keeps the case it
    // was first created with.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta"}));

    EXPECT_EQ(root.DeleteSubKey("beta"), ERROR_ACCESS_DENIED); // it has a subkey
    EXPECT_EQ(root.DeleteSubKey("beta\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(root.DeleteSubKey("beta"), ERROR_SUCCESS);
    EXPECT_EQ(root.DeleteSubKey("beta"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root.DeleteValue("Missing"), ERROR_FILE_NOT_FOUND);

    // A value on the key itself, so the empty checks below show that DeleteTree("") removes values
    // as well as subkeys.
    ASSERT_EQ(root.SetDword("Kept?", 1), ERROR_SUCCESS);
    EXPECT_EQ(root.DeleteTree(""), ERROR_SUCCESS); // everything below, the key stays
    // names is reused: the enumeration must replace the earlier Alpha and beta, not append to
    // them.
    EXPECT_EQ(root.EnumSubKeys(names), ERROR_SUCCESS);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(root.EnumValues(names), ERROR_SUCCESS);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Tree"));
}

TEST_F(RegistryTest, ClassesRootIsTheMachinesSoftwareClassesAndUsersHaveTheirOwnHive)
{
    CRegistryKey classes;
    ASSERT_EQ(
        classes.Create(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32"),
        ERROR_SUCCESS);
    ASSERT_EQ(classes.SetString("", "/opt/cdo.so"), ERROR_SUCCESS);
    CRegistryKey machine;
    // The same key opened through HKEY_LOCAL_MACHINE\Software\Classes gives what was written
    // through HKEY_CLASSES_ROOT.
    ASSERT_EQ(
        machine.Open(HKEY_LOCAL_MACHINE,
                     "Software\\Classes\\CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32"),
        ERROR_SUCCESS);
    std::string path;
    EXPECT_EQ(machine.QueryString("", path), ERROR_SUCCESS);
    EXPECT_EQ(path, "/opt/cdo.so");

    CRegistryKey user;
    ASSERT_EQ(user.Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Settings"),
              ERROR_SUCCESS);
    ASSERT_EQ(user.SetString("Anchor Color", "0,0,255"), ERROR_SUCCESS);
    // A key made under HKEY_CURRENT_USER does not show up in the machine hive.
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft"));
}

// A relative root (say VYR_PLATFORM_ROOT=state) lies below the working folder and is created there.
TEST_F(RegistryTest, ARelativePlatformRootIsCreatedBelowTheWorkingFolder)
{
    // The working folder moves to the test root so the relative root lands there. It is put back
    // before any check, so a failing assertion cannot leave the process in that folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Root());
    setenv("VYR_PLATFORM_ROOT", "state", 1);
    CRegistryKey key;
    const LONG created = key.Create(HKEY_LOCAL_MACHINE, "Software\\Relative");
    std::filesystem::current_path(previous);
    EXPECT_EQ(created, ERROR_SUCCESS);
    // The machine hive lies at registry/machine.reg below the platform root, here Root()/state.
    EXPECT_TRUE(std::filesystem::exists(Root() / "state" / "registry" / "machine.reg"));
}

// A hive file edited by hand may list a key more than once, out of the tree's order and in
// another letter case: every line of one key still lands in that one key.
TEST_F(RegistryTest, KeyLinesOutOfOrderAndInOtherCaseMeetInOneKey)
{
    // Written before any key is opened, so the first lookup parses this text: a version line, key
    // lines in brackets, value lines and the closing END.
    std::filesystem::create_directories(MachineHive().parent_path());
    std::ofstream(MachineHive(), std::ios::binary) << "VYR-REGISTRY 1\n"
                                                      "[Software\\Hand\\Deep]\n"
                                                      "\"One\"=dword:00000001\n"
                                                      "[Software\\hand\\Other]\n"
                                                      "\"Two\"=dword:00000002\n"
                                                      "[SOFTWARE\\Hand\\deep]\n"
                                                      "\"Three\"=sz:\"plain\"\n"
                                                      "[Software\\Hand]\n"
                                                      "\"Four\"=sz:\"with \\\"quotes\\\"\"\n"
                                                      "END\n";
    CRegistryKey hand;
    ASSERT_EQ(hand.Open(HKEY_LOCAL_MACHINE, "Software\\Hand"), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(hand.EnumSubKeys(names), ERROR_SUCCESS);
    // Deep and deep fold into one key, and hand\Other lands below the same Hand, even though
    // Hand's own line comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Other"}));
    std::string text;
    EXPECT_EQ(hand.QueryString("Four", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "with \"quotes\"");
    CRegistryKey deep;
    ASSERT_EQ(deep.Open(hand, "Deep"), ERROR_SUCCESS);
    DWORD number = 0;
    EXPECT_EQ(deep.QueryDword("One", number), ERROR_SUCCESS);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(deep.QueryString("Three", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "plain");
    CRegistryKey other;
    ASSERT_EQ(other.Open(hand, "Other"), ERROR_SUCCESS);
    EXPECT_EQ(other.QueryDword("Two", number), ERROR_SUCCESS);
    EXPECT_EQ(number, 2u);
}

TEST_F(RegistryTest, DamagedHiveIsAnErrorAndIsNeverOverwritten)
{
    const std::vector<std::string> damaged = {
        "",                                                       // empty: not even the first line
        "VYR-REGISTRY 1\n[Software]\n\"Count\"=dword:1\n",        // cut short before its end line
        "VYR-REGISTRY 1\n[Software]\n\"Count\"=dword:xyz\nEND\n", // a value that does not parse
        "VYR-REGISTRY 1\n\"Orphan\"=sz:\"x\"\nEND\n",             // a value outside any key
        "VYR-REGISTRY 1\n[Software\\\\Twice]\nEND\n",             // an empty key name
        "VYR-REGISTRY 1\n[Software]\n\"Text\"=sz:\"open\nEND\n",  // an unterminated text
        std::string("\x7F"
                    "ELF\0\0\0",
                    7), // not a hive at all
    };
    for (const std::string& text : damaged)
    {
        SCOPED_TRACE(testing::PrintToString(text));
        std::filesystem::create_directories(MachineHive().parent_path());
        // trunc makes the file exactly this text, so the first case leaves it at zero bytes.
        std::ofstream(MachineHive(), std::ios::binary | std::ios::trunc) << text;
        CRegistryKey key;
        EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software"), ERROR_BADDB);
        // Create fails the same way instead of starting a fresh hive over the damaged one.
        EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\New"), ERROR_BADDB);
        // HKEY_CLASSES_ROOT lies in the machine hive, so even its root is reported missing.
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, ""));
        // The file still holds exactly the bytes written: nothing repaired or rewrote it.
        EXPECT_EQ(ReadFile(MachineHive()), text);
    }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWritesPerProcess = 150;
    auto writeValues = [](const char* prefix)
    {
        for (int i = 0; i < kWritesPerProcess; ++i)
        {
            CRegistryKey key;
            if (key.Create(HKEY_LOCAL_MACHINE, "Software\\Shared") != ERROR_SUCCESS ||
                key.SetDword(prefix + std::to_string(i), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                return false;
        }
        return true;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child writes child0 to child149 and reports only through its exit code; _exit ends it at
    // once, without returning into the test framework or running atexit handlers.
    if (child == 0)
        _exit(writeValues("child") ? 0 : 1);
    // Meanwhile the parent writes, racing the child on the one hive file.
    const bool parentWrote = writeValues("parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parentWrote);

    CRegistryKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Shared"), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(key.EnumValues(names), ERROR_SUCCESS);
    // 300 names: every write of both processes is present, so neither process's save replaced the
    // other's.
    EXPECT_EQ(names.size(), 2u * kWritesPerProcess);
    for (const char* prefix : {"child", "parent"})
    {
        DWORD number = 0;
        EXPECT_EQ(key.QueryDword(std::string(prefix) + std::to_string(kWritesPerProcess - 1), number),
                  ERROR_SUCCESS);
        EXPECT_EQ(number, static_cast<DWORD>(kWritesPerProcess - 1));
    }
}
// What a fresh key reads from Software\Cached in the hive; the error code when it cannot.
std::string ReadCachedValue(RegistryHive hive)
{
    CRegistryKey key;
    std::string text;
    const LONG result = key.Open(hive, "Software\\Cached");
    // The code goes into the text, so a mismatch shows it; the last test expects
    // ERROR_FILE_NOT_FOUND here.
    if (result != ERROR_SUCCESS)
        return "open failed: " + std::to_string(result);
    const LONG queried = key.QueryString("Value", text);
    return queried == ERROR_SUCCESS ? text : "query failed: " + std::to_string(queried);
}

bool WriteCachedValue(RegistryHive hive, const std::string& text)
{
    CRegistryKey key;
    return key.Create(hive, "Software\\Cached") == ERROR_SUCCESS &&
           key.SetString("Value", text) == ERROR_SUCCESS;
}

// Rewrites the hive file in place (same inode, same size when the text keeps its length), as an
// editor or another tool would, and puts its modification time back.
void RewriteInPlace(const std::filesystem::path& hive, const std::string& from, const std::string& to)
{
    struct stat before
    {
    };
    ASSERT_EQ(stat(hive.c_str(), &before), 0);
    std::string text = ReadFile(hive);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // The file is not truncated, so callers keep from and to the same length; a shorter text would
    // leave old bytes at its end.
    text.replace(at, from.size(), to);
    {
        std::fstream file(hive, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // utimensat takes the access time first, then the modification time; putting st_mtim back
    // leaves only the content changed.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
}

// Every read gives what a fresh read of the file gives, however the file changed: another
// process writing through the store (a new file renamed in place) or rewriting the file itself,
// the same size and within the same second as the read before.
TEST_F(RegistryTest, ChangesByAnotherProcessAreSeenOnTheNextRead)
{
    // The user hive sits below registry/users, in a folder named by the effective user id.
    const std::filesystem::path userHive =
        Root() / "registry" / "users" / std::to_string(geteuid()) / "user.reg";
    const struct
    {
        RegistryHive hive;
        std::filesystem::path file;
    } hives[] = {{HKEY_LOCAL_MACHINE, MachineHive()}, {HKEY_CURRENT_USER, userHive}};
    for (const auto& [hive, file] : hives)
    {
        SCOPED_TRACE(file.filename().string());
        ASSERT_TRUE(WriteCachedValue(hive, "first"));
        EXPECT_EQ(ReadCachedValue(hive), "first");
        const std::uintmax_t size = std::filesystem::file_size(file);
        // The lambda gives an empty string on success, and any other text is compared and shown as
        // the failure.
        EXPECT_EQ(RunInChild([&] { return WriteCachedValue(hive, "other") ? "" : "write failed"; }), "");
        // "first" and "other" have five letters each, so the child's write keeps the file size;
        // only the content shows the change.
        EXPECT_EQ(std::filesystem::file_size(file), size);
        EXPECT_EQ(ReadCachedValue(hive), "other");
        // Same length, same inode and the restored modification time, so only the bytes differ
        // from the child's version.
        RewriteInPlace(file, "other", "third");
        EXPECT_EQ(ReadCachedValue(hive), "third");
        // A write by this process is seen at once, and so is the next one by another.
        ASSERT_TRUE(WriteCachedValue(hive, "again"));
        EXPECT_EQ(ReadCachedValue(hive), "again");
        EXPECT_EQ(RunInChild([&] { return WriteCachedValue(hive, "fifth") ? "" : "write failed"; }), "");
        EXPECT_EQ(ReadCachedValue(hive), "fifth");
    }
}

// A hive file that has not changed for a while is not read again on every lookup; a change to it
// must still show, even one that keeps its inode, size and modification time.
TEST_F(RegistryTest, ChangesToALongUnchangedHiveAreSeenOnTheNextRead)
{
    ASSERT_TRUE(WriteCachedValue(HKEY_LOCAL_MACHINE, "first"));
    // The file then stays unchanged for a little over three seconds before the reads below.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(ReadCachedValue(HKEY_LOCAL_MACHINE), "first");
    EXPECT_EQ(ReadCachedValue(HKEY_LOCAL_MACHINE), "first");

    // Rewritten keeping inode, size and modification time; only the content tells that it changed.
    RewriteInPlace(MachineHive(), "first", "other");
    EXPECT_EQ(ReadCachedValue(HKEY_LOCAL_MACHINE), "other");
    EXPECT_EQ(RunInChild([] { return WriteCachedValue(HKEY_LOCAL_MACHINE, "third") ? "" : "write failed"; }),
              "");
    EXPECT_EQ(ReadCachedValue(HKEY_LOCAL_MACHINE), "third");
    // A removed hive is an empty one again.
    std::filesystem::remove(MachineHive());
    // With the file gone the hive reads as empty, so Open reports ERROR_FILE_NOT_FOUND, not
    // ERROR_BADDB as for a damaged file.
    EXPECT_EQ(ReadCachedValue(HKEY_LOCAL_MACHINE), "open failed: " + std::to_string(ERROR_FILE_NOT_FOUND));
}
} // namespace
