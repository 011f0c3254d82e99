/*
 * Finds the enabled post-categorize bindings of one service instance in the event-binding database
 * and runs their sinks on a message. GetEnabledBindings keeps the bindings it read, sorted by
 * priority, and reads the database again only when a stat of its file differs. GetSink creates
 * each binding's sink from its class and keeps the ones that declare themselves cacheable. m_lock
 * guards the kept bindings and sinks; m_creationLock is taken only around creating a sink, and
 * before m_lock. Fire runs the sinks one after another in priority order.
 */
#include "platform/smtpsvc/PostCategorizeEvent.h"

#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/com/ComGuid.h"
#include "platform/smtpsvc/SmtpServiceSetup.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <cerrno>

namespace
{
bool SameFileState(const struct stat& a, const struct stat& b)
{
    // The change time is not compared: a change of the file shows through its size or modification
    // time.
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string Narrow(const std::u16string& text)
{
    return WideToMultiByte(text, CP_UTF8);
}

std::string ErrorText(HRESULT result)
{
    return CComError(result, {}).ErrorMessage();
}

std::string CannotCreateText(const CPostCategorizeEvent::Binding& binding, HRESULT result)
{
    return "The sink of the binding \"" + Narrow(binding.displayName) + "\" (" + Narrow(binding.sinkClass) +
           ") cannot be created: " + ErrorText(result);
}
} // namespace

CPostCategorizeEvent::CPostCategorizeEvent(LONG instance) : m_instance(instance) {}

CPostCategorizeEvent::~CPostCategorizeEvent()
{
    ReleaseSinks();
}

void CPostCategorizeEvent::ReleaseSinks()
{
    // Swapped out under the lock, the kept sinks are released when this local map is destroyed at
    // the end of the function.
    std::map<std::u16string, CComPtrT<IMailTransportOnPostCategorize>> sinks;
    {
        std::lock_guard lock(m_lock);
        sinks.swap(m_keptSinks);
    }
    // Released outside the lock: a sink's last release may log and unload.
}

HRESULT CPostCategorizeEvent::GetEnabledBindings(std::vector<Binding>& bindings)
{
    std::lock_guard lock(m_lock);
    struct stat state
    {
    };
    // The service's install writes the database: one that is gone is damaged state, not a
    // service without bindings.
    if (stat(CBindingDatabase::FilePath().c_str(), &state) != 0)
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    // The database is read again only when its file changed, so a message costs one stat.
    if (m_read && SameFileState(state, m_readState))
    {
        // A copy of the kept list, so the caller can use it while another thread reads the
        // database again.
        bindings = m_bindings;
        return S_OK;
    }
    CSeoDatabase database;
    // A failed read keeps neither the file state nor the bindings, so the next call reads again.
    if (const HRESULT result = CBindingDatabase::Read(database); FAILED(result))
        return result;
    std::vector<Binding> enabled;
    const CSeoSourceRecord* source =
        database.FindSource(SmtpService::kSourceTypeId, SmtpService::SourceId(m_instance));
    // No source for the instance, or no bindings of the event, gives an empty list, not an error.
    if (source != nullptr)
        if (const auto* records = source->FindBindings(SmtpService::kPostCategorizeEventType))
            for (const CSeoBindingRecord& record : *records)
            {
                if (!record.enabled)
                    continue;
                Binding binding{record.id, record.displayName, record.sinkClass, kDefaultPriority};
                // A Priority property that is not a LONG leaves the default.
                if (const CSeoProperty* priority = record.FindProperty(u"Priority"))
                    if (const auto* number = std::get_if<LONG>(&priority->value))
                        binding.priority = *number;
                enabled.push_back(std::move(binding));
            }
    // Stable, so bindings of equal priority keep their database order: priorities 10, 5, 5 on A,
    // B, C run B, C, A.
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const Binding& a, const Binding& b) { return a.priority < b.priority; });
    m_bindings = enabled;
    m_readState = state;
    m_read = true;
    bindings = std::move(enabled);
    return S_OK;
}

HRESULT CPostCategorizeEvent::GetSink(const Binding& binding, CComPtrT<IMailTransportOnPostCategorize>& sink)
{
    {
        std::lock_guard lock(m_lock);
        const auto kept = m_keptSinks.find(binding.id);
        if (kept != m_keptSinks.end())
        {
            sink = kept->second;
            return S_OK;
        }
    }
    // One creation at a time: threads that arrive together for a new binding wait for the one
    // sink object that the first creates, rather than each building one of their own.
    std::lock_guard creation(m_creationLock);
    {
        // Looked up again, as a thread that waited on the creation lock finds here the sink the
        // first thread kept.
        std::lock_guard lock(m_lock);
        const auto kept = m_keptSinks.find(binding.id);
        if (kept != m_keptSinks.end())
        {
            sink = kept->second;
            return S_OK;
        }
    }
    CLSID clsid{};
    // The sink class is tried as a CLSID string first and otherwise as a ProgID.
    HRESULT result =
        GuidFromString(binding.sinkClass, clsid) ? S_OK : CLSIDFromProgID(binding.sinkClass, &clsid);
    if (FAILED(result))
        return result;
    result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMailTransportOnPostCategorize,
                              sink.OutVoid());
    if (FAILED(result))
        return result;
    // A sink that does not answer cacheable is kept nowhere: it goes with the caller's pointer,
    // and the next message creates a new one.
    CComPtrT<IEventIsCacheable> cacheable;
    if (SUCCEEDED(sink->QueryInterface(IID_IEventIsCacheable, cacheable.OutVoid())) && cacheable &&
        cacheable->IsCacheable() == S_OK)
    {
        std::lock_guard lock(m_lock);
        m_keptSinks.emplace(binding.id, sink);
    }
    return S_OK;
}

void CPostCategorizeEvent::CreateSinks(std::vector<std::string>& problems)
{
    std::vector<Binding> bindings;
    if (FAILED(GetEnabledBindings(bindings)))
        return; // said with each message
    // Creating ahead keeps the cacheable sinks, so the first message does not pay their creation;
    // a failure is only reported here and is tried again with each message.
    for (const Binding& binding : bindings)
    {
        CComPtrT<IMailTransportOnPostCategorize> sink;
        if (const HRESULT created = GetSink(binding, sink); FAILED(created))
            problems.push_back(CannotCreateText(binding, created));
    }
}

HRESULT CPostCategorizeEvent::Fire(IMailMsgProperties* message, std::vector<std::string>& problems)
{
    std::vector<Binding> bindings;
    if (const HRESULT result = GetEnabledBindings(bindings); FAILED(result))
    {
        problems.push_back("The event-binding database cannot be read: " + ErrorText(result));
        return result;
    }
    for (const Binding& binding : bindings)
    {
        CComPtrT<IMailTransportOnPostCategorize> sink;
        const HRESULT created = GetSink(binding, sink);
        // A sink that cannot be created or that fails skips only itself; the remaining bindings
        // still run.
        if (FAILED(created))
        {
            problems.push_back(CannotCreateText(binding, created));
            continue;
        }
        // Both further arguments are null, as every call completes before it returns.
        const HRESULT handled = sink->OnMessagePostCategorize(message, nullptr, nullptr);
        if (FAILED(handled))
            problems.push_back("The sink of the binding \"" + Narrow(binding.displayName) +
                               "\" failed: " + ErrorText(handled));
    }
    // S_OK even when sinks failed: those failures are only in problems.
    return S_OK;
}
