#include "engine/InlineImagesProcessor.h"

#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace
{
// Matches "<", blanks, "img", anything but ">", "src", blanks each followed by a line break,
// and "=". Anchored: the scan tries it at one tag start at a time.
constexpr char16_t kImageTagPattern[] = u"^<\\b*img[^>]*src(\\b\\n)*=";

// No file system takes a path this long; a longer value names no file and is not copied.
constexpr std::size_t kMaxPathLength = 4096;

// The clock whose digits make a colliding content id unique: milliseconds since the library
// was loaded, as the C run-time clock counts from the start of the process.
const std::chrono::steady_clock::time_point kClockStart = std::chrono::steady_clock::now();

bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

char16_t FoldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}

std::u16string Folded(std::u16string text)
{
    for (char16_t& c : text)
        c = FoldCase(c);
    return text;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// The value with its character references resolved, as a browser reads an attribute: the rule's
// replacement table writes umlauts as named references, numeric ones stand for any character.
std::u16string ResolveCharacterReferences(std::u16string_view value)
{
    static constexpr std::pair<std::u16string_view, char16_t> kNamed[] = {
        {u"amp", u'&'},       {u"auml", u'\u00E4'}, {u"ouml", u'\u00F6'}, {u"uuml", u'\u00FC'},
        {u"Auml", u'\u00C4'}, {u"Ouml", u'\u00D6'}, {u"Uuml", u'\u00DC'}, {u"szlig", u'\u00DF'},
    };
    std::u16string resolved;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        // A reference is short: its end is looked for close by, so the scan stays linear.
        const std::size_t nearby =
            value[i] == u'&' ? value.substr(i, 10).find(u';') : std::u16string_view::npos;
        const std::size_t semicolon = nearby == std::u16string_view::npos ? nearby : i + nearby;
        const std::u16string_view name = semicolon == std::u16string_view::npos
                                             ? std::u16string_view()
                                             : value.substr(i + 1, semicolon - i - 1);
        char32_t point = 0;
        bool known = false;
        if (name.size() > 1 && name.size() <= 8 && name.front() == u'#')
        {
            known = true;
            for (const char16_t digit : name.substr(1))
            {
                known = known && digit >= u'0' && digit <= u'9';
                point = point * 10 + (digit - u'0');
            }
            known = known && point > 0 && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        }
        for (const auto& [entity, character] : kNamed)
            if (name == entity)
            {
                known = true;
                point = character;
            }
        if (!known)
        {
            resolved += value[i];
            continue;
        }
        if (point >= 0x10000)
        {
            resolved += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            resolved += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
        else
            resolved += static_cast<char16_t>(point);
        i = semicolon;
    }
    return resolved;
}

// The file name as a content id that a "cid:" URL names as it stands and a Content-ID field
// holds in ASCII: letters, digits, ".", "-" and "_" as they are, every other byte of the name's
// UTF-8 as "=" and two hex digits. The reference in the HTML and the field then match byte for
// byte, and a reader that undoes a URL's percent-encoding (RFC 2392) finds nothing to undo.
std::u16string UrlSafeContentId(std::u16string_view name)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string id;
    for (const char byte : WideToMultiByte(name, CP_UTF8))
    {
        const unsigned char u = static_cast<unsigned char>(byte);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
            u == '-' || u == '_')
        {
            id += static_cast<char16_t>(u);
            continue;
        }
        id += u'=';
        id += kHex[u >> 4];
        id += kHex[u & 0x0F];
    }
    return id;
}

std::u16string ClockDigits()
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kClockStart);
    const std::string digits = std::to_string(elapsed.count());
    return std::u16string(digits.begin(), digits.end());
}

// Finds a needle at or after a position. Successive questions whose positions never go back
// read every character of the text at most once: the answer to the last question stays valid
// for every position up to it.
class CForwardFinder
{
public:
    CForwardFinder(std::u16string_view text, std::u16string_view needle, bool foldCase)
        : m_text(text), m_needle(needle), m_foldCase(foldCase)
    {
    }

