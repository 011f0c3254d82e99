/*
 * Checks that CSmtpDataReader turns the DATA section of an SMTP session back into the message: it
 * drops stuffed dots, makes bare LFs into CR LF, finds the end line and leaves what follows for
 * the next command. Receive feeds a wire string in blocks and offers again whatever Take left, so
 * each case is checked whole, split at every point and cut into single octets. Encode builds the
 * wire with CSmtpRelayClient::EncodeLines, so the round trip checks the relay's encoding against
 * the reader's decoding. It runs over random mixed lines and dot-heavy lines, at several piece
 * limits and block sizes.
 */
#include "platform/smtpsvc/host/SmtpDataReader.h"
#include "platform/smtpsvc/host/SmtpRelayClient.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// What one run of Receive ends with: the decoded content, whether the end line was seen and
// whether the data went over maxSize.
struct Received
{
    std::string content;
    std::string rest; // what the reader left for the next command
    bool ended = false;
    bool tooLarge = false;
};

// Offers the wire in blocks cut at the given points, as a socket hands over what arrived: what
// the reader leaves untaken is offered again with the next block.
Received Receive(const std::string& wire, const std::vector<std::size_t>& cuts, std::size_t maxSize = 1 << 20)
{
    Received received;
    // The reader is handed received.content to fill, and the tests read the message from there.
    CSmtpDataReader reader(received.content, maxSize);
    std::string buffered;
    std::size_t from = 0;
    // The wire's size is added as the last end, so with no cuts the whole wire is one block, and a
    // cut at 0 or at the size adds an empty block.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(wire.size());
    for (const std::size_t end : ends)
    {
        buffered += wire.substr(from, end - from);
        from = end;
        // Take returns how many leading octets it used, and those are erased. Once the end line is
        // seen nothing more is taken, so what follows stays in buffered and becomes rest, as QUIT
        // does in the pipelined case.
        if (!reader.Ended())
            buffered.erase(0, reader.Take(buffered));
    }
    received.rest = buffered;
    received.ended = reader.Ended();
    received.tooLarge = reader.TooLarge();
    return received;
}

// One wire input, with the content and the rest that every way of cutting it must give.
struct Case
{
    const char* name;
    std::string wire;
    std::string content;
    std::string rest;
};

const std::vector<Case>& Cases()
{
    // In "transparency dots", ..a becomes .a, .b becomes b and .. becomes ., while the final .\r\n
    // ends the data and is not copied. "no end yet" has no end line, so its content is just what
    // was taken so far.
    static const std::vector<Case> cases = {
        {"plain lines", "a\r\nb\r\n.\r\n", "a\r\nb\r\n", ""},
        {"empty message", ".\r\n", "", ""},
        {"transparency dots", "..a\r\n.b\r\n..\r\n.\r\n", ".a\r\nb\r\n.\r\n", ""},
        {"bare LF lines end in CR LF", "a\nb\n\nc\r\n.\r\n", "a\r\nb\r\n\r\nc\r\n", ""},
        {"a dot after a bare LF is data", "a\n.\r\nb\r\n.\r\n", "a\r\n.\r\nb\r\n", ""},
        {"a dot line with a bare LF is data", "a\r\n.\nb\r\n.\r\n", "a\r\n.\r\nb\r\n", ""},
        {"a dot and CR without LF", "a\r\n.\rx\r\n.\r\n", "a\r\n\rx\r\n", ""},
        {"a CR inside a line stays", "a\rb\r\r\n.\r\n", "a\rb\r\r\n", ""},
        {"pipelined commands stay", "a\r\n.\r\nQUIT\r\n", "a\r\n", "QUIT\r\n"},
        {"no end yet", "a\r\n.b", "a\r\nb", ""},
    };
    return cases;
}

// Many short lines, so that line starts, dots, bare LFs and CRs fall on every offset of the
// wide comparisons and of the blocks.
std::string MixedLines()
{
    // A fixed seed gives the same text on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string content;
    while (content.size() < 20000)
    {
        // About one line in three starts with a dot, which the relay must stuff and the reader
        // must unstuff.
        if (random() % 3 == 0)
            content += '.';
        const std::size_t length = random() % 90;
        for (std::size_t i = 0; i < length; ++i)
            content += "ab.\r\xc3\xbc"[random() % 5];
        // One line in five ends in a bare LF, which the reader must turn into CR LF.
        content += random() % 5 == 0 ? "\n" : "\r\n";
    }
    return content;
}

// What the reader should give back for content: each LF that does not follow a CR gets a CR before
// it, and a lone CR is kept. For example a\nb\r\n becomes a\r\nb\r\n.
std::string WithCrLf(const std::string& content)
{
    std::string lines;
    for (std::size_t i = 0; i < content.size(); ++i)
    {
        if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r'))
            lines += '\r';
        lines += content[i];
    }
    return lines;
}

