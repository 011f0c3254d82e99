// vyr-smtpsvc pickup under faults: a full Drop folder, kills at the moment of publishing and by a
// message, large messages, files still being written, entries of other accounts, stop signals,
// bad envelopes and the modes of what it makes. Run as root, the tests mount small file systems
// and act as other accounts; where the kernel refuses that, they are skipped.

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "tests/smtpsvc/PickupFixture.h"

#include <fstream>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr uid_t kOtherAccount = 65534; // nobody

class PickupFaultTest : public ServiceTest
{
protected:
    void TearDown() override
    {
        if (!m_mounted.empty())
            umount2(m_mounted.c_str(), MNT_DETACH);
        ServiceTest::TearDown();
    }

    // The service with the fault library preloaded and the faults in environment.
    ProcessResult ServiceWithFaults(const std::string& environment, const std::string& arguments) const
    {
        return Run(FaultEnvironment(environment) + " " + BuiltFiles::kService + " " + arguments);
    }
    static std::string FaultEnvironment(const std::string& environment)
    {
        // A sanitized service has its runtime first; the fault library only comes before it.
        return "env LD_PRELOAD=" + std::string(VYR_PICKUP_FAULTS) +
               " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 " + environment;
    }

    // A file system of its own (tmpfs) of that size at the folder; false where mounting is refused.
    bool MountSmall(const std::filesystem::path& folder, const std::string& size)
    {
        std::filesystem::create_directories(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0750").c_str()) != 0)
            return false;
        m_mounted = folder;
        return true;
    }

    void SetServiceSetting(const char* name, DWORD value) const
    {
        CRegistryKey settings;
        ASSERT_EQ(settings.Create(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey), ERROR_SUCCESS);
        ASSERT_EQ(settings.SetDword(name, value), ERROR_SUCCESS);
    }

    static mode_t ModeOf(const std::filesystem::path& path)
    {
        struct stat info
        {
        };
        return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    std::filesystem::path m_mounted;
};
} // namespace

TEST_F(PickupFaultTest, WatchTriesInputOutputFailuresAgainAndRemembersOnlyBadContent)
{
    InstallServiceWithSink();
    if (!MountSmall(Drop(), "64k"))
        GTEST_SKIP() << "mounting a tmpfs is refused here";
    FillPickup(12, 0, 16 * 1024);
    WriteText(Pickup() / "bare.eml", "Subject: no envelope\r\n\r\nBody\r\n");
    const pid_t pid = StartService("pickup --watch --settle 0 --interval-ms 50", "watch");
    ASSERT_TRUE(
        WaitUntil([&] { return ReadText(m_base / "watch.err").find("No space left") != std::string::npos; }));
    // The disk is freed: every message goes out without being touched.
    ASSERT_EQ(mount(nullptr, Drop().c_str(), nullptr, MS_REMOUNT, "size=16m"), 0);
    EXPECT_TRUE(WaitUntil([&] { return Files(Drop()).size() >= 12; }));
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitForExit(pid));
    std::filesystem::remove(Pickup() / "bare.eml");
    ExpectAllDeliveredOnce(12);
    EXPECT_EQ(CountOccurrences(ReadText(m_base / "watch.err"), "bare.eml: not a message"), 1u);
}

TEST_F(PickupFaultTest, AResultTakenFromDropBeforeTheClaimWasRemovedIsNotDeliveredAgain)
{
    InstallServiceWithSink();
    FillPickup(1);
    // Killed when the claim is to be removed, after the result has been published.
    const ProcessResult killed =
        ServiceWithFaults("VYR_FAULT_KILL_ON_UNLINK=#m0.eml", "pickup --settle 0 --threads 1");
    ASSERT_NE(killed.exitCode, 0);
    ASSERT_EQ(Files(Drop()).size(), 1u);
    // The message's log lines were written before its result was published.
    EXPECT_NE(ReadText(LogPath()).find("Test engine processed \"Message 0\""), std::string::npos);
    // The next stage takes the result away before the service starts again.
    std::filesystem::create_directories(m_base / "taken");
    std::filesystem::rename(Files(Drop()).front(), m_base / "taken" / "m0.eml");
    const ProcessResult restarted = Service("pickup --settle 0");
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    EXPECT_TRUE(Files(Drop()).empty());
    EXPECT_TRUE(Files(Pickup() / ".claimed").empty());
    EXPECT_NE(ReadText(m_base / "taken" / "m0.eml").find(kMark), std::string::npos);
}

