// vyr-smtpsvc end to end: messages through the registered sink (with the test engine) by submit
// and by pickup, its errors and exit codes, and its behaviour under faults and kills.

#include "tests/smtpsvc/PickupFixture.h"

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

TEST_F(ServiceTest, SubmitFiltersAPipeAndAFile)
{
    InstallServiceWithSink();
    WriteText(m_base / "in.eml", "Subject: Piped\r\n\r\nBody\r\n");
    ProcessResult piped =
        Service("submit --from a@example.com --to b@example.org < " + (m_base / "in.eml").string());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "Subject: Piped\r\n\r\nBody\r\n\r\n" + kMark + "\r\n");

    WriteText(m_base / "enveloped.eml", Message(7));
    ProcessResult filed = Service("submit --input " + (m_base / "enveloped.eml").string() + " --output " +
                                  (m_base / "out.eml").string());
    EXPECT_EQ(filed.exitCode, 0) << filed.err;
    EXPECT_EQ(ReadText(m_base / "out.eml").rfind("From: sender@example.com\r\nSubject: Message 7\r\n", 0),
              0u);
    EXPECT_NE(ReadText(LogPath()).find("Test engine processed \"Message 7\""), std::string::npos);

    // Content that is no message at all is refused, not sent on as a disclaimer alone.
    std::string garbage = "\x01\x02 not a message \xff\xfe";
    garbage += std::string("\0\0binary", 8);
    WriteText(m_base / "garbage", garbage);
    ProcessResult refused =
        Service("submit --from a@example.com --to b@example.org --input " + (m_base / "garbage").string());
    EXPECT_EQ(refused.exitCode, 65) << refused.err;
    EXPECT_EQ(refused.out, "");
}

TEST_F(ServiceTest, ClearErrorsAndExitCodes)
{
    struct Case
    {
        std::string arguments;
        int exitCode;
        std::string error;
    };
    const Case beforeInstall[] = {
        {"", 64, "no command given"},
        {"frobnicate", 64, "unknown command 'frobnicate'"},
        {"submit --from a@example.com", 64, "give both --from and --to, or neither"},
        {"submit --to b@y", 64, "give both --from and --to, or neither"},
        {"pickup --threads 0", 64, "--threads needs a number from 1 to 256"},
        {"pickup --bogus", 64, "unexpected argument '--bogus'"},
        {"submit --from a@x --to b@y --input /nonexistent", 75, "the SMTP service is not installed below"},
        {"pickup", 75, "run 'vyr-smtpsvc install' first"},
        // Registering into a service that is not there says so and leaves nothing behind.
        {"regsvr " + SinkPath().string(), 75,
         "not installed below " + m_root.string() + "; run 'vyr-smtpsvc install' first"},
        {"enable", 75, "run 'vyr-smtpsvc install' first"},
        {"configure " + (m_base / "VYRDisclaimerInstaller.so").string(), 75,
         "the configuration interface " + (m_base / "VYRDisclaimerInstaller.so").string() +
             " cannot be loaded"},
    };
    for (const Case& test : beforeInstall)
    {
        SCOPED_TRACE(test.arguments);
        const ProcessResult result = Service(test.arguments);
        EXPECT_EQ(result.exitCode, test.exitCode);
        EXPECT_NE(result.err.find(test.error), std::string::npos) << result.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_root));
    EXPECT_FALSE(std::filesystem::exists(ReportPath()));
    const ProcessResult help = Service("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: vyr-smtpsvc COMMAND"), std::string::npos);
    EXPECT_NE(help.out.find("75  anything that may pass when tried again (EX_TEMPFAIL)"), std::string::npos);

    InstallServiceWithSink();
    WriteText(m_base / "bare.eml", "Subject: no envelope\r\n\r\n");
    const ProcessResult bare = Service("submit --input " + (m_base / "bare.eml").string());
    EXPECT_EQ(bare.exitCode, 65);
    EXPECT_NE(bare.err.find("the input has no envelope (no X-Sender line before the message)"),
              std::string::npos);
    const ProcessResult unreadable =
        Service("submit --from a@x --to b@y --input " + (m_base / "none").string());
    EXPECT_EQ(unreadable.exitCode, 66);
    EXPECT_NE(unreadable.err.find("cannot read " + (m_base / "none").string()), std::string::npos);

    // A registry that cannot be read is no service that is not installed.
    const std::filesystem::path hive = m_root / "registry" / "machine.reg";
    WriteText(hive, "not a hive\n");
    const ProcessResult damaged =
        Service("submit --from a@x --to b@y --input " + (m_base / "bare.eml").string());
    EXPECT_EQ(damaged.exitCode, 75);
    EXPECT_NE(damaged.err.find("the registry " + hive.string() +
                               " cannot be read: The configuration registry database is corrupt."),
              std::string::npos)
        << damaged.err;
    EXPECT_EQ(damaged.err.find("not installed"), std::string::npos) << damaged.err;
}

