// `vyr-smtpsvc submit` as the pipe filter of a Unix mail server: bounces, line ends, the
// warning without a sink, and the output file.

#include "tests/sink/SinkTestFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Adds Submit to the sink fixture, so every test below goes through a real `submit` process with
// its input in a file.
class PipeFilterTest : public SinkMachineTest
{
protected:
    // Writes the message to the same in.eml on each call, so looped cases overwrite one another,
    // and puts the options before --input. Empty options give no --from/--to, so the envelope must
    // come from X-Sender/X-Receiver lines in the message itself.
    ProcessResult Submit(const std::string& options, const std::string& message)
    {
        WriteText(m_base / "in.eml", message);
        return Service("submit " + options + " --input " + (m_base / "in.eml").string());
    }
};

// Drops only a CR that is directly followed by LF; a lone CR stays. For example, "a\r\nb\rc\n"
// becomes "a\nb\rc\n". The result is never longer than the input, which is why the reserve is
// enough.
std::string ToLf(std::string text)
{
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf += text[i];
    return lf;
}

// Gives the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// missing file never matches an expected mode such as 0640. stat follows symbolic links.
unsigned Mode(const fs::path& path)
{
    struct stat state
    {
    };
    return stat(path.c_str(), &state) == 0 ? state.st_mode & 07777 : 0;
}
} // namespace

TEST_F(PipeFilterTest, BouncesWithTheNullSenderPass)
{
    InstallServiceWithSink();
    // The single quotes are shell quoting, so an empty sender and "<>" each reach --from as one
    // argument.
    for (const std::string sender : {"''", "'<>'"})
    {
        SCOPED_TRACE(sender);
        const ProcessResult result =
            Submit("--from " + sender + " --to b@example.org", "Subject: Undelivered Mail\r\n\r\nBody\r\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out,
                  "Subject: Undelivered Mail\r\n\r\nBody\r\n\r\n[processed by the test engine]\r\n");
    }
    // No options: the sender comes from the X-Sender line. The expected output starts at Subject,
    // so the envelope lines are removed before the message is passed on.
    const ProcessResult enveloped =
        Submit("", "X-Sender: <>\nX-Receiver: b@example.org\nSubject: Report\n\nBody\n");
    EXPECT_EQ(enveloped.exitCode, 0) << enveloped.err;
    EXPECT_EQ(enveloped.out, "Subject: Report\n\nBody\n\n[processed by the test engine]\n");
}

TEST_F(PipeFilterTest, LineEndsComeBackAsTheyCameNeverMixed)
{
    InstallServiceWithSink();
    const struct
    {
        std::string input;
        std::string output;
    } cases[] = {
        {"Subject: LF\n\nBody\nline 2\n", "Subject: LF\n\nBody\nline 2\n\n[processed by the test engine]\n"},
        {"Subject: CRLF\r\n\r\nBody\r\n",
         "Subject: CRLF\r\n\r\nBody\r\n\r\n[processed by the test engine]\r\n"},
        // Mostly LF with a stray CR LF: its first line end decides, and the result has one kind.
        {"Subject: mixed\n\nBody\r\nmore\n",
         "Subject: mixed\n\nBody\nmore\n\n[processed by the test engine]\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.input);
        const ProcessResult result = Submit("--from a@example.com --to b@example.org", test.input);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, test.output);
    }
}

// Mail the sinks leave alone (signed, encrypted) leaves as it came, whatever its line ends: the
// signature covers the CR LF line among the LF lines of a signed part.
TEST_F(PipeFilterTest, MailLeftAloneKeepsMixedLineEndsByteForByte)
{
    // With the null engine the sink leaves the message alone, so no marker line is expected.
    InstallServiceWithSink(BuiltFiles::kEngineNull);
    const std::string signedMessage =
        "From: a@example.com\nSubject: signed\nMIME-Version: 1.0\n"
        "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256; "
        "boundary=\"s1\"\n\n--s1\nContent-Type: text/plain; charset=us-ascii\n\nsigned text\r\n"
        "more text\n--s1\nContent-Type: application/pgp-signature\n\n-----BEGIN PGP SIGNATURE-----\n"
        "iQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n--s1--\n";
    const ProcessResult result = Submit("--from a@example.com --to b@example.org", signedMessage);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == signedMessage) << result.out;
}

