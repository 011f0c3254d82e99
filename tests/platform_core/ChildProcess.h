#pragma once
// Runs part of a test in a forked child: as another user (the child gives up root for good), or
// where the process-wide system code page must differ. The child reports what it saw as a text,
// which the test compares; a child that dies says so in that text.

#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// An account as the tests need it (getpwnam's answer is overwritten by the next call).
struct TestAccount
{
    std::string name;
    uid_t pw_uid = 0;
    gid_t pw_gid = 0;
};

inline const TestAccount* FindAccount(const char* name)
{
    static std::map<std::string, TestAccount> accounts;
    const passwd* entry = getpwnam(name);
    if (entry == nullptr)
        return nullptr;
    return &(accounts[name] = TestAccount{entry->pw_name, entry->pw_uid, entry->pw_gid});
}

// The unprivileged account that ownership tests run as, and a second one that owns what the
// first must not trust.
inline const TestAccount* UnprivilegedUser()
{
    return FindAccount("nobody");
}
inline const TestAccount* OtherUser()
{
    return FindAccount("daemon");
}
inline const TestAccount* RootAccount()
{
    return FindAccount("root");
}

inline std::string RunInChild(const std::function<std::string()>& body, const TestAccount* user = nullptr)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0)
    {
        close(channel[0]);
        std::string result;
        if (user != nullptr &&
            (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0))
            result = "cannot become " + user->name;
        else
            result = body();
        const ssize_t written = write(channel[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string result;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        result += " [child died of signal " + std::to_string(WTERMSIG(status)) + "]";
    return result;
}
