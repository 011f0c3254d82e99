/*
 * Tests FormatSystemMessage, which turns Win32 error codes and HRESULTs into their system text,
 * along with Win32ErrorFromErrno and the per-thread last error. Known codes must give their
 * English text ending in "\r\n", and unknown codes an empty string. Texts follow the calling
 * thread's UI language: German set on one thread changes that thread's texts, which come in the
 * system code page and are widened with MultiByteToWide for comparison, while a new thread still
 * gets English. Results depend on the platform settings being defaults, so the code page and
 * starting language are known.
 */
#include "platform/win32/SystemMessage.h"
#include "platform/com/ComBase.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(SystemMessage, KnownCodesHaveTheirTextWithLineBreak)
{
    const struct
    {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
        {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
        {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
        {static_cast<DWORD>(STG_E_INVALIDPOINTER), "Invalid pointer error.\r\n"},
        {static_cast<DWORD>(E_INVALIDARG), "The parameter is incorrect.\r\n"},
        // A Win32 code wrapped as an HRESULT has the code's own text.
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
         "The system cannot find the file specified.\r\n"},
    };
    // Streaming the code in hex names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FormatSystemMessage(c.code)) << std::hex << c.code;
}

TEST(SystemMessage, EveryComResultTheSystemRaisesHasText)
{
    for (HRESULT hr : {E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_FAIL, E_UNEXPECTED, E_OUTOFMEMORY, E_INVALIDARG,
                       CLASS_E_NOAGGREGATION, CLASS_E_CLASSNOTAVAILABLE, REGDB_E_CLASSNOTREG,
                       STG_E_INVALIDPOINTER, STG_E_WRITEFAULT})
    {
        const std::string text = FormatSystemMessage(static_cast<DWORD>(hr));
        // More than two characters means the text holds words besides the closing line break.
        EXPECT_GT(text.size(), 2u) << std::hex << hr;
        EXPECT_TRUE(text.ends_with("\r\n")) << std::hex << hr;
    }
}

// German texts come in the system code page; a thread starts in English and its language is
// its own.
TEST(SystemMessage, TextsFollowTheThreadsUiLanguage)
{
    // The starting language is saved to check later that resetting brings it back.
    const LANGID english = GetThreadUILanguage();
    EXPECT_EQ(LANG_ENGLISH, PRIMARYLANGID(english));
    const struct
    {
        DWORD code;
        const char16_t* german;
    } cases[] = {
        {ERROR_NO_ASSOCIATION,
         u"Für die angegebene Datei ist diesem Vorgang keine Anwendung zugeordnet.\r\n"},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), u"Zugriff verweigert\r\n"},
        {static_cast<DWORD>(E_POINTER), u"Ungültiger Zeiger\r\n"},
        {8250, u"Der Server ist nicht funktionsfähig.\r\n"},
    };
    // Austrian German is German too.
    for (LANGID german : {MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), LANGID{0x0C07}})
    {
        SetThreadUILanguage(german);
        for (const auto& c : cases)
            EXPECT_EQ(std::u16string(c.german), MultiByteToWide(FormatSystemMessage(c.code)))
                << std::hex << c.code;
        std::string inOtherThread;
        // A fresh thread starts in English whatever this thread has set, showing the language is
        // not process-wide.
        std::thread([&] { inOtherThread = FormatSystemMessage(ERROR_ACCESS_DENIED); }).join();
        EXPECT_EQ("Access is denied.\r\n", inOtherThread);
    }
    // Under German an unknown code still gives an empty string rather than some fallback text.
    EXPECT_EQ("", FormatSystemMessage(0x12345678));
    // Setting LANG_NEUTRAL returns the thread to its starting language, which the next check
    // compares against the saved value.
    SetThreadUILanguage(LANG_NEUTRAL);
    EXPECT_EQ(english, GetThreadUILanguage());
    EXPECT_EQ("Access is denied.\r\n", FormatSystemMessage(ERROR_ACCESS_DENIED));
}

TEST(SystemMessage, UnknownCodesHaveNoText)
{
    // These cover an unassigned value, a wrapped Win32 code with no text, a code outside both
    // ranges, and a large plain code.
    for (DWORD code : {DWORD{0x12345678}, DWORD{0x8007FFFF}, DWORD{0xC0000005}, DWORD{99999}})
        EXPECT_EQ("", FormatSystemMessage(code)) << std::hex << code;
}

TEST(SystemMessage, ErrnoMapsToWin32Codes)
{
    const struct
    {
        int error;
        DWORD code;
    } cases[] = {{ENOENT, ERROR_FILE_NOT_FOUND},    {ENOTDIR, ERROR_PATH_NOT_FOUND},
                 {EACCES, ERROR_ACCESS_DENIED},     {EPERM, ERROR_ACCESS_DENIED},
                 {EBADF, ERROR_INVALID_HANDLE},     {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
                 {EEXIST, ERROR_FILE_EXISTS},       {ENOSPC, ERROR_DISK_FULL},
                 {EBUSY, ERROR_SHARING_VIOLATION},  {ETXTBSY, ERROR_SHARING_VIOLATION},
                 {EINVAL, ERROR_INVALID_PARAMETER}, {0, ERROR_SUCCESS}};
    // An errno of 0 maps to ERROR_SUCCESS, and distinct errnos such as EBUSY and ETXTBSY may share
    // one code.
    for (const auto& c : cases)
        EXPECT_EQ(c.code, Win32ErrorFromErrno(c.error)) << c.error;
    // Whatever an unusual errno maps to, it has a text, so an error report never comes out blank.
    EXPECT_NE("", FormatSystemMessage(Win32ErrorFromErrno(EXDEV)));
}

TEST(SystemMessage, LastErrorBelongsToTheThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // Starting from 1 shows the thread really read a value, since ERROR_SUCCESS is expected.
    DWORD seenByOtherThread = 1;
    std::thread other(
        [&]
        {
            seenByOtherThread = GetLastError();
            SetLastError(ERROR_FILE_NOT_FOUND);
        });
    other.join();
    // The new thread starts clear, not with this thread's ERROR_ACCESS_DENIED, and its own setting
    // does not carry back.
    EXPECT_EQ(ERROR_SUCCESS, seenByOtherThread);
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}
