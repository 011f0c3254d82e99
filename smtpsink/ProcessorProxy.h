#pragma once
// The engine library as the sink uses it: loaded at run time from the sink library's folder
// through a DLL cache, one counted reference per message, a new processor object per message
// from the engine's export GetProcessor.

#include "include/ISMTPSinkProcessor.h"
#include "platform/win32/DllCache.h"

#include <string>

class CProcessorProxy : public CDllCache
{
public:
    // The path is the sink library's folder followed by libraryName. sweepPeriodMs is the
    // system's 10 minutes; tests pass a shorter one. The sweeper's thread runs only in a process
    // declared a long-running service (CLongRunningService) when the proxy is made.
    explicit CProcessorProxy(const char* libraryName, DWORD sweepPeriodMs = CDllCache::kSweepPeriodMs);
    ~CProcessorProxy() override = default;

    // Takes one counted reference on the engine library and keeps it as the current module.
    // Throws COLEExceptionT when the library does not load.
    void* Load();
    bool IsLoaded() const { return m_currentModule != nullptr; }
    // A new processor (one reference, or nullptr when the export gave none). Throws
    // CTextExceptionT when no module is held or it lacks the export.
    ISMTPSinkProcessor* GetProcessor();
    // Gives the current module's reference back to the cache.
    void ReleaseModule();

    const std::string& GetPath() const { return m_path; }

private:
    void* m_currentModule = nullptr;
    std::string m_path;
};
