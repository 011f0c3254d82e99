// `pickup --watch` as a long-running service: its log starts (after the old one is archived) when
// it starts, settings changed under it hold for the next message, and damaged state keeps each
// message in Pickup with the reason on standard error and in the log until it is whole again.

#include "platform/registry/RegistryStore.h"
#include "platform/win32/FileIdentity.h"
#include "tests/smtpsvc/PickupFixture.h"

namespace
{
namespace fs = std::filesystem;

class WatchStateTest : public ServiceTest
{
protected:
    pid_t StartWatch()
    {
        // One worker serves every message, and so meets whatever it kept from the last one.
        const pid_t pid = StartService("pickup --watch --settle 0 --interval-ms 50 --threads 1", "watch");
        m_watch = pid;
        return pid;
    }
    void TearDown() override
    {
        if (m_watch != 0 && kill(m_watch, 0) == 0)
        {
            kill(m_watch, SIGTERM);
            WaitForExit(m_watch);
        }
        ServiceTest::TearDown();
    }

    // Puts message number into Pickup and waits until it is in Drop, or has been reported and
    // is back in Pickup; the Drop file it became, or an empty path.
    fs::path Serve(int number, std::size_t padding = 0)
    {
        const std::string name = "m" + std::to_string(number) + ".eml";
        const std::size_t reported = CountOccurrences(WatchErrors(), name);
        // Whole when it appears: the service takes files at once (--settle 0).
        fs::create_directories(Pickup());
        WriteText(Pickup() / ("." + name), Message(number, padding));
        fs::rename(Pickup() / ("." + name), Pickup() / name);
        fs::path dropped;
        WaitUntil(
            [&]
            {
                dropped = DropFileOf(number);
                return !dropped.empty() ||
                       (CountOccurrences(WatchErrors(), name) > reported && fs::exists(Pickup() / name));
            });
        return dropped;
    }
    fs::path DropFileOf(int number) const
    {
        for (const fs::path& file : Files(Drop()))
            if (ReadText(file).find("Subject: Message " + std::to_string(number) + "\r\n") !=
                std::string::npos)
                return file;
        return {};
    }
    std::string WatchErrors() const { return ReadText(m_base / "watch.err"); }
    // Once the settings have stood long enough for their file's time stamps to tell any later
    // change, a service may keep what it read from them: the message served then is the one
    // after which a change must still be seen.
    static bool WaitUntilSettingsSettled()
    {
        return WaitUntil(
            []
            {
                const std::optional<CFileIdentity> hive =
                    CFileIdentity::Of(CRegistryStore::HiveFilePath(RegistryHive::LocalMachine));
                return hive && hive->IsSettled();
            });
    }

    pid_t m_watch = 0;
};
} // namespace

TEST_F(WatchStateTest, TheLogStartsWithTheServiceAndChangedSettingsHoldForTheNextMessage)
{
    InstallServiceWithSink();
    WriteText(LogPath(), "a line of an earlier run\n");
    StartWatch();
    // Started before any message: a short run's lines from now on stay in the log.
    ASSERT_TRUE(
        WaitUntil([&] { return ReadText(LogPath()).find("SmtpSink.so loaded.") != std::string::npos; }));
    WriteText(m_base / "submitted.eml", "Subject: Submitted\r\n\r\nBody\r\n");
    const ProcessResult submitted =
        Service("submit --from a@example.com --to b@example.org --output /dev/null "
                "--input " +
                (m_base / "submitted.eml").string());
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;

    ASSERT_TRUE(WaitUntilSettingsSettled());
    const fs::path before = Serve(0);
    ASSERT_FALSE(before.empty()) << WatchErrors();
    EXPECT_NE(ReadText(before).find(kMark), std::string::npos);

    ASSERT_EQ(Service("config set SMTPSVC/LocalDomains 'firma.local example.org'").exitCode, 0);
    const fs::path local = Serve(1);
    ASSERT_FALSE(local.empty()) << WatchErrors();
    EXPECT_EQ(ReadText(local).find(kMark), std::string::npos);

    ASSERT_TRUE(WaitUntilSettingsSettled());
    ASSERT_FALSE(Serve(3).empty()) << WatchErrors();
    ASSERT_EQ(Service("config set SMTPSVC/MaxMessageSize 1000").exitCode, 0);
    ASSERT_EQ(Service("config set SMTPSVC/OversizeAction refuse").exitCode, 0);
    EXPECT_TRUE(Serve(2, 2000).empty());
    EXPECT_NE(WatchErrors().find("more than the maximum message size of 1000 bytes (refused)"),
              std::string::npos)
        << WatchErrors();
    EXPECT_TRUE(fs::exists(Pickup() / "m2.eml"));

    const std::string log = ReadText(LogPath());
    EXPECT_NE(log.find("Test engine processed \"Submitted\""), std::string::npos) << log;
    EXPECT_NE(log.find("Test engine processed \"Message 0\""), std::string::npos) << log;
    EXPECT_EQ(log.find("a line of an earlier run"), std::string::npos);
    std::vector<fs::path> archives = Files(m_product / "LogArchive");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].filename().string().rfind("VYRDisclaimer_", 0), 0u);
    EXPECT_EQ(ReadText(archives[0]), "a line of an earlier run\n");
}

TEST_F(WatchStateTest, DamagedStateKeepsEachMessageInPickupAndSaysWhyUntilItIsWhole)
{
    InstallServiceWithSink();
    StartWatch();
    ASSERT_FALSE(Serve(0).empty()) << WatchErrors();
    const fs::path bindings = m_root / "smtpsvc" / "bindings.db";
    const fs::path hive = m_root / "registry" / "machine.reg";
    const struct
    {
        fs::path file;
        std::string damage; // empty: the file is removed
        std::string reason;
    } cases[] = {
        {bindings, "", "The event-binding database " + bindings.string() + " cannot be read"},
        {bindings, std::string("\0\xff garbage", 10),
         "The event-binding database " + bindings.string() + " cannot be read"},
        {hive, "[unclosed\n", "The registry " + hive.parent_path().string() + "/machine.reg cannot be read"},
    };
    int number = 1;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.file.string() + " " + test.damage);
        const std::string whole = ReadText(test.file);
        const std::size_t logged = CountOccurrences(ReadText(LogPath()), "Error: " + test.reason);
        const std::size_t said = CountOccurrences(WatchErrors(), test.reason);
        if (test.damage.empty())
            fs::remove(test.file);
        else
            WriteText(test.file, test.damage);
        const int damaged = number++;
        EXPECT_TRUE(Serve(damaged).empty());
        EXPECT_TRUE(fs::exists(Pickup() / ("m" + std::to_string(damaged) + ".eml")));
        EXPECT_GT(CountOccurrences(WatchErrors(), test.reason), said) << WatchErrors();
        EXPECT_GT(CountOccurrences(ReadText(LogPath()), "Error: " + test.reason), logged);

        WriteText(test.file, whole);
        ASSERT_TRUE(WaitUntil([&] { return !DropFileOf(damaged).empty(); })) << WatchErrors();
        const fs::path wholeAgain = Serve(number++);
        ASSERT_FALSE(wholeAgain.empty()) << WatchErrors();
        EXPECT_NE(ReadText(wholeAgain).find(kMark), std::string::npos);
    }
}
