#include "smtpsink/SMTPEventSink.h"

#include "common/Paths.h"
#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/LongRunningService.h"
#include "platform/win32/CodePage.h"
#include "smtpsink/LogFile.h"
#include "smtpsink/SinkFolder.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* SourceName()
{
    const char* file = __FILE__;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            file = p + 1;
    return file;
}

// Copies a file to a new file; fails when the target exists. The target is flushed to the disk
// before the log it copies is emptied.
int CopyToNewFile(const std::string& from, const std::string& to)
{
    const int in = open(CodePagePathToFileSystem(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = open(CodePagePathToFileSystem(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         CSharedLogFile::kFileMode);
    if (out < 0)
    {
        const int error = errno;
        close(in);
        return error;
    }
    int error = 0;
    char buffer[65536];
    for (;;)
    {
        const ssize_t count = read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            error = count < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < count && error == 0;)
        {
            const ssize_t written = write(out, buffer + done, static_cast<std::size_t>(count - done));
            if (written < 0 && errno != EINTR)
                error = errno;
            else if (written > 0)
                done += written;
        }
        if (error != 0)
            break;
    }
    if (error == 0 && fsync(out) != 0)
        error = errno;
    if (close(out) != 0 && error == 0)
        error = errno;
    close(in);
    if (error != 0)
        unlink(CodePagePathToFileSystem(to).c_str());
    return error;
}

// The service tells the mail server's log what its standard error says; a message that leaves
// without the agent's work must show there too, not only in the agent's own log.
void SayPassedUnchanged(const std::string& reason)
{
    std::fprintf(stderr, "VYRDisclaimer: %s (the message passes unchanged)\n", reason.c_str());
}

bool FileSize(const std::string& path, std::uintmax_t& size)
{
    struct stat info
    {
    };
    if (stat(CodePagePathToFileSystem(path).c_str(), &info) != 0)
        return false;
    size = static_cast<std::uintmax_t>(info.st_size);
    return true;
}
} // namespace

CSMTPEventSink::CSMTPEventSink() : m_proxy(kEngineLibrary) {}

CSMTPEventSink::~CSMTPEventSink() = default;

HRESULT CSMTPEventSink::InternalQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ISMTPEventSink)
        *object = static_cast<ISMTPEventSink*>(this);
    else if (iid == IID_IMailTransportOnPostCategorize)
        *object = static_cast<IMailTransportOnPostCategorize*>(this);
    else if (iid == IID_IEventIsCacheable)
        *object = static_cast<IEventIsCacheable*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CSMTPEventSink::FinalConstruct()
{
    try
    {
        CLogFile* log = GetLogFile();
        if (!log->IsOpen())
            OpenLog(*log);
        log->Info("VYRDisclaimerSmtpSink.so loaded.");
    }
    catch (...)
    {
        // A sink without a log still passes the mail on.
    }
    return S_OK;
}

// Only the start of a long-running service starts the log afresh: a short run for one message
// appends, or each message would empty the log of all the others. The old log goes into the
// archive first, as a rotation does, so that a restart loses no line; a log that cannot be
// archived is kept and appended to.
void CSMTPEventSink::OpenLog(CLogFile& log)
{
    if (m_logPath.empty())
        m_logPath = GetSinkLibraryFolder() + "VYRDisclaimer.log";
    std::uintmax_t size = 0;
    const bool hadLines = FileSize(m_logPath, size) && size > 0;
    log.Open(FALSE, VYR_THIS_MODULE);
    if (!CLongRunningService::IsDeclared() || !hadLines)
        return;
    std::string archivePath;
    if (log.RotateIfLarger(0, [&] { return ArchiveLog(archivePath); }) ==
        CSharedLogFile::Rotation::ArchiveFailed)
        log.ErrorFormat("Failed to archive the log file to %s. The log file is kept.", archivePath.c_str());
}