// A large message goes through blocks of several megabytes, and with LF line ends through
// copies of itself in both forms at once: each comes back whole.
TEST_F(PipeFilterTest, LargeMessagesComeBackWhole)
{
    InstallServiceWithSink();
    std::string lines;
    // Builds at least 12 MiB of CR LF lines with multi-byte UTF-8 characters; the loop stops at
    // the first line that reaches the size.
    for (int i = 0; lines.size() < 12 * 1024 * 1024; ++i)
        lines += "Zeile " + std::to_string(i) + ": Grüße aus Köln, die Bestellung für Straße Nr. " +
                 std::to_string(i % 997) + " ist unterwegs.\r\n";
    // The first size is 204800 bytes, and that prefix need not end at a line end.
    for (const std::size_t size : {std::size_t{200 * 1024}, lines.size()})
        for (const std::string lineEnd : {"\r\n", "\n"})
        {
            SCOPED_TRACE(std::to_string(size) + (lineEnd == "\n" ? " LF" : " CR LF"));
            std::string message = "Subject: gross\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                                  lines.substr(0, size) + "\r\n[processed by the test engine]\r\n";
            // The expected text is the whole message with the marker; in the LF case it is
            // converted as a whole, so the marker's line ends follow the input's.
            const std::string expected = lineEnd == "\n" ? ToLf(message) : message;
            // Cuts off exactly the marker suffix appended above, leaving the input the service
            // should extend again.
            message.resize(message.size() - std::string("\r\n[processed by the test engine]\r\n").size());
            const ProcessResult result =
                Submit("--from a@example.com --to b@example.org", lineEnd == "\n" ? ToLf(message) : message);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // Comparing the sizes first makes a failure report two numbers; EXPECT_TRUE on the
            // next line avoids printing megabytes of text.
            EXPECT_EQ(result.out.size(), expected.size());
            EXPECT_TRUE(result.out == expected);
        }
}

TEST_F(PipeFilterTest, WithoutAnEnabledBindingEachMessageSaysItPassesUnchanged)
{
    // The engine and the service are installed, but no sink is registered, so no binding is
    // enabled.
    InstallEngine();
    ASSERT_EQ(Service("install").exitCode, 0);
    const ProcessResult submitted =
        Submit("--from a@example.com --to b@example.org", "Subject: s\r\n\r\nBody\r\n");
    EXPECT_EQ(submitted.exitCode, 0);
    EXPECT_EQ(submitted.out, "Subject: s\r\n\r\nBody\r\n");
    const std::string warning = "No event binding is enabled in " + (m_root / "smtpsvc").string();
    EXPECT_NE(submitted.err.find(warning), std::string::npos) << submitted.err;
    EXPECT_NE(submitted.err.find("no event sink ran and the message passes unchanged"), std::string::npos);
    std::filesystem::create_directories(Pickup());
    for (const char* name : {"a.eml", "b.eml"})
        WriteText(Pickup() / name,
                  "X-Sender: a@example.com\r\nX-Receiver: b@example.org\r\nSubject: s\r\n\r\n");
    // Each of the two picked-up files gives its own warning, so the count is 2.
    const ProcessResult pickup = Service("pickup --settle 0");
    EXPECT_EQ(CountOccurrences(pickup.err, warning), 2u) << pickup.err;

    ASSERT_EQ(Service("regsvr " + SinkPath().string()).exitCode, 0);
    // Once the sink is registered, the same submit writes nothing to stderr.
    EXPECT_EQ(Submit("--from a@example.com --to b@example.org", "Subject: s\r\n\r\nBody\r\n").err, "");
}

TEST_F(PipeFilterTest, AMissingEngineLetsEachMessagePassUnchangedAndSaysSo)
{
    InstallServiceWithSink();
    // Removes the engine module after the install, so the sink is still bound but cannot load it.
    std::filesystem::remove(m_product / "VYRDisclaimerProcessor.so");
    std::filesystem::create_directories(Pickup());
    for (const char* name : {"a.eml", "b.eml"})
        WriteText(Pickup() / name,
                  "X-Sender: a@example.com\r\nX-Receiver: b@example.org\r\nSubject: s\r\n\r\n");
    const ProcessResult pickup = Service("pickup --settle 0");
    EXPECT_EQ(pickup.exitCode, 0) << pickup.err;
    const std::string said = "VYRDisclaimerProcessor.so module.";
    EXPECT_EQ(CountOccurrences(pickup.err, "(the message passes unchanged)"), 2u) << pickup.err;
    EXPECT_EQ(CountOccurrences(pickup.err, said), 2u) << pickup.err;

    const ProcessResult submitted =
        Submit("--from a@example.com --to b@example.org", "Subject: s\r\n\r\nBody\r\n");
    EXPECT_EQ(submitted.exitCode, 0);
    EXPECT_EQ(submitted.out, "Subject: s\r\n\r\nBody\r\n");
    EXPECT_NE(submitted.err.find(said), std::string::npos) << submitted.err;
    // The log holds all three notices: two from the pickup run and one from this submit.
    EXPECT_EQ(CountOccurrences(ReadText(LogPath()), said), 3u);
}

