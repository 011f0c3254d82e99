// Placing a disclaimer into any body, and the scan for picture tags over any HTML. Properties:
// no input breaks them; the placed text holds the disclaimer; every picture the scan collects is
// a file (never a folder), and each collected picture is named by a "cid:" reference it wrote.

#include "common/Job.h"
#include "engine/InlineImagesProcessor.h"
#include "engine/SMTPSinkProcessor.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTempFolder.h"
#include "tests/fuzz/FuzzText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
enum Flags : uint8_t
{
    kHtml = 1,
    kBeforeMarker = 2,
    kLineBreak = 4,
};

std::string& PictureFolder()
{
    static std::string folder;
    return folder;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void CheckPlacing(uint8_t flags, const std::u16string& body, const std::u16string& disclaimer,
                  const std::string& marker)
{
    CRefCountPtr<CJob> rule(new CJob(nullptr));
    rule->SetTextReplacements({});
    rule->SetHtmlReplacements({});
    rule->SetInsertAtText((flags & kBeforeMarker) != 0);
    CJobExtendedOptions options;
    options.SetTextLineBreak((flags & kLineBreak) != 0);
    options.SetHtmlLineBreak((flags & kLineBreak) != 0);
    rule->SetExtendedOptions(options);
    rule->SetTextMarkers(std::vector<std::string>{marker});
    rule->SetHtmlMarkers(std::vector<std::string>{marker});
    CSMTPSinkProcessor processor;
    processor.SetRule(rule);
    const std::u16string placed = (flags & kHtml) != 0
                                      ? processor.InsertIntoHtmlBody(body, disclaimer.c_str())
                                      : processor.InsertIntoTextBody(body, disclaimer.c_str());
    FUZZ_CHECK(placed.find(disclaimer) != std::u16string::npos);
}

void CheckPictures(const std::u16string& html)
{
    CInlineImagesProcessor pictures;
    const std::u16string rewritten = pictures.ProcessInlineImages(PictureFolder(), html);
    CInlineImagePairs images;
    pictures.GetImages(images);
    for (const auto& [path, contentId] : images)
    {
        std::string bytes;
        for (char16_t c : path)
            bytes += static_cast<char>(c);
        FUZZ_CHECK(IsRegularFile(bytes));
        FUZZ_CHECK(rewritten.find(u"\"cid:" + contentId + u"\"") != std::u16string::npos);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Pictures beside the template; relative names are also looked for in the current folder,
    // which libFuzzer's folder arguments need to stay as it is.
    PictureFolder() = MakeFuzzFolder("insertion");
    std::ofstream(PictureFolder() + "/logo.gif", std::ios::binary) << "GIF89a";
    std::ofstream(PictureFolder() + "/Logo Two.PNG", std::ios::binary) << "PNG";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The body, then the disclaimer and the marker phrase, separated by NUL bytes.
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t first = rest.find('\0');
    const std::string_view bodyBytes = rest.substr(0, first);
    std::string_view tail = first == std::string_view::npos ? std::string_view() : rest.substr(first + 1);
    const size_t second = tail.find('\0');
    const std::u16string disclaimer = Utf16FromBytePairs(tail.substr(0, second));
    const std::string marker(second == std::string_view::npos ? std::string_view() : tail.substr(second + 1));

    // The body as 8-bit text (each byte one character) reaches tags and markers easily.
    std::u16string body;
    for (char c : bodyBytes)
        body += static_cast<char16_t>(static_cast<uint8_t>(c));
    CheckPlacing(data[0], body, disclaimer, marker);
    CheckPictures(body);
    return 0;
}