// The workers remove the claims of placed results only after a later flush of Drop, while they
// go on with other messages: a kill then leaves several done claims beside their results, and the
// next start removes them without placing or serving anything twice.
TEST_F(PickupFaultTest, DoneClaimsLeftByAKillAmongManyMessagesAreRemovedWithoutSecondDelivery)
{
    InstallServiceWithSink();
    constexpr int kMessages = 40;
    FillPickup(kMessages);
    const ProcessResult killed =
        ServiceWithFaults("VYR_FAULT_KILL_ON_UNLINK=#m20.eml", "pickup --settle 0 --threads 4");
    ASSERT_NE(killed.exitCode, 0);
    ASSERT_FALSE(Files(Pickup() / ".claimed").empty());
    const ProcessResult restarted = Service("pickup --settle 0 --threads 4");
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    EXPECT_TRUE(Files(Pickup() / ".claimed").empty());
    ExpectAllDeliveredOnce(kMessages);
}

// Killed between marking the claim done and publishing its result, and the state that an earlier
// version left at that moment (a done marker beside the claim): the next start publishes each
// pending result once.
TEST_F(PickupFaultTest, APendingResultOfADoneClaimIsPublishedOnceAtTheNextStart)
{
    InstallServiceWithSink();
    FillPickup(1);
    const ProcessResult killed =
        ServiceWithFaults("VYR_FAULT_KILL_ON_RENAME=/.pub-", "pickup --settle 0 --threads 1");
    ASSERT_NE(killed.exitCode, 0);
    ASSERT_TRUE(Files(Drop()).empty());
    const std::filesystem::path claims = Pickup() / ".claimed";
    ASSERT_EQ(Files(claims).size(), 1u) << "the claim is marked done by its own name";

    WriteText(claims / "1.1-1-1#m1.eml", Message(1));
    WriteText(claims / "1.1-1-1.done", "");
    WriteText(Drop() / ".pub-1.1-1-1", Message(1) + kMark + "\r\n");
    const ProcessResult restarted = Service("pickup --settle 0");
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    ExpectAllDeliveredOnce(2);
}

// The workers write results ahead of the threads that wait for the disk and publish them: a kill
// at the first publishing leaves results written but not marked done, results marked done but not
// placed, and claims not yet removed, side by side. Each is delivered once after the restart, and
// no pending result stays in Drop.
TEST_F(PickupFaultTest, AKillWhileResultsWaitToBePublishedLosesAndRepeatsNothing)
{
    InstallServiceWithSink();
    constexpr int kMessages = 60;
    FillPickup(kMessages);
    const ProcessResult killed =
        ServiceWithFaults("VYR_FAULT_KILL_ON_RENAME=/.pub-", "pickup --settle 0 --threads 4");
    ASSERT_NE(killed.exitCode, 0);
    ASSERT_FALSE(Files(Pickup() / ".claimed").empty());
    const ProcessResult restarted = Service("pickup --settle 0 --threads 4");
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    ExpectAllDeliveredOnce(kMessages);
    for (const auto& entry : std::filesystem::directory_iterator(Drop()))
        EXPECT_NE(entry.path().filename().string().rfind(".pub-", 0), 0u) << entry.path();
}

// The threads that finish results start as they are needed, while messages are in hand: one that
// the system refuses leaves the work to the threads there are, down to the worker itself.
TEST_F(PickupFaultTest, ThreadsTheSystemRefusesLeaveTheWorkToThoseThereAre)
{
    InstallServiceWithSink();
    constexpr int kMessages = 30;
    FillPickup(kMessages);
    const ProcessResult result = ServiceWithFaults("VYR_FAULT_THREADS=1", "pickup --settle 0 --threads 4");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ExpectAllDeliveredOnce(kMessages);
}