TEST_F(PipeFilterTest, InputThatIsNoMessageIsRefusedAndNothingIsWritten)
{
    InstallServiceWithSink();
    const fs::path output = m_base / "out.eml";
    const struct
    {
        const char* name;
        std::string options;
        std::string input;
    } cases[] = {
        {"empty", "--from a@example.com --to b@example.org", ""},
        {"envelope lines alone", "", "X-Sender: a@example.com\r\nX-Receiver: b@example.org\r\n"},
        {"a line of text", "--from a@example.com --to b@example.org", "hello world\n"},
        {"binary", "--from a@example.com --to b@example.org",
         std::string("\x7f"
                     "ELF\x02\x01\0\0",
                     8)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each input is tried twice, once to stdout and once with --output. The output file must
        // not appear in either run.
        for (const std::string& target : {std::string(), " --output " + output.string()})
        {
            const ProcessResult result = Submit(test.options + target, test.input);
            EXPECT_EQ(result.exitCode, 65) << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

TEST_F(PipeFilterTest, DevicesAndPipesAreWrittenStraightIntoThem)
{
    InstallServiceWithSink();
    const std::string options = "--from a@example.com --to b@example.org --output ";
    // Output to a character device is written in place; it only has to succeed.
    ProcessResult result = Submit(options + "/dev/null", "Subject: s\r\n\r\nBody\r\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const fs::path fifo = m_base / "fifo", received = m_base / "received";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteText(m_base / "in.eml", "Subject: piped\r\n\r\nBody\r\n");
    // cat reads the FIFO in the background while the service writes into it. $status keeps the
    // service's exit code, and wait lets cat finish before received is read.
    result = Run("cat " + fifo.string() + " >" + received.string() + " & " + BuiltFiles::kService +
                 " submit " + options + fifo.string() + " --input " + (m_base / "in.eml").string() +
                 "; status=$?; wait; exit $status");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadText(received), "Subject: piped\r\n\r\nBody\r\n\r\n[processed by the test engine]\r\n");
    // The FIFO is still a FIFO, so the service wrote into it rather than replacing it with a new
    // file.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(PipeFilterTest, TheOutputIsANewFileOfTheServiceOrOneOfItsOwn)
{
    InstallServiceWithSink();
    const fs::path output = m_base / "out.eml";
    const std::string options = "--from a@example.com --to b@example.org --output " + output.string();
    WriteText(m_base / "in.eml", "Subject: first\r\n\r\n");
    // With umask 000, the 0640 checked next comes from the service itself, not from the process
    // umask.
    ProcessResult result = Run("umask 000; " + std::string(BuiltFiles::kService) + " submit " + options +
                               " --input " + (m_base / "in.eml").string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Mode(output), 0640u);

    // One of its own is replaced and keeps its mode.
    fs::permissions(output, fs::perms(0600));
    result = Submit(options, "Subject: again\r\n\r\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // rfind at position 0 is a starts-with test: the file now holds the new message, not the first
    // one.
    EXPECT_EQ(ReadText(output).rfind("Subject: again", 0), 0u);
    EXPECT_EQ(Mode(output), 0600u);

    // chown to another account needs root; for other users the rest of the test is skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another account needs root to make";
    // One that another account made there before is neither written nor replaced.
    WriteText(output, "someone else's\n");
    fs::permissions(output, fs::perms(0666));
    ASSERT_EQ(chown(output.c_str(), 65534, 65534), 0);
    result = Submit(options, "Subject: third\r\n\r\n");
    // 75 is the temporary-failure code. The content check below shows the file was neither written
    // nor replaced.
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_NE(result.err.find("cannot write " + output.string() + ": the file belongs to another account"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadText(output), "someone else's\n");
}