TEST_F(ServiceTest, ASinkThatCannotBeCreatedLetsTheMessagePassUnchanged)
{
    InstallServiceWithSink();
    std::filesystem::remove(SinkPath());
    WriteText(m_base / "in.eml", "Subject: s\r\n\r\nBody\r\n");
    const ProcessResult result =
        Service("submit --from a@example.com --to b@example.org --input " + (m_base / "in.eml").string());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Subject: s\r\n\r\nBody\r\n");
    EXPECT_NE(result.err.find("The sink of the binding \"VYRDisclaimer Devoz\" "
                              "(VYRDisclaimerSMTPSink.SMTPEventSink) cannot be created"),
              std::string::npos)
        << result.err;
}

TEST_F(ServiceTest, PickupDeliversEveryMessageOnceWithManyThreads)
{
    InstallServiceWithSink();
    constexpr int kMessages = 20000;
    FillPickup(kMessages);
    const ProcessResult result = Service("pickup --settle 0 --threads 8");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("pickup: 20000 delivered"), std::string::npos) << result.out;
    ExpectAllDeliveredOnce(kMessages);
}

// The test engine logs a line for a message, waits for the others, and logs another: the workers
// meet only when they process messages at the same time, and a message's lines stay together
// only when the log holds them until the message is done.
TEST_F(ServiceTest, PickupWorkersProcessMessagesAtTheSameTimeAndLogEachMessageTogether)
{
    InstallServiceWithSink();
    FillPickup(3);
    const ProcessResult result =
        Run("VYR_TEST_ENGINE_MEET=3 " + std::string(BuiltFiles::kService) + " pickup --settle 0 --threads 3");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ExpectAllDeliveredOnce(3);
    const std::string log = ReadText(LogPath());
    EXPECT_EQ(log.find("was alone"), std::string::npos) << log;
    for (int i = 0; i < 3; ++i)
    {
        const std::string subject = "\"Message " + std::to_string(i) + "\"";
        const std::size_t processed = log.find("Test engine processed " + subject);
        ASSERT_NE(processed, std::string::npos) << log;
        const std::size_t next = log.find('\n', processed) + 1;
        const std::string nextLine = log.substr(next, log.find('\n', next) - next);
        EXPECT_NE(nextLine.find("Test engine met the others with " + subject), std::string::npos) << log;
    }
}