TEST_F(PickupFaultTest, AMessageThatKillsTheServiceThreeTimesIsSetAsideInBadmail)
{
    InstallServiceWithSink();
    FillPickup(3);
    for (int run = 0; run < 3; ++run)
    {
        const ProcessResult killed =
            ServiceWithFaults("VYR_FAULT_KILL_ON_OPEN=#m1.eml", "pickup --settle 0 --threads 1");
        ASSERT_NE(killed.exitCode, 0);
    }
    const ProcessResult last =
        ServiceWithFaults("VYR_FAULT_KILL_ON_OPEN=#m1.eml", "pickup --settle 0 --threads 1");
    EXPECT_EQ(last.exitCode, 75);
    const std::filesystem::path badmail = m_root / "mailroot" / "Badmail";
    EXPECT_NE(last.err.find("m1.eml: set aside as " + (badmail / "m1.eml").string() +
                            ": the service stopped 3 times while it served this message"),
              std::string::npos)
        << last.err;
    EXPECT_NE(last.out.find(", 1 set aside in " + badmail.string()), std::string::npos) << last.out;
    EXPECT_EQ(ReadText(badmail / "m1.eml"), Message(1));
    EXPECT_NE(ReadText(badmail / "m1.eml.report").find("Reason: the service stopped 3 times"),
              std::string::npos);
    EXPECT_EQ(Files(Drop()).size(), 2u);
    EXPECT_TRUE(Files(Pickup()).empty());
    EXPECT_TRUE(Files(Pickup() / ".claimed").empty());
}

TEST_F(PickupFaultTest, AMessageAboveTheMaximumSizeIsSentOnUnchangedOrRefused)
{
    InstallServiceWithSink();
    SetServiceSetting("MaxMessageSize", 4096);
    FillPickup(1, 0);
    FillPickup(1, 1, 8192);
    const ProcessResult passed = Service("pickup --settle 0");
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    const std::string large = Message(1, 8192);
    const std::string content = large.substr(large.find("From:"));
    EXPECT_NE(passed.err.find("m1.eml: " + std::to_string(content.size()) +
                              " bytes, more than the maximum message size of 4096 bytes; sent on unchanged"),
              std::string::npos)
        << passed.err;
    std::size_t unchanged = 0, processed = 0;
    for (const auto& file : Files(Drop()))
    {
        const std::string text = ReadText(file);
        unchanged += text == large;
        processed += text.find(kMark) != std::string::npos;
    }
    EXPECT_EQ(unchanged, 1u);
    EXPECT_EQ(processed, 1u);

    CRegistryKey settings;
    ASSERT_EQ(settings.Create(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey), ERROR_SUCCESS);
    ASSERT_EQ(settings.SetString("OversizeAction", "refuse"), ERROR_SUCCESS);
    FillPickup(1, 1, 8192);
    const ProcessResult refused = Service("pickup --settle 0");
    EXPECT_EQ(refused.exitCode, 75);
    EXPECT_NE(refused.err.find("more than the maximum message size of 4096 bytes (refused); left in Pickup"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadText(Pickup() / "m1.eml"), large);
}

TEST_F(PickupFaultTest, AFileStillBeingWrittenIsTakenOnlyWhenWhole)
{
    InstallServiceWithSink();
    std::filesystem::create_directories(Pickup());
    const pid_t pid = StartService("pickup --watch --interval-ms 50", "watch");
    // A slow writer: the envelope and the header first, the body a second later.
    const std::string head = "X-Sender: sender@example.com\r\nX-Receiver: someone@example.org\r\n"
                             "From: sender@example.com\r\nSubject: Slow\r\n\r\n";
    Run("(printf '" + std::string("%s") + "' '" + head +
        "'; sleep 1; printf 'The rest of the body\\r\\n') > " + (Pickup() / "slow.eml").string());
    EXPECT_TRUE(WaitUntil([&] { return Files(Drop()).size() == 1; }));
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitForExit(pid));
    ASSERT_EQ(Files(Drop()).size(), 1u);
    const std::string result = ReadText(Files(Drop()).front());
    EXPECT_NE(result.find("The rest of the body\r\n"), std::string::npos) << result;
    EXPECT_NE(result.find(kMark), std::string::npos);
}