    std::size_t Find(std::size_t from)
    {
        if (m_asked && from >= m_from && (m_found == std::u16string_view::npos || from <= m_found))
            return m_found;
        m_asked = true;
        m_from = from;
        m_found = std::u16string_view::npos;
        for (std::size_t at = from; at + m_needle.size() <= m_text.size(); ++at)
            if (MatchesAt(at))
            {
                m_found = at;
                break;
            }
        return m_found;
    }

private:
    bool MatchesAt(std::size_t at) const
    {
        const std::u16string_view candidate = m_text.substr(at, m_needle.size());
        return m_foldCase ? EqualsIgnoringCase(candidate, m_needle) : candidate == m_needle;
    }

    std::u16string_view m_text;
    std::u16string_view m_needle;
    bool m_foldCase;
    bool m_asked = false;
    std::size_t m_from = 0;
    std::size_t m_found = 0;
};

// Characters that no Windows file name holds (besides the separators and the ":" of a drive):
// a name with one of them names no file there, and is not looked for here. "?" and "*" are
// wildcards of the Windows file search; here they are not, so such a name finds nothing.
bool IsPossibleWindowsName(std::string_view name)
{
    return std::none_of(name.begin(), name.end(),
                        [](char c)
                        {
                            return static_cast<unsigned char>(c) < 0x20 ||
                                   std::string_view("<>\"|?*").find(c) != std::string_view::npos;
                        });
}

// The folder and the name are the file system's; names are compared as the characters they
// spell, so that "GRÜN.GIF" finds "Grün.gif" whatever bytes the file system holds for them.
std::optional<std::string> FindEntryIgnoringCase(const std::string& folder, const std::string& name)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return std::nullopt;
    const std::u16string wanted = Folded(FileSystemPathToWide(name));
    std::optional<std::string> found;
    while (const dirent* entry = readdir(directory))
    {
        // Windows never holds two names that differ only in case; of several here, the first in
        // byte order is taken, so the choice does not depend on the directory's order.
        if ((!found || entry->d_name < *found) && Folded(FileSystemPathToWide(entry->d_name)) == wanted)
            found = entry->d_name;
    }
    closedir(directory);
    return found;
}

// The path with every link followed; empty when it cannot be resolved.
std::string RealPath(const std::string& path)
{
    if (path.empty())
        return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// A picture is a file: a value that names a folder (the template folder itself, behind a URL
// without path) is no picture.
bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
} // namespace

// The state of one scan over a text: the source, the output built so far and the finders that
// keep every search of the scan linear.
class CInlineImagesProcessor::CScan
{
public:
    explicit CScan(std::u16string_view text)
        : text(text), tagEnd(text, u">", false), doubleQuote(text, u"\"", false),
          singleQuote(text, u"'", false), blank(text, u" ", false), webScheme(text, u"http://", true),
          fileScheme(text, u":///", false), anyScheme(text, u"://", false)
    {
    }

    // The next "<" that blanks and "img" follow, at or after the position.
    std::size_t NextTagStart() const
    {
        for (std::size_t at = text.find(u'<', position); at != std::u16string_view::npos;
             at = text.find(u'<', at + 1))
        {
            std::size_t name = at + 1;
            while (name < text.size() && (text[name] == u' ' || text[name] == u'\t'))
                ++name;
            if (EqualsIgnoringCase(text.substr(name, 3), u"img"))
                return at;
        }
        return std::u16string_view::npos;
    }

    CForwardFinder& DelimiterFinder(char16_t delimiter)
    {
        return delimiter == u'"' ? doubleQuote : delimiter == u'\'' ? singleQuote : blank;
    }

    // The end of a value that stops at the delimiter's position, without trailing white space.
    // Values that end at one occurrence of a delimiter come one after another, so the last
    // answer for each delimiter is kept and a run of white space is walked once.
    std::size_t TrimmedEnd(char16_t delimiter, std::size_t delimiterAt, std::size_t end)
    {
        CTrimmedEnd& known = m_trimmedEnds[delimiter == u'"' ? 0 : delimiter == u'\'' ? 1 : 2];
        if (delimiterAt != known.delimiterAt)
        {
            while (end > 0 && IsWhiteSpace(text[end - 1]))
                --end;
            known = {delimiterAt, end};
        }
        return known.end;
    }

