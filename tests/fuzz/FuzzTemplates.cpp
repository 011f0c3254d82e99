// The template parsers under any template and any values (attachment names and replacement
// entries; the directory's values enter the text through the same code). Properties: no input
// breaks them; a parser without values gives every template back unchanged; a template repeated
// to a quarter megabyte is filled in time linear in its size, so libFuzzer's time limit catches
// a quadratic path (a megabyte would reach the limit under the sanitizers on a busy machine).

#include "common/MessageAttachments.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#include "common/Replacements.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace
{
enum Flags : uint8_t
{
    kHtml = 1,
    kUmlauts = 2,
    kSuppressEmptyLines = 4,
    kHtmlBreaks = 8,
    kLarge = 16,
};

constexpr size_t kLargeSize = size_t{1} << 18;

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start))
    {
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::u16string Fill(CParser& parser, bool pureText, std::u16string_view text)
{
    if (pureText)
        return static_cast<CParserPureText&>(parser).Parse(text);
    return parser.Parse(text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    // The template, then attachment names and replacement entries ("search\x01replacement").
    const std::vector<std::string_view> pieces =
        Split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), '\0');
    std::u16string text = Utf16FromBytePairs(pieces[0]);
    if ((flags & kLarge) != 0 && !text.empty())
    {
        const std::u16string unit = text;
        while (text.size() * 2 < kLargeSize)
            text += unit;
    }

    CMessageAttachments attachments;
    CReplacements replacements;
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const size_t separator = pieces[i].find('\x01');
        if (separator == std::string_view::npos)
            attachments.AddName(std::string(pieces[i]));
        else
            replacements.Set(std::string(pieces[i].substr(0, separator)),
                             std::string(pieces[i].substr(separator + 1)), 1);
    }
    attachments.SetCount(static_cast<LONG>(attachments.GetNames().size()));

    const bool html = (flags & kHtml) != 0;
    CParserHtml htmlParser((flags & kHtmlBreaks) != 0);
    CParserPureText textParser((flags & kSuppressEmptyLines) != 0);
    CParser& parser = html ? static_cast<CParser&>(htmlParser) : textParser;
    parser.SetHtmlMode(html ? 1 : 0);
    parser.SetReplaceUmlauts((flags & kUmlauts) != 0 ? 1 : 0);

    // Without values, nothing changes.
    const std::u16string untouched = Fill(parser, !html, text);
    if ((flags & kSuppressEmptyLines) == 0 || html)
        FUZZ_CHECK(untouched == text);

    parser.SetMessageAttachments(&attachments);
    parser.LoadReplacements(replacements);
    Fill(parser, !html, text);
    return 0;
}
