// Scans a realistic mail body with the system's patterns, with our matcher and with peers
// (std::regex, and PCRE2 compiled by its JIT, the fastest general matcher at hand), and prints
// the throughput of each and the ratios, so that the gap is on record.

#include "engine/RegExp.h"

// Must be defined before pcre2.h is included, so that the unsuffixed pcre2 names select the 8-bit
// library that works on std::string bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

namespace
{
// Builds a body of just over 512 KB by repeating a plain paragraph and an HTML block until the
// size is reached, so every pattern finds many matches spread through the text.
std::string MailBody()
{
    std::string body =
        "Received: from mail.example.com by mx.example.org\r\nFrom: Ann Smith <ann@example.com>\r\n"
        "To: Bob <bob@example.org>\r\nSubject: Quarterly report\r\n"
        "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    const std::string paragraph =
        "Dear Bob,\r\nplease find the figures of the last quarter below. The numbers "
        "are preliminary and %%NAME%% will confirm them next week.\r\n"
        "> From: an earlier message, quoted without an address\r\n\r\n";
    const std::string html = "<p class=MsoNormal><span style='font-size:10pt'>Kind regards,</span></p>\r\n"
                             "<img width=20 height=20 src=\"cid:image001.png\">\r\n"
                             "%%<span class=SpellE>NACHNAME%%</span> &nbsp; <b>Sales</b>\r\n";
    while (body.size() < 512 * 1024)
        body += paragraph + html;
    // The body tag is appended once after the loop, so that pattern scans the whole body for a
    // single match at its end.
    return body + "<body lang=DE>\r\n--b1--\r\n";
}

// Runs the scan repeatedly for a while and returns megabytes per second.
double Throughput(std::size_t bytes, const std::function<std::size_t()>& scan, std::size_t& matches)
{
    using Clock = std::chrono::steady_clock;
    int rounds = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    // The do-while runs the scan at least once even when one scan takes longer than 300 ms, and
    // matches holds the count of the last round.
    do
    {
        matches = scan();
        ++rounds;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(300));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Megabytes per second, counted in 1024 × 1024 bytes: for example, a 512 KB body scanned 600
    // times in 0.3 s gives 0.5 × 600 / 0.3 = 1000 MB/s.
    return static_cast<double>(bytes) * rounds / seconds / (1024.0 * 1024.0);
}

// Counts non-overlapping matches by restarting each search where the last match ended.
std::size_t CountOurs(const CRegExpA& regExp, const std::string& text)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    CRegExpMatch match;
    while (pos < text.size() && regExp.Search(text, pos, match))
    {
        ++count;
        // Advancing to at least start + 1 keeps an empty match from being found again at the same
        // place: an empty match at 10 moves the search to 11.
        pos = std::max(match.end, match.start + 1);
    }
    return count;
}

std::size_t CountStd(const std::regex& regExp, const std::string& text)
{
    // sregex_iterator steps past empty matches itself, so this count follows the same
    // non-overlapping rule without a manual loop.
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), regExp), std::sregex_iterator()));
}

// PCRE2 with its JIT: caseless, as our matcher runs these patterns; null when it cannot compile.
class CPcre2Pattern
{
public:
    // If compiling fails, m_code and m_match stay null and Valid reports it; a failed JIT compile
    // leaves m_jit false, so Count falls back to the interpreting matcher.
    explicit CPcre2Pattern(const char* pattern)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS,
                               &error, &offset, nullptr);
        if (m_code == nullptr)
            return;
        m_jit = pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) == 0;
        // The match data is sized from the compiled pattern's groups, so one block serves every
        // call to Count.
        m_match = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    CPcre2Pattern(const CPcre2Pattern&) = delete;
    CPcre2Pattern& operator=(const CPcre2Pattern&) = delete;
    ~CPcre2Pattern()
    {
        pcre2_match_data_free(m_match);
        pcre2_code_free(m_code);
    }
    bool Valid() const { return m_code != nullptr; }
    bool Jit() const { return m_jit; }

    std::size_t Count(const std::string& text) const
    {
        std::size_t count = 0;
        PCRE2_SIZE pos = 0;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        while (pos < text.size())
        {
            // pcre2_jit_match is used only when the JIT compile succeeded; a negative result,
            // whether no match or an error, ends the count.
            const int found = m_jit ? pcre2_jit_match(m_code, subject, text.size(), pos, 0, m_match, nullptr)
                                    : pcre2_match(m_code, subject, text.size(), pos, 0, m_match, nullptr);
            if (found < 0)
                break;
            const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(m_match);
            ++count;
            // Same advance rule as CountOurs, so all three matchers count on equal terms.
            pos = std::max(vector[1], vector[0] + 1);
        }
        return count;
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_match = nullptr;
    bool m_jit = false;
};