TEST_F(PickupFaultTest, LockAndClaimsOfAnotherAccountAreRefused)
{
    InstallServiceWithSink();
    FillPickup(2);
    // A Pickup folder that every account may write, as /tmp.
    for (const std::filesystem::path& folder : {m_base, m_root, m_root / "mailroot"})
        chmod(folder.c_str(), 0755);
    chmod(Pickup().c_str(), 01777);
    // Another account holds a lock file of its own.
    const std::string lock = (Pickup() / ".lock").string();
    Run("setpriv --reuid=" + std::to_string(kOtherAccount) + " --regid=" + std::to_string(kOtherAccount) +
        " --clear-groups flock " + lock + " sleep 60 >/dev/null 2>&1 & echo $! > " +
        (m_base / "holder").string());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(lock); }));
    const ProcessResult locked = Service("pickup --settle 0");
    kill(std::stoi(ReadText(m_base / "holder")), SIGKILL);
    EXPECT_EQ(locked.exitCode, 75);
    EXPECT_NE(locked.err.find(lock + " belongs to another account (uid 65534)"), std::string::npos)
        << locked.err;
    std::filesystem::remove(lock);

    // Another account's claims folder, with a claim planted in it.
    const std::filesystem::path claims = Pickup() / ".claimed";
    std::filesystem::remove_all(claims);
    std::filesystem::create_directory(claims);
    WriteText(claims / "1.1-1-1#planted.eml", "X-Sender: a@b\r\nX-Receiver: c@d\r\n\r\nplanted\r\n");
    for (const std::filesystem::path& entry : {claims, claims / "1.1-1-1#planted.eml"})
        ASSERT_EQ(chown(entry.c_str(), kOtherAccount, kOtherAccount), 0);
    chmod(claims.c_str(), 0777);
    ASSERT_TRUE(std::filesystem::exists(claims / "1.1-1-1#planted.eml"));
    const ProcessResult foreign = Service("pickup --settle 0");
    EXPECT_EQ(foreign.exitCode, 75);
    EXPECT_NE(foreign.err.find(claims.string() + " belongs to another account (uid 65534)"),
              std::string::npos)
        << foreign.err;
    EXPECT_TRUE(Files(Drop()).empty());
    EXPECT_EQ(Files(Pickup()).size(), 2u);

    // Its own lock file that others could open is narrowed to the service account.
    std::filesystem::remove_all(claims);
    WriteText(lock, "");
    chmod(lock.c_str(), 0644);
    const ProcessResult own = Service("pickup --settle 0");
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(ModeOf(lock), 0600u);
    ExpectAllDeliveredOnce(2);
}

TEST_F(PickupFaultTest, APickupFolderThatIsTheDropFolderIsRefused)
{
    InstallServiceWithSink();
    FillPickup(1);
    std::filesystem::create_directory_symlink(Pickup(), m_base / "link");
    for (const std::filesystem::path& drop : {Pickup(), m_base / "link"})
    {
        const ProcessResult result = Service("pickup --settle 0 --drop " + drop.string());
        EXPECT_EQ(result.exitCode, 75);
        EXPECT_NE(result.err.find("must be different folders"), std::string::npos) << result.err;
        EXPECT_EQ(ReadText(Pickup() / "m0.eml"), Message(0));
    }
}

