#include "platform/adsi/DirectoryProbe.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryAvailability.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/HoldOffFile.h"
#include "platform/adsi/LdapConnection.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr auto PauseBetweenTries = std::chrono::seconds(1);

// The probe of the process, stopped by the end of the process: the static objects that a try
// uses (libldap's own among them) go away then.
std::atomic<CDirectoryProbe*> g_probe{nullptr};

struct CStopAtExit
{
    ~CStopAtExit()
    {
        if (CDirectoryProbe* probe = g_probe.load())
            probe->Stop();
    }
} g_stopAtExit;
} // namespace

CDirectoryProbe::CDirectoryProbe()
{
    g_probe = this;
}

CDirectoryProbe::~CDirectoryProbe()
{
    g_probe = nullptr;
}

void CDirectoryProbe::Start(const CDirectorySettings& settings, CHoldOffFile& holdOffs)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running || m_stopping || !holdOffs.ClaimProbe(settings.HoldOffFolder()))
        return;
    m_running = true;
    // Detached: the process may end while a try waits for the directory.
    std::thread(&CDirectoryProbe::Run, this, settings, std::ref(holdOffs)).detach();
}

void CDirectoryProbe::Stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_stopped.notify_all();
}

bool CDirectoryProbe::WaitForNextTry()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_stopped.wait_for(lock, PauseBetweenTries, [this] { return m_stopping; });
}

void CDirectoryProbe::Run(const CDirectorySettings& settings, CHoldOffFile& holdOffs)
{
    while (WaitForNextTry() && CDirectoryAvailability::Instance().IsGivenUp(settings))
        TryOnce(settings);
    holdOffs.ReleaseProbe(settings.HoldOffFolder());
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

// A bind that the directory answers ends the hold-off, and so does any other answer (a refused
// connection, refused credentials): the hold-off only keeps messages from waiting for a silent
// directory. A try without an answer has started the hold-off again.
void CDirectoryProbe::TryOnce(const CDirectorySettings& settings)
{
    try
    {
        CLdapConnection connection(settings);
        connection.Open();
    }
    catch (const CDirectoryError& error)
    {
        if (error.Result() != HRESULT_FROM_WIN32(ERROR_TIMEOUT))
            CDirectoryAvailability::Instance().Answered(settings);
    }
    catch (const std::exception&)
    {
        // Tried again after the pause.
    }
}