    std::u16string_view text;
    std::size_t position = 0; // where the search for the next tag goes on
    std::size_t copied = 0;   // the text before this is in the output already
    std::u16string output;
    CForwardFinder tagEnd;
    CForwardFinder doubleQuote;
    CForwardFinder singleQuote;
    CForwardFinder blank;
    CForwardFinder webScheme;
    CForwardFinder fileScheme;
    CForwardFinder anyScheme;

private:
    struct CTrimmedEnd
    {
        std::size_t delimiterAt = std::u16string_view::npos;
        std::size_t end = 0;
    };
    CTrimmedEnd m_trimmedEnds[3];
};

CInlineImagesProcessor::CInlineImagesProcessor() = default;
CInlineImagesProcessor::~CInlineImagesProcessor() = default;

std::u16string CInlineImagesProcessor::ProcessInlineImages(std::string folder, std::u16string html,
                                                           bool insideFolderOnly)
{
    m_insideFolderOnly = insideFolderOnly;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '\\';
    m_baseFolder = MultiByteToWide(folder);
    m_baseFolderOnFileSystem = WideToFileSystemPath(m_baseFolder);

    CRegExpW pattern;
    if (pattern.Compile(kImageTagPattern, false) != REGEXP_OK)
        return html;

    CScan scan(html);
    while (ProcessNextInlineImage(pattern, scan))
    {
    }
    if (scan.copied == 0)
        return html;
    scan.output.append(html, scan.copied);
    return std::move(scan.output);
}

// A tag's match ends at the last "src=" before the first ">" behind it, so every tag that starts
// before that ">" ends at the same "src=" or at none. Each such run is therefore matched once, at
// its first tag, and the scan goes on behind its ">" (or behind a rewritten value that reaches
// further): the later tags of the run would read the same value again, or the "cid:" reference
// that replaced it, which names no file.
bool CInlineImagesProcessor::ProcessNextInlineImage(const CRegExpW& pattern, CScan& scan)
{
    const std::u16string_view text = scan.text;
    const std::size_t tagStart = scan.NextTagStart();
    if (tagStart == std::u16string_view::npos)
        return false;
    std::size_t runEnd = scan.tagEnd.Find(tagStart + 1);
    if (runEnd == std::u16string_view::npos)
        runEnd = text.size();
    scan.position = runEnd;

    CRegExpMatch match;
    if (!pattern.Search(text.substr(tagStart, runEnd - tagStart), 0, match))
        return true;
    const std::size_t valueStart = tagStart + match.end;

    // The rest behind "=", without white space at its start; its first character chooses the
    // delimiter, and the value runs up to the delimiter's next occurrence.
    std::size_t rest = valueStart;
    while (rest < text.size() && IsWhiteSpace(text[rest]))
        ++rest;
    if (text.size() - rest <= 1)
        return true;
    const char16_t delimiter = IsQuote(text[rest]) ? text[rest] : u' ';
    const std::size_t delimiterAt = scan.DelimiterFinder(delimiter).Find(rest + 1);
    if (delimiterAt == std::u16string_view::npos)
        return true;

    // One quote off each end, then white space.
    std::size_t first = rest + (IsQuote(text[rest]) ? 1 : 0);
    std::size_t end = delimiterAt;
    if (end > first && IsQuote(text[end - 1]))
        --end;
    while (first < end && IsWhiteSpace(text[first]))
        ++first;
    if (first >= end)
        return true;
    end = scan.TrimmedEnd(delimiter, delimiterAt, end);
    if (end - first < 3)
        return true;

    // Web images stay; a file URL or any other scheme is cut to the path behind it.
    const std::size_t web = scan.webScheme.Find(first);
    if (web != std::u16string_view::npos && web + 7 <= end)
        return true;
    const std::size_t fileScheme = scan.fileScheme.Find(first);
    const std::size_t anyScheme = scan.anyScheme.Find(first);
    if (fileScheme != std::u16string_view::npos && fileScheme + 4 <= end)
        first = fileScheme + 4;
    else if (anyScheme != std::u16string_view::npos && anyScheme + 3 <= end)
        first = anyScheme + 3;
    if (end - first > kMaxPathLength)
        return true;

    std::u16string value = ResolveCharacterReferences(text.substr(first, end - first));
    for (char16_t& c : value)
        c = c == u'/' ? u'\\' : FoldCase(c);

    // The value is looked for as the characters it spells: a template may name a picture whose
    // name the system code page cannot hold.
    std::u16string windowsPath = value;
    std::string found = FindFileSystemPathIgnoringCase(WideToFileSystemPath(value));
    if (!IsRegularFile(found))
    {
        windowsPath = m_baseFolder + value;
        found = FindFileSystemPathIgnoringCase(WideToFileSystemPath(windowsPath));
        if (!IsRegularFile(found))
            return true;
    }

    if (m_insideFolderOnly && !LiesInsideBaseFolder(found))
        return true;

    const std::u16string contentId = UniqueContentId(UrlSafeContentId(GetPathFileName(windowsPath)));
    m_images.emplace_back(FileSystemPathToWide(found), contentId);
    m_foldedIds.insert(Folded(contentId));

    // The tag up to "=", the reference in double quotes, and the rest behind the delimiter.
    scan.output.append(text.substr(scan.copied, valueStart - scan.copied));
    scan.output += u"\"cid:" + contentId + u"\"";
    scan.copied = delimiterAt + 1;
    scan.position = std::max(runEnd, scan.copied);
    return true;
}

