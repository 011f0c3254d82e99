#pragma once
// The engine library's module object: counts the processor objects alive and names the library's
// own module, so that the rule store finds the rule file beside this library.

#include "platform/win32/ModuleFile.h"

#include <atomic>
#include <mutex>

class CVYRDisclaimerProcessorModule
{
public:
    void Lock() { ++m_objects; }
    void Unlock() { --m_objects; }
    long GetLockCount() const { return m_objects; }
    HMODULE GetModuleInstance() const { return VYR_THIS_MODULE; }
    // Serialises the reload of the process-wide rule store and the reading of it, which calls
    // through different sink objects may attempt at the same time.
    std::mutex& GetRuleStoreLock() { return m_ruleStoreLock; }

private:
    std::atomic<long> m_objects{0};
    std::mutex m_ruleStoreLock;
};

CVYRDisclaimerProcessorModule& GetProcessorModule();