TEST_F(ServiceTest, FilesThatCannotBeTakenStayInPickupWithAClearError)
{
    InstallServiceWithSink();
    std::filesystem::create_directories(Pickup());
    WriteText(Pickup() / "bare.eml", "Subject: no envelope\r\n\r\nBody\r\n");
    std::filesystem::create_symlink("/etc/passwd", Pickup() / "link.eml");
    FillPickup(1, 0);
    const ProcessResult result = Service("pickup --settle 0 --threads 2");
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_NE(
        result.err.find("bare.eml: not a message of the Pickup folder: no X-Sender line before the message; "
                        "left in Pickup"),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("link.eml: not a regular file; left in Pickup"), std::string::npos);
    EXPECT_EQ(ReadText(Pickup() / "bare.eml"), "Subject: no envelope\r\n\r\nBody\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(Pickup() / "link.eml"));
    EXPECT_EQ(Files(Drop()).size(), 1u);
}

TEST_F(ServiceTest, AFullDiskOrAnUnwritableDropKeepsTheMessages)
{
    InstallServiceWithSink();
    FillPickup(3, 0, 4096);
    // A file size limit (1 KiB) below the size of every result: each write fails, while the
    // short error lines still reach the test.
    const ProcessResult limited =
        Run("ulimit -f 1; " + std::string(BuiltFiles::kService) + " pickup --settle 0 --threads 2");
    EXPECT_EQ(limited.exitCode, 75);
    EXPECT_NE(
        limited.err.find("cannot be written to " + Drop().string() + ": File too large; left in Pickup"),
        std::string::npos)
        << limited.err;
    EXPECT_EQ(Files(Pickup()).size(), 3u);
    EXPECT_TRUE(Files(Drop()).empty());

    std::filesystem::remove_all(Drop());
    WriteText(Drop(), "a file where the Drop folder belongs");
    const ProcessResult blocked = Service("pickup --settle 0 --threads 2 --drop " + Drop().string());
    EXPECT_EQ(blocked.exitCode, 75);
    EXPECT_NE(blocked.err.find("cannot create the folder " + Drop().string()), std::string::npos)
        << blocked.err;
    EXPECT_EQ(Files(Pickup()).size(), 3u);

    std::filesystem::remove(Drop());
    const ProcessResult recovered = Service("pickup --settle 0");
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    ExpectAllDeliveredOnce(3);
}

TEST_F(ServiceTest, KilledAtRandomMomentsNoMessageIsLostOrDoubled)
{
    InstallServiceWithSink();
    constexpr int kMessages = 1500;
    FillPickup(kMessages);
    std::mt19937 random(12345);
    std::string reported;
    for (int round = 0; round < 20; ++round)
    {
        const int delayMs = std::uniform_int_distribution<int>(5, 150)(random);
        const ProcessResult killed = Run(std::string(BuiltFiles::kService) +
                                         " pickup --watch --settle 0 --threads 4 & pid=$!; sleep " +
                                         std::to_string(delayMs / 1000.0) + "; kill -9 $pid; wait $pid");
        reported += killed.err;
    }
    const ProcessResult last = Service("pickup --settle 0 --threads 4");
    EXPECT_EQ(last.exitCode, 0) << last.err;
    // A stop from outside that falls three times on the same message while it is served alone
    // cannot be told from a message that stops the service: rarely one is set aside, never lost.
    ExpectEachMessageOnce(kMessages, 1);
    if (HasFailure())
        ADD_FAILURE() << reported << last.err;
}

TEST_F(ServiceTest, WatchServesNewFilesUntilStoppedAndOneProcessServesAFolder)
{
    InstallServiceWithSink();
    const pid_t pid = StartService("pickup --watch --interval-ms 50", "watch");
    // However slowly the watcher starts, it holds the folder's lock (listed in /proc/locks by the
    // lock file's inode) before the second pickup is started.
    const auto watcherHoldsTheLock = [this]
    {
        struct stat status = {};
        return stat((Pickup() / ".lock").c_str(), &status) == 0 &&
               ReadText("/proc/locks").find(":" + std::to_string(status.st_ino) + " ") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(watcherHoldsTheLock));
    const ProcessResult second = Service("pickup --settle 0");
    EXPECT_EQ(second.exitCode, 75);
    EXPECT_NE(second.err.find("another pickup process serves " + Pickup().string()), std::string::npos);

    FillPickup(20);
    WaitUntil([&] { return Files(Drop()).size() >= 20; });
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitForExit(pid));
    EXPECT_NE(ReadText(m_base / "watch.out").find("pickup: 20 delivered"), std::string::npos);
    ExpectAllDeliveredOnce(20);
}

namespace
{
// The resident memory of a process in kB, from its status; 0 when it is gone.
long ResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
} // namespace

// A watching service that served a large message does not keep it (and its copies) while idle.
TEST_F(ServiceTest, WatchGivesBackTheMemoryOfALargeMessageOnceIdle)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    InstallServiceWithSink();
    const pid_t pid = StartService("pickup --watch --settle 0 --interval-ms 50", "watch");
    FillPickup(1);
    ASSERT_TRUE(WaitUntil([&] { return Files(Drop()).size() == 1; }));
    const long before = ResidentKilobytes(pid);
    ASSERT_GT(before, 0);

    // Below glibc's raised mmap threshold, so its buffers come from the heap, which keeps them.
    constexpr std::size_t kLarge = 24u << 20;
    FillPickup(1, 1, kLarge);
    ASSERT_TRUE(WaitUntil([&] { return Files(Drop()).size() == 2; }));
    const long allowed = before + static_cast<long>(kLarge / 1024 / 3);
    long resident = 0;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            resident = ResidentKilobytes(pid);
            return resident <= allowed;
        }))
        << "resident " << resident << " kB, " << before << " kB before the large message";
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitForExit(pid));
    ExpectAllDeliveredOnce(2);
}
