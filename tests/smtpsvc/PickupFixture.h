#pragma once
// A machine with the SMTP service and the sink (with the test engine), and Pickup folders filled
// with numbered messages whose delivery the tests check.

#include "tests/sink/SinkTestFixture.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

inline const std::string kMark = "[processed by the test engine]";

class ServiceTest : public SinkMachineTest
{
protected:
    // A test that stops at a failed assertion leaves no service running into later tests.
    void TearDown() override
    {
        std::error_code ignored;
        const std::filesystem::path service = std::filesystem::canonical(BuiltFiles::kService, ignored);
        // Only the service: a process that ended may have passed its id on.
        for (const pid_t pid : m_started)
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == service)
                kill(pid, SIGKILL);
        SinkMachineTest::TearDown();
    }

    static std::string Message(int number, std::size_t padding = 0)
    {
        return "X-Sender: sender@example.com\r\nX-Receiver: someone@example.org\r\n"
               "From: sender@example.com\r\nSubject: Message " +
               std::to_string(number) + "\r\n\r\nBody of message " + std::to_string(number) + "\r\n" +
               std::string(padding, 'x') + "\r\n";
    }

    // Each message is placed whole, as a mail program places it: a service that runs meanwhile
    // with no settle time would otherwise take a file that is still empty.
    void FillPickup(int count, int first = 0, std::size_t padding = 0) const
    {
        std::filesystem::create_directories(Pickup());
        for (int i = first; i < first + count; ++i)
        {
            const std::string name = "m" + std::to_string(i) + ".eml";
            WriteText(Pickup() / ("." + name), Message(i, padding));
            std::filesystem::rename(Pickup() / ("." + name), Pickup() / name);
        }
    }

    // The files of a folder, without the service's own dot-entries.
    static std::vector<std::filesystem::path> Files(const std::filesystem::path& folder)
    {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            if (entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
        return files;
    }

    // Starts the service in the background with its output in NAME.out and NAME.err of the
    // test's folder, and its exit status in NAME.status once it ends (ExitStatus); its process id.
    pid_t StartService(const std::string& arguments, const std::string& name,
                       const std::string& environment = {}) const
    {
        const std::string file = (m_base / name).string();
        const pid_t pid =
            std::stoi(Run("(" + environment + " " + BuiltFiles::kService + " " + arguments + " >" + file +
                          ".out 2>" + file + ".err & echo $! >" + file + ".pid; wait $!; echo $? >" + file +
                          ".status) >/dev/null 2>&1 & while [ ! -s " + file +
                          ".pid ]; do sleep 0.01; done; cat " + file + ".pid")
                          .out);
        m_started.push_back(pid);
        return pid;
    }

    // The exit status of a service started by StartService that has ended (128 + N for signal N).
    int ExitStatus(const std::string& name) const
    {
        const std::filesystem::path status = m_base / (name + ".status");
        if (!WaitUntil([&] { return ReadText(status).find('\n') != std::string::npos; }))
            return -1;
        return std::stoi(ReadText(status));
    }

    // Waits (for a slow machine: up to a minute) until the condition holds; whether it does.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1200; ++i)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    // Waits for the process to end, killing it when it does not; whether it ended by itself.
    static bool WaitForExit(pid_t pid)
    {
        const bool ended = WaitUntil([pid] { return kill(pid, 0) != 0; });
        if (!ended)
            kill(pid, SIGKILL);
        return ended;
    }

    // Every message of 0..count-1 is in Drop exactly once, whole and processed, and Pickup is
    // empty (claims included).
    void ExpectAllDeliveredOnce(int count) const { ExpectEachMessageOnce(count, std::nullopt); }

    // As ExpectAllDeliveredOnce, but up to mostSetAside of the messages may be in Badmail instead,
    // as they came, each with its report. Without a number Badmail is not looked at.
    void ExpectEachMessageOnce(int count, std::optional<std::size_t> mostSetAside) const
    {
        std::map<int, int> seen;
        const auto drops = Files(Drop());
        for (const auto& file : drops)
        {
            const std::string text = ReadText(file);
            ASSERT_EQ(text.rfind("X-Sender: sender@example.com\r\nX-Receiver: someone@example.org\r\n", 0),
                      0u)
                << file;
            ASSERT_NE(text.find(kMark), std::string::npos) << "not whole: " << file;
            ++seen[MessageNumber(text, file)];
        }
        std::size_t setAside = 0;
        for (const auto& file :
             mostSetAside ? Files(m_root / "mailroot" / "Badmail") : std::vector<std::filesystem::path>{})
            if (file.extension() != ".report")
            {
                ++setAside;
                ++seen[MessageNumber(ReadText(file), file)];
                EXPECT_TRUE(std::filesystem::exists(file.string() + ".report")) << file;
            }
        EXPECT_LE(setAside, mostSetAside.value_or(0));
        EXPECT_EQ(drops.size() + setAside, static_cast<std::size_t>(count));
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
        for (const auto& [number, times] : seen)
            EXPECT_EQ(times, 1) << "message " << number;
        EXPECT_TRUE(Files(Pickup()).empty());
        EXPECT_TRUE(Files(Pickup() / ".claimed").empty());
    }

    static int MessageNumber(const std::string& text, const std::filesystem::path& file)
    {
        const std::size_t at = text.find("Subject: Message ");
        EXPECT_NE(at, std::string::npos) << file;
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + 17));
    }

private:
    mutable std::vector<pid_t> m_started; // by StartService
};