TEST_F(PickupFaultTest, StopSignalsEndAOneShotRunAfterTheMessagesInHandAndEndConfigure)
{
    InstallServiceWithSink();
    constexpr int kMessages = 1000;
    FillPickup(kMessages);
    const pid_t pid =
        StartService("pickup --settle 0 --threads 2", "run", FaultEnvironment("VYR_FAULT_OPEN_DELAY_MS=20"));
    ASSERT_TRUE(WaitUntil([&] { return !Files(Drop()).empty(); }));
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitForExit(pid));
    const std::size_t delivered = Files(Drop()).size();
    EXPECT_LT(delivered, static_cast<std::size_t>(kMessages));
    EXPECT_EQ(Files(Pickup()).size() + delivered, static_cast<std::size_t>(kMessages));
    EXPECT_TRUE(Files(Pickup() / ".claimed").empty());
    // Messages are left: the run is to be repeated, and says how many.
    EXPECT_EQ(ExitStatus("run"), 75);
    EXPECT_EQ(ReadText(m_base / "run.out"),
              "pickup: " + std::to_string(delivered) + " delivered to " + Drop().string() + ", " +
                  std::to_string(Files(Pickup()).size()) + " left in " + Pickup().string() + " (stopped)\n");
    const ProcessResult rest = Service("pickup --settle 0");
    EXPECT_EQ(rest.exitCode, 0) << rest.err;
    ExpectAllDeliveredOnce(kMessages);

    const pid_t configure = StartService(std::string("configure ") + VYR_PICKUP_FAULTS, "configure");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(configure, SIGTERM);
    EXPECT_TRUE(WaitForExit(configure));
}

TEST_F(PickupFaultTest, ControlCharactersInEnvelopeAddressesAreRefused)
{
    InstallServiceWithSink();
    std::filesystem::create_directories(Pickup());
    const std::string bad[] = {
        "X-Sender: a@example.com\r\nX-Receiver: b@example.org\rX-Receiver: evil@example.net\r\n\r\nBody\r\n",
        "X-Sender: a@example.com\x01\r\nX-Receiver: b@example.org\r\n\r\nBody\r\n",
    };
    for (std::size_t i = 0; i < std::size(bad); ++i)
        WriteText(Pickup() / ("bad" + std::to_string(i) + ".eml"), bad[i]);
    const ProcessResult result = Service("pickup --settle 0");
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_NE(result.err.find("bad0.eml: not a message of the Pickup folder: a control character in an "
                              "X-Receiver line; left in Pickup"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("bad1.eml: not a message of the Pickup folder: a control character in an "
                              "X-Sender line"),
              std::string::npos);
    EXPECT_TRUE(Files(Drop()).empty());

    const ProcessResult submitted =
        Service("submit --from a@example.com --to \"$(printf 'b@x\\rX-Receiver: c@y')\"");
    EXPECT_EQ(submitted.exitCode, 64);
    EXPECT_NE(submitted.err.find("a control character in the address of --to"), std::string::npos);
}

TEST_F(PickupFaultTest, MailFoldersAndResultsAreClosedToOtherAccounts)
{
    InstallServiceWithSink();
    const std::filesystem::path mailroot = m_root / "mailroot";
    for (const char* folder : {"", "Pickup", "Drop", "Badmail"})
        EXPECT_EQ(ModeOf(mailroot / folder), 0750u) << folder;
    // A umask that takes more than the result's mode, and one that takes nothing.
    for (const char* umask : {"077", "022", "000"})
    {
        SCOPED_TRACE(umask);
        std::filesystem::remove_all(Drop());
        FillPickup(2);
        chmod((Pickup() / "m0.eml").c_str(), 0600);
        chmod((Pickup() / "m1.eml").c_str(), 0644);
        const ProcessResult result =
            Run(std::string("umask ") + umask + "; " + BuiltFiles::kService + " pickup --settle 0");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::map<mode_t, int> modes;
        for (const auto& file : Files(Drop()))
            ++modes[ModeOf(file)];
        EXPECT_EQ(modes, (std::map<mode_t, int>{{0600, 1}, {0640, 1}}));
    }
}

// A message that crashes the engine among good ones, the service started again after each crash:
// as one-shot runs, and as a service under a supervisor. The other messages in hand at a crash
// are served one at a time at the next start, so only the crashing one goes to Badmail, with the
// mode of a result in Drop whatever the umask and its own mode.
TEST_F(PickupFaultTest, OnlyTheMessageThatCrashesTheEngineIsSetAside)
{
    InstallServiceWithSink();
    const std::filesystem::path badmail = m_root / "mailroot" / "Badmail";
    // Each claim opened slowly: at a crash the other workers have messages in hand.
    const std::string environment =
        "umask 000; " + FaultEnvironment("VYR_FAULT_OPEN_DELAY_MS=100 VYR_TEST_ENGINE_CRASH_ON=Crash");
    const struct
    {
        const char* arguments;
        bool watch;
    } modes[] = {
        {"pickup --settle 0 --threads 4", false},
        {"pickup --watch --threads 4 --interval-ms 50", true},
    };
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.arguments);
        for (const std::filesystem::path& folder : {Drop(), badmail})
            std::filesystem::remove_all(folder);
        FillPickup(50);
        const std::filesystem::path crashing = Pickup() / "m25x.eml";
        WriteText(crashing, "X-Sender: sender@example.com\r\nX-Receiver: someone@example.org\r\n"
                            "From: sender@example.com\r\nSubject: Crash\r\n\r\nBody\r\n");
        chmod(crashing.c_str(), 0666);
        for (int crash = 0; crash < 3; ++crash)
        {
            // A watching service that did not crash ends by the time limit, and the test fails.
            const ProcessResult crashed =
                Run(environment + " timeout 300 " + BuiltFiles::kService + " " + mode.arguments);
            ASSERT_TRUE(crashed.exitCode == 128 + SIGKILL || crashed.exitCode == -1)
                << crashed.exitCode << crashed.err;
        }
        if (mode.watch)
        {
            const pid_t pid = StartService(mode.arguments, "watch", environment);
            EXPECT_TRUE(WaitUntil([&] { return Files(Drop()).size() >= 50 && Files(badmail).size() >= 2; }));
            kill(pid, SIGTERM);
            EXPECT_EQ(ExitStatus("watch"), 75);
        }
        else
            EXPECT_EQ(Run(environment + " " + BuiltFiles::kService + " " + mode.arguments).exitCode, 75);
        std::set<std::string> setAside;
        for (const auto& file : Files(badmail))
            setAside.insert(file.filename().string());
        EXPECT_EQ(setAside, (std::set<std::string>{"m25x.eml", "m25x.eml.report"}));
        EXPECT_EQ(ModeOf(badmail / "m25x.eml"), 0640u);
        EXPECT_EQ(ModeOf(badmail / "m25x.eml.report"), 0640u);
        ExpectAllDeliveredOnce(50);
        // The names in Drop sort by the time each message was taken.
        for (const auto& file : Files(Drop()))
            EXPECT_TRUE(std::regex_match(file.filename().string(),
                                         std::regex(R"([0-9]{10}\.[0-9]{9}-[0-9]+-[0-9]+\.eml)")))
                << file;
    }
}

