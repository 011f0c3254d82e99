#pragma once
// The event sink that the SMTP service calls after categorizing each message: it hands every
// message that is not yet marked as processed to the engine, with the process's log, marks it,
// and always answers success, so the agent never holds up the mail.

#include "platform/com/ComObject.h"
#include "platform/smtpsvc/TransportEvents.h"
#include "smtpsink/ProcessorProxy.h"
#include "smtpsink/VYRDisclaimerSMTPSinkIds.h"

#include <cstdint>
#include <mutex>
#include <string>

class CLogFile;

class CSMTPEventSink : public ISMTPEventSink,
                       public IMailTransportOnPostCategorize,
                       public IEventIsCacheable,
                       public CComObjectRootBase
{
public:
    // The DWORD message property, and its value, that tell a message was processed before.
    static constexpr DWORD kProcessedMarker = 0xB7C8;
    // A log above this size is archived before the next message.
    static constexpr std::uintmax_t kRotationSize = 1048576;
    static constexpr const char* kEngineLibrary = "VYRDisclaimerProcessor.so";

    CSMTPEventSink();
    virtual ~CSMTPEventSink();

    HRESULT InternalQueryInterface(REFIID iid, void** object);
    HRESULT FinalConstruct();
    void FinalRelease();

    // IDispatch: served by no type information here.
    HRESULT GetTypeInfoCount(UINT* count) override;
    // IEventIsCacheable
    HRESULT IsCacheable() override;
    // IMailTransportOnPostCategorize
    HRESULT OnMessagePostCategorize(IMailMsgProperties* message, IMailMsgNotify* notify,
                                    void* context) override;

    void RotateLogIfNeeded();

private:
    void OpenLog(CLogFile& log);
    void ProcessMessage(IMailMsgProperties* message);
    // Copies the log into the archive folder under a name no other archive has. False on failure.
    bool ArchiveLog(std::string& archivePath) const;

    std::recursive_mutex m_lock;
    CProcessorProxy m_proxy;
    std::string m_logPath;
};