// EncodeLines returns the offset where the next piece starts. Each piece's octets are appended,
// and the end line is added after the last one.
std::string Encode(const std::string& content, std::size_t limit)
{
    std::string wire;
    std::size_t next = 0;
    while (next < content.size())
    {
        CSmtpWirePiece piece;
        next = CSmtpRelayClient::EncodeLines(content, next, piece, limit);
        // A piece that reaches limit must end a line: it may go over limit only to finish the line
        // it is on.
        EXPECT_TRUE(piece.Size() < limit || piece.Empty() || piece.Back() == '\n');
        // The end of the data is added to the last piece: two ranges more.
        EXPECT_LE(piece.Ranges().size() + 2, CSmtpWirePiece::kMaxRanges);
        wire += piece.Joined();
    }
    return wire + ".\r\n";
}
} // namespace

// All three ways of feeding must agree, so the result may not depend on where a block ends.
TEST(SmtpDataReaderTest, EveryCutOfTheWireGivesTheSameMessage)
{
    for (const Case& test : Cases())
    {
        SCOPED_TRACE(test.name);
        const Received whole = Receive(test.wire, {});
        EXPECT_EQ(whole.content, test.content);
        EXPECT_EQ(whole.rest, test.rest);
        for (std::size_t cut = 0; cut <= test.wire.size(); ++cut)
        {
            const Received split = Receive(test.wire, {cut});
            EXPECT_EQ(split.content, test.content) << "cut at " << cut;
            EXPECT_EQ(split.rest, test.rest) << "cut at " << cut;
        }
        std::vector<std::size_t> everyOctet;
        for (std::size_t cut = 1; cut < test.wire.size(); ++cut)
            everyOctet.push_back(cut);
        const Received octets = Receive(test.wire, everyOctet);
        EXPECT_EQ(octets.content, test.content);
        EXPECT_EQ(octets.rest, test.rest);
    }
}

// abc\r\n is 5 octets, so a limit of 5 is just met. ..bc\r\n decodes to .bc\r\n, also 5 octets,
// and the cut at 2 falls right after the stuffed dot. With a limit of 4 the content is dropped,
// but the reader still reads up to the end line, so it ends and leaves QUIT.
TEST(SmtpDataReaderTest, DataOverTheLimitIsGivenUpButReadToItsEnd)
{
    const Received atLimit = Receive("abc\r\n.\r\n", {}, 5);
    EXPECT_FALSE(atLimit.tooLarge);
    EXPECT_EQ(atLimit.content, "abc\r\n");
    // The transparency dot does not count; the completed CR of a bare LF does.
    EXPECT_FALSE(Receive("..bc\r\n.\r\n", {2}, 5).tooLarge);
    const Received over = Receive("abc\r\n.\r\nQUIT\r\n", {3}, 4);
    EXPECT_TRUE(over.tooLarge);
    EXPECT_TRUE(over.ended);
    EXPECT_EQ(over.content, "");
    EXPECT_EQ(over.rest, "QUIT\r\n");
}

namespace
{
// The end line must be the first CR LF dot CR LF on the wire, so no data line can pass for it.
// Every piece limit is tried with blocks of 1 octet, of 31, 32 and 33 octets and of larger sizes,
// and each must decode to the CR LF form of content.
void ComeBackAsSent(const std::string& content)
{
    const std::string expected = WithCrLf(content);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20})
    {
        const std::string wire = Encode(content, limit);
        EXPECT_EQ(wire.find("\r\n.\r\n"), wire.size() - 5) << "limit " << limit;
        for (const std::size_t blockSize : {1, 31, 32, 33, 4096, 1 << 20})
        {
            SCOPED_TRACE(testing::Message() << "limit " << limit << ", blocks of " << blockSize);
            std::vector<std::size_t> cuts;
            for (std::size_t cut = blockSize; cut < wire.size(); cut += blockSize)
                cuts.push_back(cut);
            const Received received = Receive(wire, cuts);
            EXPECT_TRUE(received.ended);
            EXPECT_EQ(received.content, expected);
        }
    }
}
} // namespace

TEST(SmtpDataReaderTest, MessagesComeBackAsTheRelaySentThem)
{
    // Lines that each add octets on the wire, more than one piece of ranges can hold.
    std::string dotted;
    for (int line = 0; line < 3000; ++line)
        dotted += line % 2 == 0 ? ".\n" : "..x\r\n";
    // Both texts go through every limit and block size.
    for (const std::string& content : {MixedLines(), dotted})
        ComeBackAsSent(content);
}