// A one-shot run that gives up on files still being written leaves them, and says so by its exit
// status and its count.
TEST_F(PickupFaultTest, FilesStillBeingWrittenWhenAOneShotRunGivesUpAreCountedAsLeft)
{
    InstallServiceWithSink();
    FillPickup(1);
    const std::filesystem::path growing = Pickup() / "growing.eml";
    WriteText(growing, Message(1));
    const std::string writer = Run("(for i in $(seq 1 600); do echo x >> " + growing.string() +
                                   "; sleep 0.2; done) >/dev/null 2>&1 & echo $!")
                                   .out;
    // The writer adds a line every 0.2 s, far within the settle time even on a loaded machine.
    const ProcessResult result = Service("pickup --settle 20000");
    kill(std::stoi(writer), SIGKILL);
    EXPECT_EQ(result.exitCode, 75) << result.err;
    EXPECT_NE(result.err.find("1 files are still being written; left in Pickup"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out,
              "pickup: 1 delivered to " + Drop().string() + ", 1 left in " + Pickup().string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(growing));
}

// A sparse file above the maximum size, sent on unchanged, keeps its holes in Drop: a large file
// of a few blocks does not fill the disk.
TEST_F(PickupFaultTest, ASparseMessageAboveTheMaximumSizeKeepsItsHoles)
{
    InstallServiceWithSink();
    SetServiceSetting("MaxMessageSize", 4096);
    std::filesystem::create_directories(Pickup());
    const std::filesystem::path sparse = Pickup() / "sparse.eml";
    const std::string head = Message(0);
    const std::string tail = "\r\nThe end\r\n";
    constexpr off_t kSize = 64 << 20;
    WriteText(sparse, head);
    {
        std::filesystem::resize_file(sparse, kSize - static_cast<off_t>(tail.size()));
        std::ofstream(sparse, std::ios::binary | std::ios::app) << tail;
    }
    constexpr blkcnt_t kFewBlocks = (1 << 20) / 512;
    struct stat source
    {
    };
    ASSERT_EQ(stat(sparse.c_str(), &source), 0);
    if (source.st_blocks > kFewBlocks)
        GTEST_SKIP() << "this file system keeps no holes";

    const ProcessResult result = Service("pickup --settle 0");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(Files(Drop()).size(), 1u);
    const std::filesystem::path dropped = Files(Drop()).front();
    struct stat copy
    {
    };
    ASSERT_EQ(stat(dropped.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, kSize);
    EXPECT_LE(copy.st_blocks, kFewBlocks);
    std::ifstream in(dropped, std::ios::binary);
    std::string start(head.size(), '\0'), end(tail.size(), '\0'), middle(4096, 'x');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    in.seekg(kSize / 2);
    in.read(middle.data(), static_cast<std::streamsize>(middle.size()));
    in.seekg(kSize - static_cast<off_t>(tail.size()));
    in.read(end.data(), static_cast<std::streamsize>(end.size()));
    EXPECT_EQ(start, head);
    EXPECT_EQ(middle, std::string(4096, '\0'));
    EXPECT_EQ(end, tail);
}

// As submit: a message with LF line ends comes out of Drop with LF line ends, its envelope too,
// whether the sinks served it or it was sent on unchanged for its size; CR LF stays CR LF.
TEST_F(PickupFaultTest, PickupKeepsTheLineEndsOfEachMessageNeverMixed)
{
    InstallServiceWithSink();
    SetServiceSetting("MaxMessageSize", 4096);
    const std::string envelope = "X-Sender: sender@example.com\nX-Receiver: someone@example.org\n";
    const std::string large(5000, 'x');
    const struct
    {
        std::string input;
        std::string output;
    } cases[] = {
        {envelope + "From: sender@example.com\nSubject: LF\n\nHallo\n",
         envelope + "From: sender@example.com\nSubject: LF\n\nHallo\n\n" + kMark + "\n"},
        {Message(1), Message(1) + "\r\n" + kMark + "\r\n"},
        {envelope + "Subject: large\n\n" + large + "\n", envelope + "Subject: large\n\n" + large + "\n"},
        // Within the size with LF, above it once every line ends in CR LF.
        {envelope + "Subject: grows\n\n" + std::string(2100, '\n'),
         envelope + "Subject: grows\n\n" + std::string(2100, '\n')},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.input.substr(0, 120));
        std::filesystem::remove_all(Drop());
        std::filesystem::create_directories(Pickup());
        WriteText(Pickup() / "message.eml", test.input);
        const ProcessResult result = Service("pickup --settle 0");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(Files(Drop()).size(), 1u);
        EXPECT_EQ(ReadText(Files(Drop()).front()), test.output);
    }
}

// The registrar's report and the example rule file get the mode of a result in Drop whatever
// the umask; a report that an earlier version left wider is narrowed.
TEST_F(PickupFaultTest, TheRegistrarsReportAndTheExampleRulesHaveTheModeOfDropWhateverTheUmask)
{
    InstallServiceWithSink();
    std::filesystem::remove(ReportPath());
    const std::string registrar =
        "umask 000; " + std::string(BuiltFiles::kService) + " regsvr " + SinkPath().string();
    ASSERT_EQ(Run(registrar).exitCode, 0);
    EXPECT_EQ(ModeOf(ReportPath()), 0640u);
    chmod(ReportPath().c_str(), 0666);
    ASSERT_EQ(Run(registrar).exitCode, 0);
    EXPECT_EQ(ModeOf(ReportPath()), 0640u);

    const std::filesystem::path rules = m_product / "VYRDisclaimer.dat";
    const ProcessResult made = Run("umask 000; " + std::string(VYR_MAKE_EXAMPLE_RULES) + " " +
                                   rules.string() + " " + m_product.string());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(ModeOf(rules), 0640u);
}