void Report(const char* name, double ours, std::size_t ourMatches, const char* peer, double theirs,
            std::size_t theirMatches)
{
    // A ratio above 1 means our matcher is faster than the peer named in that line.
    std::printf("%-28s ours %8.1f MB/s  %-12s %8.1f MB/s  ratio %5.2f  (matches %zu / %zu)\n", name, ours,
                peer, theirs, ours / theirs, ourMatches, theirMatches);
}

void ComparePattern(const char* name, const std::string& body, const char* ourPattern, const char* stdPattern)
{
    CRegExpA ours;
    if (ours.Compile(ourPattern, false) != 0)
    {
        std::printf("%s: pattern does not compile\n", name);
        return;
    }
    // icase makes std::regex caseless, like PCRE2 here.
    const std::regex theirs(stdPattern, std::regex::ECMAScript | std::regex::icase);
    std::size_t ourMatches = 0, theirMatches = 0;
    const double ourSpeed = Throughput(
        body.size(), [&] { return CountOurs(ours, body); }, ourMatches);
    const double theirSpeed = Throughput(
        body.size(), [&] { return CountStd(theirs, body); }, theirMatches);
    Report(name, ourSpeed, ourMatches, "std::regex", theirSpeed, theirMatches);
    // PCRE2 gets the same peer pattern as std::regex; our speed from the first run is reported
    // again, not measured a second time.
    const CPcre2Pattern pcre2(stdPattern);
    if (!pcre2.Valid())
    {
        std::printf("%-28s PCRE2 cannot compile the pattern\n", name);
        return;
    }
    std::size_t pcre2Matches = 0;
    const double pcre2Speed = Throughput(
        body.size(), [&] { return pcre2.Count(body); }, pcre2Matches);
    Report(name, ourSpeed, ourMatches, pcre2.Jit() ? "PCRE2 JIT" : "PCRE2", pcre2Speed, pcre2Matches);
}
} // namespace

int main()
{
    const std::string body = MailBody();
    std::printf("mail body: %zu bytes\n", body.size());

    // In each call the first pattern is in our matcher's syntax and the second is the peer form
    // for std::regex and PCRE2, where blanks and line ends are spelled out as classes.
    ComparePattern("From line", body, "\nfrom:[^\n]*@[^\n]*", "\nfrom:[^\n]*@[^\n]*");
    ComparePattern(
        "SpellE repair", body,
        "%%(\\b|\\n)*<(\\b|\\n)*span(\\b|\\n)*class(\\b|\\n)*=(\\b|\\n)*SpellE(\\b|\\n)*>",
        "%%([ \\t]|\\r|\\r?\\n)*<([ \\t]|\\r|\\r?\\n)*span([ \\t]|\\r|\\r?\\n)*class([ \\t]|\\r|\\r?\\n)*="
        "([ \\t]|\\r|\\r?\\n)*SpellE([ \\t]|\\r|\\r?\\n)*>");
    ComparePattern("Image tag", body,
                   "<\\b*img[^>]*src(\\b\\n)*=", "<[ \\t]*img[^>]*src([ \\t](\\r|\\r?\\n))*=");
    ComparePattern("Body tag", body, "<\\b*body[^>]*>", "<[ \\t]*body[^>]*>");

    // A literal: our matcher against a plain search.
    CRegExpA literal;
    literal.Compile("quarter", true);
    const std::string needle = "quarter";
    std::size_t ourMatches = 0, theirMatches = 0;
    const double ourSpeed = Throughput(
        body.size(), [&] { return CountOurs(literal, body); }, ourMatches);
    const double theirSpeed = Throughput(
        body.size(),
        [&]
        {
            std::size_t count = 0;
            // Each new search starts one past the previous hit, so every occurrence is counted.
            for (auto it = std::search(body.begin(), body.end(), needle.begin(), needle.end());
                 it != body.end(); it = std::search(it + 1, body.end(), needle.begin(), needle.end()))
                ++count;
            return count;
        },
        theirMatches);
    Report("Literal", ourSpeed, ourMatches, "std::search", theirSpeed, theirMatches);
    return 0;
}
