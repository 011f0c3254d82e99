#pragma once
// The background probe of a given-up directory: while the hold-off lasts, one thread of one
// process of the platform root connects and binds to the directory again, a second after its last
// try, so that the directory is back as soon as it answers instead of after the whole hold-off; no
// message waits for it. A try without an answer starts the hold-off again. The probe ends with
// the hold-off, and at the end of the process without waiting for a try in progress.

#include "platform/adsi/DirectorySettings.h"

#include <condition_variable>
#include <mutex>

class CHoldOffFile;

class CDirectoryProbe
{
public:
    CDirectoryProbe();
    ~CDirectoryProbe();
    CDirectoryProbe(const CDirectoryProbe&) = delete;
    CDirectoryProbe& operator=(const CDirectoryProbe&) = delete;

    // Starts probing the directory unless this process probes already or another process of the
    // platform root does.
    void Start(const CDirectorySettings& settings, CHoldOffFile& holdOffs);
    // The process ends: a waiting probe stops at once, a try in progress at its end.
    void Stop();

private:
    void Run(const CDirectorySettings& settings, CHoldOffFile& holdOffs);
    // Waits for the next try; false when the process ends.
    bool WaitForNextTry();
    static void TryOnce(const CDirectorySettings& settings);

    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_running = false;
    bool m_stopping = false;
};
