/*
 * Cuts paths at their last backslash or, when there is none, at their last slash, and cuts
 * canonical names at their last unescaped slash. The module folder is the module's file name
 * converted to the code page and cut after its separator. The by-value variants only copy their
 * argument and forward it.
 */
#include "common/Paths.h"

#include "platform/win32/CodePage.h"

namespace
{
// The position of the last backslash, or, when there is none, of the last slash.
std::size_t LastSeparator(const std::string& path)
{
    // A backslash always wins: for "C:\x/y" the cut is at the backslash, so the last element is
    // "x/y".
    const std::size_t backslash = path.rfind('\\');
    return backslash != std::string::npos ? backslash : path.rfind('/');
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}
} // namespace

std::string GetModuleFolder(HMODULE module)
{
    const std::string fileName = FileSystemPathToCodePage(GetModuleFileNameOf(module));
    const std::size_t separator = LastSeparator(fileName);
    if (separator == std::string::npos)
        return {};
    // The separator is kept: "C:\app\x.dll" gives "C:\app\", while GetDirectoryPart would give
    // "C:\app".
    return fileName.substr(0, separator + 1);
}

std::string GetDirectoryPart(const std::string& path)
{
    const std::size_t separator = LastSeparator(path);
    if (separator == std::string::npos)
        return {};
    return path.substr(0, separator);
}

std::string GetDirectoryPartByValue(std::string path)
{
    return GetDirectoryPart(path);
}

std::string GetLastPathElement(const std::string& path)
{
    const std::size_t separator = LastSeparator(path);
    if (separator == std::string::npos)
        return path;
    return path.substr(separator + 1);
}

std::string GetLastPathElementByValue(std::string path)
{
    return GetLastPathElement(path);
}

void StripTrailingSlash(std::string& text)
{
    // Only one separator is removed, so "a\\" becomes "a\".
    if (!text.empty() && IsSeparator(text.back()))
        text.pop_back();
}

void StripTrailingBackslash(std::string& text)
{
    // This removes a trailing "/" as well as a trailing "\".
    StripTrailingSlash(text);
}

void AddTrailingBackslash(std::string& text, char separator)
{
    if (!text.empty() && !IsSeparator(text.back()))
        text += separator;
}

std::string GetCanonicalParent(const std::string& canonicalName)
{
    std::string rest = canonicalName;
    while (!rest.empty())
    {
        const std::size_t slash = rest.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return {};
        // "dom/a\/b/c" gives "dom/a\/b" here, because the character before the last slash is not a
        // backslash.
        if (rest[slash - 1] != '\\')
            return rest.substr(0, slash);
        // An escaped slash belongs to the last name: drop that name's tail and look further left.
        rest.erase(slash - 1);
    }
    return {};
}