bool CInlineImagesProcessor::LiesInsideBaseFolder(const std::string& path) const
{
    std::string folder = m_baseFolderOnFileSystem;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const std::string resolvedFolder =
        RealPath(folder.empty() ? "." : FindFileSystemPathIgnoringCase(folder));
    const std::string resolvedPath = RealPath(path);
    return !resolvedFolder.empty() && !resolvedPath.empty() &&
           resolvedPath.starts_with(resolvedFolder == "/" ? resolvedFolder : resolvedFolder + "/");
}

std::u16string CInlineImagesProcessor::UniqueContentId(std::u16string contentId) const
{
    // Each rename makes the id longer, so the loop ends.
    while (m_foldedIds.count(Folded(contentId)) != 0)
        contentId = GetPathFileTitle(contentId) + ClockDigits() + u"." + GetPathExtension(contentId);
    return contentId;
}

void CInlineImagesProcessor::GetImages(CInlineImagePairs& images) const
{
    images.insert(images.end(), m_images.begin(), m_images.end());
}

std::u16string GetPathFileName(std::u16string path)
{
    std::size_t separator = path.rfind(u'\\');
    if (separator == std::u16string::npos)
        separator = path.rfind(u'/');
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

std::u16string GetPathFileTitle(std::u16string path)
{
    std::u16string name = GetPathFileName(std::move(path));
    const std::size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string GetPathExtension(std::u16string path)
{
    const std::size_t dot = path.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
}

std::string FindFileSystemPathIgnoringCase(const std::string& path)
{
    if (path.empty())
        return {};
    const bool absolute = path.front() == '/' || path.front() == '\\';
    std::string resolved = absolute ? "/" : "";
    std::size_t start = 0;
    while (start < path.size())
    {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        if (!IsPossibleWindowsName(name))
            return {};

        const std::string prefix = resolved.empty() || resolved.back() == '/' ? resolved : resolved + "/";
        struct stat status;
        if (stat((prefix + name).c_str(), &status) == 0)
        {
            resolved = prefix + name;
            continue;
        }
        if (errno != ENOENT)
            return {};
        const std::optional<std::string> entry = FindEntryIgnoringCase(prefix.empty() ? "." : prefix, name);
        if (!entry)
            return {};
        resolved = prefix + *entry;
    }
    return resolved;
}

std::string FindPathIgnoringCase(const std::string& path)
{
    return FileSystemPathToCodePage(FindFileSystemPathIgnoringCase(CodePagePathToFileSystem(path)));
}

bool FileExists(const std::string& path)
{
    return !FindPathIgnoringCase(path).empty();
}
