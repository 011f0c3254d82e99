#pragma once
// The firing of the post-categorize event: every enabled binding of the event on one SMTP
// virtual service, in priority order (the lower "Priority" first, 24575 when a binding has none;
// equal priorities in the database's order), gets the message. The sink object is created
// through the registry from the binding's sink class and kept for later messages when it says it
// is cacheable. Any thread may fire; a kept sink serialises its own calls.

#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/TransportEvents.h"

#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

class CPostCategorizeEvent
{
public:
    static constexpr LONG kDefaultPriority = 24575;

    struct Binding
    {
        std::u16string id;
        std::u16string displayName;
        std::u16string sinkClass;
        LONG priority = kDefaultPriority;
    };

    explicit CPostCategorizeEvent(LONG instance = 1);
    ~CPostCategorizeEvent();
    CPostCategorizeEvent(const CPostCategorizeEvent&) = delete;
    CPostCategorizeEvent& operator=(const CPostCategorizeEvent&) = delete;

    // Hands the message to every enabled binding. The failures of the service's own side (no
    // database, a sink that cannot be created) go to problems, one text each; the message then
    // passes on as the sinks that did run left it. S_OK, or the database's failure.
    HRESULT Fire(IMailMsgProperties* message, std::vector<std::string>& problems);

    // The enabled bindings in the order in which they are called.
    HRESULT GetEnabledBindings(std::vector<Binding>& bindings);

    // Creates the sinks of the enabled bindings now and keeps those that are cacheable, as a
    // long-running service does when it starts: a sink's start (its log) belongs to the
    // service's start, not to its first message. What cannot be created goes to problems.
    void CreateSinks(std::vector<std::string>& problems);

    // Releases the kept sink objects.
    void ReleaseSinks();

private:
    HRESULT GetSink(const Binding& binding, CComPtrT<IMailTransportOnPostCategorize>& sink);

    LONG m_instance;
    std::mutex m_lock;
    std::mutex m_creationLock;
    std::map<std::u16string, CComPtrT<IMailTransportOnPostCategorize>> m_keptSinks;
    // The bindings as last read, and the file state they were read from.
    std::vector<Binding> m_bindings;
    struct stat m_readState
    {
    };
    bool m_read = false;
};
