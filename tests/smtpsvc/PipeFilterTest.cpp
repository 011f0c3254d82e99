// `vyr-smtpsvc submit` as the pipe filter of a Unix mail server: bounces, line ends, the
// warning without a sink, and the output file.

#include "tests/sink/SinkTestFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

class PipeFilterTest : public SinkMachineTest
{
protected:
    ProcessResult Submit(const std::string& options, const std::string& message)
    {
        WriteText(m_base / "in.eml", message);
        return Service("submit " + options + " --input " + (m_base / "in.eml").string());
    }
};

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
    for (const std::string sender : {"''", "'<>'"})
    {
        SCOPED_TRACE(sender);
        const ProcessResult result =
            Submit("--from " + sender + " --to b@example.org", "Subject: Undelivered Mail\r\n\r\nBody\r\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out,
                  "Subject: Undelivered Mail\r\n\r\nBody\r\n\r\n[processed by the test engine]\r\n");
    }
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

TEST_F(PipeFilterTest, WithoutAnEnabledBindingSubmitAndPickupWarn)
{
    InstallEngine();
    ASSERT_EQ(Service("install").exitCode, 0);
    const ProcessResult submitted =
        Submit("--from a@example.com --to b@example.org", "Subject: s\r\n\r\nBody\r\n");
    EXPECT_EQ(submitted.exitCode, 0);
    EXPECT_EQ(submitted.out, "Subject: s\r\n\r\nBody\r\n");
    const std::string warning = "warning: no event binding is enabled in " + (m_root / "smtpsvc").string();
    EXPECT_NE(submitted.err.find(warning), std::string::npos) << submitted.err;
    EXPECT_NE(submitted.err.find("no event sink will run"), std::string::npos);
    const ProcessResult pickup = Service("pickup");
    EXPECT_NE(pickup.err.find(warning), std::string::npos) << pickup.err;

    ASSERT_EQ(Service("regsvr " + SinkPath().string()).exitCode, 0);
    EXPECT_EQ(Submit("--from a@example.com --to b@example.org", "Subject: s\r\n\r\nBody\r\n").err, "");
}

TEST_F(PipeFilterTest, TheOutputIsANewFileOfTheServiceOrOneOfItsOwn)
{
    InstallServiceWithSink();
    const fs::path output = m_base / "out.eml";
    const std::string options = "--from a@example.com --to b@example.org --output " + output.string();
    ProcessResult result =
        Run("umask 000; " + std::string(BuiltFiles::kService) + " submit " + options + " --input /dev/null");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Mode(output), 0640u);

    // One of its own is replaced and keeps its mode.
    fs::permissions(output, fs::perms(0600));
    result = Submit(options, "Subject: again\r\n\r\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadText(output).rfind("Subject: again", 0), 0u);
    EXPECT_EQ(Mode(output), 0600u);

    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another account needs root to make";
    // One that another account made there before is neither written nor replaced.
    WriteText(output, "someone else's\n");
    fs::permissions(output, fs::perms(0666));
    ASSERT_EQ(chown(output.c_str(), 65534, 65534), 0);
    result = Submit(options, "Subject: third\r\n\r\n");
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_NE(result.err.find("cannot write " + output.string() + ": the file belongs to another account"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadText(output), "someone else's\n");
}