void CSMTPEventSink::FinalRelease()
{
    GetLogFile()->Info("VYRDisclaimerSmtpSink.so unloaded.");
}

HRESULT CSMTPEventSink::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CSMTPEventSink::IsCacheable()
{
    return S_OK;
}

HRESULT CSMTPEventSink::OnMessagePostCategorize(IMailMsgProperties* message, IMailMsgNotify* /*notify*/,
                                                void* /*context*/)
{
    std::lock_guard lock(m_lock);
    try
    {
        ProcessMessage(message);
    }
    catch (const CVYRException& exception)
    {
        GetLogFile()->LogException(exception);
        SayPassedUnchanged(exception.GetErrorText());
    }
    catch (...)
    {
        GetLogFile()->ErrorFormat("Fatal error. File: %s, Line: %d", SourceName(), 113);
        SayPassedUnchanged("Fatal error.");
    }
    return S_OK;
}

void CSMTPEventSink::ProcessMessage(IMailMsgProperties* message)
{
    if (message == nullptr)
        throw CTextExceptionT<CVYRException>("NULL message object.", __FILE__, 61);

    DWORD marker = 0;
    if (SUCCEEDED(message->GetDWORD(kProcessedMarker, &marker)) && marker == kProcessedMarker)
        return;

    RotateLogIfNeeded();

    m_proxy.Load();
    // The reference goes back to the cache on every path from here, also when an exception leaves.
    struct ModuleRelease
    {
        CProcessorProxy& proxy;
        ~ModuleRelease() { proxy.ReleaseModule(); }
    } release{m_proxy};

    const CComPtrT<ISMTPSinkProcessor> processor =
        CComPtrT<ISMTPSinkProcessor>::Attach(m_proxy.GetProcessor());
    if (processor)
    {
        // The message's lines reach the log together, and before the service can publish its result.
        const CLogFile::CHeldLines heldLines(*GetLogFile());
        processor->ProcessMessage(GetLogFile(), 0, 0, message, 0);
    }
    m_proxy.ReleaseModule();

    if (!processor)
        throw CTextExceptionT<CVYRException>("Failed to load VYRDisclaimerProcessor.so.", __FILE__, 101);
    message->PutDWORD(kProcessedMarker, kProcessedMarker);
}

// The open log's own size: no walk of its path for every message.
void CSMTPEventSink::RotateLogIfNeeded()
{
    if (m_logPath.empty())
    {
        m_logPath = GetSinkLibraryFolder() + "VYRDisclaimer.log";
    }
    std::uintmax_t size = 0;
    if (!GetLogFile()->GetSize(size) || size <= kRotationSize)
        return;

    std::string archivePath;
    const CSharedLogFile::Rotation rotation =
        GetLogFile()->RotateIfLarger(kRotationSize, [&] { return ArchiveLog(archivePath); });
    // Emptying a log that was not archived would lose it: it stays and grows until a later
    // rotation succeeds.
    if (rotation == CSharedLogFile::Rotation::ArchiveFailed)
        GetLogFile()->ErrorFormat("Failed to archive the log file to %s. The log file is kept.",
                                  archivePath.c_str());
}

bool CSMTPEventSink::ArchiveLog(std::string& archivePath) const
{
    std::string folder = GetDirectoryPart(m_logPath);
    AddTrailingBackslash(folder, '/');
    folder += "LogArchive";
    mkdir(CodePagePathToFileSystem(folder).c_str(), 0750); // it may exist already

    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string base = FormatString("%s/VYRDisclaimer_%s", folder.c_str(), stamp);
    // Two rotations within one second get names of their own: no archive replaces another.
    for (int attempt = 1; attempt < 1000; ++attempt)
    {
        archivePath = attempt == 1 ? base + ".log" : FormatString("%s_%d.log", base.c_str(), attempt);
        const int error = CopyToNewFile(m_logPath, archivePath);
        if (error != EEXIST)
            return error == 0;
    }
    return false;
}
