#include "platform/win32/CodePage.h"

#include "platform/registry/RegistryStore.h"
#include "platform/win32/AsciiText.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
constexpr UINT kDefaultSystemCodePage = 1252;

UINT Resolve(UINT codePage)
{
    return codePage == CP_ACP ? GetACP() : codePage;
}

// Text between two code pages. Pure ASCII, nearly every text (and every registry name the
// platform uses), is taken as it is, without asking for the system code page: reading that from
// the registry must not need it.
std::string ConvertUnlessAscii(std::string_view text, UINT fromCodePage, UINT toCodePage)
{
    if (IsAscii(text))
        return std::string(text);
    return ConvertFromWide(ConvertToWide(text, Resolve(fromCodePage)), Resolve(toCodePage));
}

// The code page named by a REG_SZ ("1252") or REG_DWORD value; 0 when it names none.
UINT CodePageOfValue(const CRegistryValue& value)
{
    if (value.type == REG_DWORD)
        return value.number;
    if (value.type != REG_SZ || value.text.empty())
        return 0;
    UINT codePage = 0;
    for (char16_t c : value.text)
    {
        if (c < u'0' || c > u'9' || codePage > 100000)
            return 0;
        codePage = codePage * 10 + static_cast<UINT>(c - u'0');
    }
    return codePage;
}

// Whether the code page holds the ASCII characters as their own bytes, both ways. Then ASCII
// text, most of what is converted, needs no converter; a code page that differs there (EBCDIC)
// or cannot be converted at all still goes through one.
bool KeepsAscii(UINT codePage)
{
    if (codePage == CP_UTF8)
        return true;
    thread_local UINT lastCodePage = CP_ACP;
    thread_local bool lastAnswer = false;
    if (codePage == lastCodePage)
        return lastAnswer;
    static std::mutex mutex;
    static std::map<UINT, bool> answers;
    const std::lock_guard lock(mutex);
    auto found = answers.find(codePage);
    if (found == answers.end())
    {
        std::string ascii;
        std::u16string wideAscii;
        for (int c = 0; c < 0x80; ++c)
        {
            ascii += static_cast<char>(c);
            wideAscii += static_cast<char16_t>(c);
        }
        const bool keeps =
            ConvertToWide(ascii, codePage) == wideAscii && ConvertFromWide(wideAscii, codePage) == ascii;
        found = answers.emplace(codePage, keeps).first;
    }
    lastCodePage = codePage;
    lastAnswer = found->second;
    return lastAnswer;
}

// Read straight from the machine hive, below the registry's 8-bit interface, which itself
// converts with the system code page.
UINT ReadSystemCodePage()
{
    std::shared_ptr<const CRegistryNode> root;
    if (CRegistryStore::Read(RegistryHive::LocalMachine, root) != ERROR_SUCCESS)
        return kDefaultSystemCodePage;
    const CRegistryNode* key = root->Find({"SYSTEM", "CurrentControlSet", "Control", "Nls", "CodePage"});
    const CRegistryValue* value = key == nullptr ? nullptr : key->FindValue("ACP");
    const UINT codePage = value == nullptr ? 0 : CodePageOfValue(*value);
    return codePage != 0 && IsCodePageAvailable(codePage) ? codePage : kDefaultSystemCodePage;
}
} // namespace

UINT GetACP()
{
    // Read once per process, as the system reads it at start-up. A value that is missing, not a
    // number or names a code page that cannot be converted keeps the default.
    static const UINT systemCodePage = ReadSystemCodePage();
    return systemCodePage;
}

std::u16string MultiByteToWide(std::string_view text, UINT codePage)
{
    const UINT resolved = Resolve(codePage);
    if (IsAscii(text) && KeepsAscii(resolved))
        return std::u16string(text.begin(), text.end());
    return ConvertToWide(text, resolved);
}

std::string WideToMultiByte(std::u16string_view text, UINT codePage)
{
    const UINT resolved = Resolve(codePage);
    if (IsAscii(text) && KeepsAscii(resolved))
        return std::string(text.begin(), text.end());
    return ConvertFromWide(text, resolved);
}

std::string AnsiToUtf8(std::string_view text)
{
    return ConvertUnlessAscii(text, CP_ACP, CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view text)
{
    return ConvertUnlessAscii(text, CP_UTF8, CP_ACP);
}

std::string CodePagePathToFileSystem(std::string_view path)
{
    if (IsAscii(path) && KeepsAscii(GetACP()))
        return std::string(path);
    return WideToFileSystemPath(MultiByteToWide(path));
}

std::string FileSystemPathToCodePage(std::string_view path)
{
    if (IsAscii(path) && KeepsAscii(GetACP()))
        return std::string(path);
    return WideToMultiByte(FileSystemPathToWide(path));
}

bool SystemCodePageHolds(std::u16string_view text)
{
    return IsAscii(text) || MultiByteToWide(WideToMultiByte(text)) == text;
}

int _mbsicmp(const char* first, const char* second)
{
    // ASCII letters fold alike in every code page and no ASCII byte leads a two-byte character:
    // the code page is asked only from the first byte above 0x7F on.
    const auto* a = reinterpret_cast<const unsigned char*>(first);
    const auto* b = reinterpret_cast<const unsigned char*>(second);
    for (; *a < 0x80 && *b < 0x80; ++a, ++b)
    {
        if (*a == *b)
        {
            if (*a == 0)
                return 0;
            continue;
        }
        const auto left = static_cast<unsigned char>(ToLowerAscii(static_cast<char>(*a)));
        const auto right = static_cast<unsigned char>(ToLowerAscii(static_cast<char>(*b)));
        if (left != right)
            return left < right ? -1 : 1;
        if (left == 0)
            return 0;
    }
    return CompareInCodePage(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), GetACP(),
                             true);
}

int CompareNoCaseInCodePage(const char* first, const char* second, UINT codePage)
{
    return CompareInCodePage(first, second, Resolve(codePage), true);
}

std::string _mbslwr(std::string_view text)
{
    return LowerCaseInCodePage(text, GetACP());
}

int _mbscmp(const char* first, const char* second)
{
    return CompareInCodePage(first, second, GetACP(), false);
}

char* lstrcpynA(char* destination, const char* source, int maxLength)
{
    if (destination == nullptr || maxLength <= 0)
        return destination;
    const std::size_t limit = static_cast<std::size_t>(maxLength) - 1;
    const std::size_t length = source != nullptr ? strnlen(source, limit) : 0;
    if (length > 0)
        std::memcpy(destination, source, length);
    destination[length] = '\0';
    return destination;
}
