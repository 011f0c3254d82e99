// The image-tag scan of the inline image collector on disclaimers full of unclosed image tags,
// against two peers measured in the same run: a plain copy of the text (how far the scan is from
// reading the text once) and the scan that restarts behind every tag and lets the pattern read
// up to the tag's end each time (how much the single pass saves).

#include "engine/InlineImagesProcessor.h"
#include "engine/RegExp.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

// Milliseconds of one run, the best of several.
double BestMilliseconds(const std::function<void()>& run)
{
    double best = 1e300;
    const auto start = Clock::now();
    int rounds = 0;
    do
    {
        const auto before = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        ++rounds;
    } while (rounds < 3 || (Clock::now() - start < std::chrono::milliseconds(200) && rounds < 50));
    return best;
}

// Every tag matched from its own start with the pattern read to the tag's end: the matches that
// the restarting scan computes.
std::size_t RestartingScan(const std::u16string& text)
{
    CRegExpW pattern;
    pattern.Compile(u"<\\b*img[^>]*src(\\b\\n)*=", false);
    std::size_t tags = 0;
    std::size_t position = 0;
    CRegExpMatch match;
    while (position < text.size() && pattern.Search(text, position, match))
    {
        ++tags;
        position = match.start + 4;
    }
    return tags;
}

volatile std::size_t g_sink;
} // namespace

int main()
{
    std::printf("%-28s %8s %10s %10s %12s %14s\n", "disclaimer", "KB", "scan ms", "copy ms", "scan/copy",
                "restarting/scan");
    const struct
    {
        const char* name;
        const char16_t* unit;
    } shapes[] = {
        {"unclosed <img src=x", u"<img src=x "},
        {"unclosed <img without src", u"<img alt=x "},
        {"closed <img src=a.gif>", u"<img src=a.gif>"},
    };
    for (const auto& shape : shapes)
        for (const std::size_t kilobytes : {4, 16, 64, 256})
        {
            std::u16string html;
            while (html.size() * sizeof(char16_t) < kilobytes * 1024)
                html += shape.unit;
            const double scan = BestMilliseconds(
                [&]
                {
                    CInlineImagesProcessor processor;
                    g_sink = processor.ProcessInlineImages("", html).size();
                });
            const double copy = BestMilliseconds([&] { g_sink = std::u16string(html).size(); });
            // The restarting scan is quadratic: measured only where it ends in reasonable time.
            std::string ratio = "-";
            if (kilobytes <= 16)
                ratio = std::to_string(BestMilliseconds([&] { g_sink = RestartingScan(html); }) / scan);
            std::printf("%-28s %8zu %10.3f %10.4f %12.0f %14s\n", shape.name, kilobytes, scan, copy,
                        scan / copy, ratio.c_str());
        }
    return 0;
}
