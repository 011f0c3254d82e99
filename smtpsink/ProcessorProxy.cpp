#include "smtpsink/ProcessorProxy.h"

#include "platform/smtpsvc/LongRunningService.h"
#include "platform/win32/SystemMessage.h"
#include "smtpsink/SinkFolder.h"

#include <dlfcn.h>

// Only a long-running service lives to see a sweep unload the engine: a short run (a pipe filter's
// one message, a one-shot batch) ends first, so it starts no thread for that and unloads at its end.
CProcessorProxy::CProcessorProxy(const char* libraryName, DWORD sweepPeriodMs)
    : CDllCache(sweepPeriodMs, CLongRunningService::IsDeclared()),
      m_path(GetSinkLibraryFolder() + libraryName)
{
}

void* CProcessorProxy::Load()
{
    void* module = CDllCache::Load(m_path);
    if (module == nullptr)
    {
        const DWORD code = GetLastError();
        throw COLEExceptionT<CVYRException>(
            code, FormatString("Failed to load %s module. Error: %x", m_path.c_str(), code), __FILE__, 41);
    }
    m_currentModule = module;
    return module;
}

ISMTPSinkProcessor* CProcessorProxy::GetProcessor()
{
    if (m_currentModule == nullptr)
        throw CTextExceptionT<CVYRException>(FormatString("%s is not loaded.", m_path.c_str()), __FILE__, 59);
    const auto getProcessor = reinterpret_cast<GetProcessorFunction>(dlsym(m_currentModule, "GetProcessor"));
    if (getProcessor == nullptr)
        throw CTextExceptionT<CVYRException>(
            FormatString("Failed to get \"GetProcessor\" function from %s module.", m_path.c_str()), __FILE__,
            64);
    ISMTPSinkProcessor* processor = nullptr;
    getProcessor(&processor); // its result is not looked at: a null processor tells the failure
    return processor;
}

void CProcessorProxy::ReleaseModule()
{
    if (m_currentModule != nullptr)
    {
        Free(m_currentModule);
        m_currentModule = nullptr;
    }
}
