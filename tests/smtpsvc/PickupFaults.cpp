// Faults for vyr-smtpsvc at exact moments, preloaded into the service by the tests (LD_PRELOAD)
// and steered by the environment:
//   VYR_FAULT_KILL_ON_UNLINK=TEXT   SIGKILL when a path holding TEXT is unlinked
//   VYR_FAULT_KILL_ON_OPEN=TEXT     SIGKILL when a path holding TEXT is opened
//   VYR_FAULT_KILL_ON_RENAME=TEXT   SIGKILL when a path holding TEXT is renamed without replacing
//   VYR_FAULT_OPEN_DELAY_MS=N       N ms of delay whenever a claim is opened
//   VYR_FAULT_THREADS=N             every thread after the first N is refused (EAGAIN)
// It also exports VYRConfigureSink as a configuration interface that never closes.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
bool Holds(const char* path, const char* variable)
{
    const char* text = std::getenv(variable);
    return path != nullptr && text != nullptr && *text != '\0' && std::strstr(path, text) != nullptr;
}

void BeforeOpen(const char* path)
{
    if (Holds(path, "VYR_FAULT_KILL_ON_OPEN"))
        raise(SIGKILL);
    if (const char* delay = std::getenv("VYR_FAULT_OPEN_DELAY_MS");
        delay != nullptr && path != nullptr && std::strstr(path, "/.claimed/") != nullptr)
        usleep(static_cast<useconds_t>(std::atoi(delay)) * 1000);
}

template <class TFunction> TFunction Next(const char* name)
{
    return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, name));
}

int OpenWith(const char* name, const char* path, int flags, va_list arguments)
{
    BeforeOpen(path);
    const mode_t mode =
        (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
    return Next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int unlink(const char* path)
{
    if (Holds(path, "VYR_FAULT_KILL_ON_UNLINK"))
        raise(SIGKILL);
    return Next<int (*)(const char*)>("unlink")(path);
}

extern "C" __attribute__((visibility("default"))) int
renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (Holds(from, "VYR_FAULT_KILL_ON_RENAME"))
        raise(SIGKILL);
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromFolder, from,
                                                                                        toFolder, to, flags);
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenWith("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenWith("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument)
{
    static std::atomic<int> created{0};
    if (const char* most = std::getenv("VYR_FAULT_THREADS"); most != nullptr && created++ >= std::atoi(most))
        return EAGAIN;
    return Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create")(
        thread, attributes, run, argument);
}

extern "C" __attribute__((visibility("default"))) int VYRConfigureSink()
{
    for (;;)
        pause();
}
