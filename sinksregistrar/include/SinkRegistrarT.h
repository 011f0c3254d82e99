/*
 * Wraps the SMTP event-binding COM objects in static operations, each run inside Translated, which
 * turns CSinkRegLibException, CComError and any other failure into the CVYRException family.
 * GetBindings walks the event manager to the SMTP source type, the instance's source, its binding
 * manager and the bindings of one event type. RegisterSink, EnableSink and UnregisterSink start
 * from those bindings and match by display name through ForEachBinding. WriteReport sets the
 * file's mode, opens it and lets ReportAll walk every source type, event type, source and binding
 * by 1-based index. The sink_registrar_detail helpers free the VARIANTs and BSTRs the calls take
 * or return.
 */
#pragma once
// The binding registrar: adds, switches and removes the event bindings of the SMTP service's
// event-binding database, and writes the report of everything the database holds. It keeps no
// state: each operation opens the database objects it needs and releases them before it
// returns. Every failure leaves it as an exception of the CVYRException family. Compiled into the
// sink library and the report tool.

#include "common/VYRException.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/Seo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ModuleFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A failure the registrar detects or a platform call's failure code, before translation.
class CSinkRegLibException
{
public:
    CSinkRegLibException(HRESULT code, std::string message, std::string sourceFile, int line)
        : m_code(code), m_message(std::move(message)), m_sourceFile(std::move(sourceFile)), m_line(line)
    {
    }
    CSinkRegLibException(const CSinkRegLibException&) = default;
    ~CSinkRegLibException() = default;

    // A negative code is a failing HRESULT and becomes a COLEExceptionT in Translated; 0 or a
    // positive code yields a plain text exception.
    HRESULT m_code;
    std::string m_message;
    std::string m_sourceFile;
    int m_line;
};

namespace sink_registrar_detail
{
// A variant that frees what it holds.
class CVariantValue
{
public:
    // VariantInit sets VT_EMPTY, so the destructor's VariantClear is valid even for a value never
    // filled.
    CVariantValue() { VariantInit(&m_value); }
    explicit CVariantValue(LONG number) : CVariantValue()
    {
        m_value.vt = VT_I4;
        m_value.lVal = number;
    }
    explicit CVariantValue(std::u16string_view text) : CVariantValue()
    {
        m_value.vt = VT_BSTR;
        // SysAllocString copies the text into a BSTR this variant owns and frees on destruction.
        m_value.bstrVal = SysAllocString(text);
    }
    CVariantValue(const CVariantValue&) = delete;
    CVariantValue& operator=(const CVariantValue&) = delete;
    ~CVariantValue() { VariantClear(&m_value); }

    // Overloading & lets both a named value and a temporary such as &CVariantValue(index) pass as
    // VARIANT*. A temporary lives until the end of the full expression, so the pointer stays valid
    // for the call.
    VARIANT* operator&() { return &m_value; }
    const VARIANT& Get() const { return m_value; }

private:
    VARIANT m_value;
};

// A string for a call that takes a BSTR.
class CBstrValue
{
public:
    // The conversion to BSTR lets a temporary be passed directly to a call; it is freed at the end
    // of that statement.
    explicit CBstrValue(std::u16string_view text) : m_text(SysAllocString(text)) {}
    CBstrValue(const CBstrValue&) = delete;
    CBstrValue& operator=(const CBstrValue&) = delete;
    ~CBstrValue() { SysFreeString(m_text); }
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// The BSTR an out-parameter received, as a string; a missing string reads as empty.
inline std::u16string TakeBstr(BSTR text)
{
    // Takes ownership of an out-parameter BSTR: the text is copied, then the BSTR is freed.
    std::u16string value = BstrToString(text);
    SysFreeString(text);
    return value;
}

// getter is a pointer to a member function that fills a BSTR out-parameter, such as
// &IEventBinding::get_ID. A failing HRESULT throws before the text is taken.
template <class TObject, class TGetter> std::u16string GetText(TObject* object, TGetter getter)
{
    BSTR text = nullptr;
    CheckComResult((object->*getter)(&text));
    return TakeBstr(text);
}

inline std::string Narrow(std::u16string_view text)
{
    return WideToMultiByte(text, CP_ACP);
}
} // namespace sink_registrar_detail

class CSinkRegistrar
{
public:
    static constexpr int kPostCategorize = 4;
    // The line of the failure that UnregisterSink raises when a binding could not be removed.
    static constexpr int kRemovalFailureLine = 319;
    static constexpr LONG kDefaultPriority = 24575;

    // The event type's GUID string by the registrar's number; empty outside 0 to 15.
    static std::u16string GetEventTypeGuid(int eventType)
    {
        static const char16_t* const kEventTypes[] = {
            u"{59175850-e533-11d1-aa67-00c04fa345f6}", u"{FF3CAA23-00B9-11d2-9DFB-00C04FA322BA}",
            u"{A3ACFB0D-83FF-11d2-9E14-00C04FA322BA}", u"{960252A3-0A3A-11d2-9E00-00C04FA322BA}",
            u"{76719654-05A6-11d2-9dfd-00C04FA322BA}", u"{283430C9-1850-11d2-9E03-00C04FA322BA}",
            u"{c6df52aa-7db0-11d2-94f4-00c04f79f1d6}", u"{bd0b4366-8e03-11d2-94f6-00c04f79f1d6}",
            u"{ebf159de-a67e-11d2-94f7-00c04f79f1d6}", u"{F6628C8D-0D5E-11d2-AA68-00C04FA35B82}",
            u"{F6628C8E-0D5E-11d2-AA68-00C04FA35B82}", u"{F6628C8F-0D5E-11d2-AA68-00C04FA35B82}",
            u"{F6628C90-0D5E-11d2-AA68-00C04FA35B82}", u"{F6628C91-0D5E-11d2-AA68-00C04FA35B82}",
            u"{F6628C92-0D5E-11d2-AA68-00C04FA35B82}", u"{F6628C93-0D5E-11d2-AA68-00C04FA35B82}",
        };
        // Indices outside 0 to 15 give an empty GUID, which is passed on to BindingsOf unchanged.
        return eventType >= 0 && eventType < 16 ? kEventTypes[eventType] : u"";
    }
    static constexpr std::u16string_view kSmtpSourceType = u"{fb65c4dc-e468-11d1-aa67-00c04fa345f6}";
    static constexpr std::u16string_view kSmtpServiceSourceBase = u"{1b3c0666-e470-11d1-aa67-00c04fa345f6}";

    static CComPtrT<IEventBindings> GetBindings(int eventType, LONG instance)
    {
        using namespace sink_registrar_detail;
        const std::u16string eventTypeGuid = GetEventTypeGuid(eventType);
        // Code 0 makes Translated raise a text exception rather than an OLE one.
        if (instance < 1)
            throw CSinkRegLibException(0, FormatString("Invalid SMTP service instance: %d.", instance),
                                       __FILE__, 136);
        CComPtrT<IEventUtil> util = CreateEventUtil(143);
        BSTR sourceGuid = nullptr;
        // The instance's source ID is derived from the fixed base GUID and the instance number,
        // then used below to pick the source.
        CheckComResult(util->GetIndexedGUID(CBstrValue(kSmtpServiceSourceBase), instance, &sourceGuid));
        const std::u16string sourceId = TakeBstr(sourceGuid);

        CComPtrT<IEventManager> manager;
        HRESULT result =
            CoCreateInstance(CLSID_CEventManager, nullptr, CLSCTX_ALL, IID_IEventManager, manager.OutVoid());
        // A failing HRESULT is kept as the code. A success that yields no object carries a
        // non-negative code and becomes a text exception.
        if (FAILED(result) || !manager)
            throw CSinkRegLibException(result, kEventManagerMissing, __FILE__, 150);
        CComPtrT<IEventSourceTypes> sourceTypes;
        CheckComResult(manager->get_SourceTypes(&sourceTypes));
        CComPtrT<IEventSourceType> sourceType;
        CheckComResult(sourceTypes->Item(&CVariantValue(kSmtpSourceType), &sourceType));
        // Item can succeed yet return no object; that case is reported with its own message.
        if (!sourceType)
            throw CSinkRegLibException(
                0, FormatString("SMTP Virtual Service # %d Source Types not present...exiting.", instance),
                __FILE__, 154);
        CComPtrT<IEventSources> sources;
        CheckComResult(sourceType->get_Sources(&sources));
        CComPtrT<IEventSource> source;
        CheckComResult(sources->Item(&CVariantValue(sourceId), &source));
        if (!source)
            throw CSinkRegLibException(
                0, FormatString("SMTP Virtual Service # %d Source not present...exiting.", instance),
                __FILE__, 158);
        return BindingsOf(source.Get(), eventTypeGuid);
    }

    static bool BindingExists(IEventBindings* bindings, std::u16string_view displayName)
    {
        return static_cast<bool>(FindBinding(bindings, displayName));
    }

    // The action returns false, so the walk stops at the first binding with the name.
    static CComPtrT<IEventBinding> FindBinding(IEventBindings* bindings, std::u16string_view displayName)
    {
        CComPtrT<IEventBinding> found;
        ForEachBinding(bindings, displayName,
                       [&](IEventBinding* binding)
                       {
                           found = CComPtrT<IEventBinding>(binding);
                           return false;
                       });
        return found;
    }

    // Every matching ID is gathered before anything is removed; UnregisterSink then removes by ID
    // rather than by index.
    static std::vector<std::u16string> CollectBindingIds(IEventBindings* bindings,
                                                         std::u16string_view displayName)
    {
        std::vector<std::u16string> ids;
        ForEachBinding(bindings, displayName,
                       [&](IEventBinding* binding)
                       {
                           ids.push_back(sink_registrar_detail::GetText(binding, &IEventBinding::get_ID));
                           return true;
                       });
        return ids;
    }

    // Adds one binding unless one with the display name exists (which stays unchanged).
    static void RegisterSink(int eventType, std::u16string_view displayName, std::u16string_view sinkClass,
                             std::u16string_view rule, LONG priority, LONG instance)
    {
        using namespace sink_registrar_detail;
        Translated(246, 250,
                   [&]
                   {
                       CComPtrT<IEventBindings> bindings = GetBindings(eventType, instance);
                       if (BindingExists(bindings.Get(), displayName))
                           return;
                       CComPtrT<IEventUtil> util = CreateEventUtil(210);
                       BSTR newId = nullptr;
                       // Each new binding receives a freshly generated GUID as its ID.
                       CheckComResult(util->GetNewGUID(&newId));
                       const std::u16string id = TakeBstr(newId);
                       CComPtrT<IEventBinding> binding;
                       CheckComResult(bindings->Add(CBstrValue(id), &binding));
                       CheckComResult(binding->put_DisplayName(CBstrValue(displayName)));
                       CheckComResult(binding->put_SinkClass(CBstrValue(sinkClass)));
                       CComPtrT<IEventPropertyBag> properties;
                       CheckComResult(binding->get_SourceProperties(&properties));
                       // An empty rule adds no "Rule" property at all.
                       if (!rule.empty())
                           CheckComResult(properties->Add(CBstrValue(u"Rule"), &CVariantValue(rule)));
                       CheckComResult(
                           properties->Add(CBstrValue(u"Priority"),
                                           &CVariantValue(priority == -1 ? kDefaultPriority : priority)));
                       // Save comes after all names and properties are set.
                       CheckComResult(binding->Save());
                   });
    }

    static void EnableSink(int eventType, std::u16string_view displayName, BOOL enable, LONG instance)
    {
        Translated(532, 536,
                   [&]
                   {
                       CComPtrT<IEventBindings> bindings = GetBindings(eventType, instance);
                       CComPtrT<IEventBinding> binding = FindBinding(bindings.Get(), displayName);
                       // Sink not found: code 0, so Translated raises a text exception naming the
                       // sink in the system code page.
                       if (!binding)
                           throw CSinkRegLibException(
                               0,
                               FormatString("Failed to enable/disable %s event sink. Sink not found.",
                                            sink_registrar_detail::Narrow(displayName).c_str()),
                               __FILE__, 518);
                       // Any nonzero BOOL counts as enabling.
                       CheckComResult(binding->put_Enabled(enable ? VARIANT_TRUE : VARIANT_FALSE));
                       CheckComResult(binding->Save());
                   });
    }

    // Removes every binding with the display name. Every one is tried; when one cannot be removed
    // the failure is raised after the others were removed.
    static void UnregisterSink(int eventType, std::u16string_view displayName, LONG instance)
    {
        using namespace sink_registrar_detail;
        Translated(321, 325,
                   [&]
                   {
                       CComPtrT<IEventBindings> bindings = GetBindings(eventType, instance);
                       // Only the first failing HRESULT is kept; later failures are dropped, and
                       // removal continues with the remaining IDs.
                       HRESULT firstFailure = S_OK;
                       for (const std::u16string& id : CollectBindingIds(bindings.Get(), displayName))
                       {
                           const HRESULT removed = bindings->Remove(&CVariantValue(id));
                           if (FAILED(removed) && SUCCEEDED(firstFailure))
                               firstFailure = removed;
                       }
                       if (FAILED(firstFailure))
                           throw CSinkRegLibException(firstFailure,
                                                      FormatString("Failed to remove the %s event sink.",
                                                                   Narrow(displayName).c_str()),
                                                      __FILE__, kRemovalFailureLine);
                   });
    }

    // Replaces the file with the title (when given, followed by a line end) and the report of
    // the whole database. False, without an error, when the file does not open; whatever was
    // written before a failure stays in the file, and the failure is raised.
    static bool WriteReport(const std::string& path, const char* title)
    {
        // The stream is declared outside the action so its state is still available for the return
        // value after Translated.
        std::ofstream file;
        Translated(450, 454,
                   [&]
                   {
                       const std::string onDisk = CodePagePathToFileSystem(path);
                       // The mode is set before the truncating open, so the stream opens a file
                       // that already has its final permissions.
                       GiveReportMode(onDisk);
                       file.open(onDisk, std::ios::out | std::ios::trunc);
                       // An open failure returns without an exception; file.fail() then makes
                       // WriteReport return false.
                       if (!file.good())
                           return;
                       if (title != nullptr)
                           file << title << '\n';
                       ReportAll(file);
                       file.close();
                   });
        // A thrown failure never reaches this line, because Translated rethrows it. A successful
        // close leaves fail() false, giving true.
        return !file.fail();
    }

    // The report names the machine's bindings and sink classes: a new one is for the service
    // account and its group (0640, whatever the umask), as the service's other files, and one of
    // our own that an earlier version left wider is narrowed to that.
    // The path is the file system's name.
    static void GiveReportMode(const std::string& path)
    {
        constexpr mode_t kReportMode = 0640;
        // O_EXCL creates the file only when it is absent. The umask may narrow the creation mode,
        // so fchmod sets exactly 0640; with umask 077 the file is created 0600 and widened to
        // 0640.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kReportMode);
        if (fd >= 0)
        {
            fchmod(fd, kReportMode);
            close(fd);
            return;
        }
        // Any error other than an existing file is left for the stream's own open to report.
        if (errno != EEXIST)
            return; // the stream's own open says why
        // O_NONBLOCK keeps the open of a FIFO with no reader from hanging.
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info
        {
        };
        // Narrows only a regular file owned by the effective user that has bits outside 0640. For
        // 0666, 0666 & ~0640 = 0026 is nonzero, so the mode becomes 0640. For 0600 the test gives
        // 0 and the narrower mode stays.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            (info.st_mode & 07777 & ~kReportMode) != 0)
            fchmod(fd, info.st_mode & kReportMode);
        close(fd);
    }

    // The blocks of every source type, its event types, its sources and their bindings.
    static void ReportAll(std::ostream& out)
    {
        using namespace sink_registrar_detail;
        CComPtrT<IUnknown> unknown;
        // The manager is created through IUnknown, run with OleRun, then queried; each step runs
        // only if the earlier ones succeeded.
        HRESULT result =
            CoCreateInstance(CLSID_CEventManager, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid());
        CComPtrT<IEventManager> manager;
        if (SUCCEEDED(result))
            result = OleRun(unknown.Get());
        if (SUCCEEDED(result) && unknown)
            result = unknown->QueryInterface(IID_IEventManager, manager.OutVoid());
        if (FAILED(result) || !manager)
            throw CSinkRegLibException(result, kEventManagerMissing, __FILE__, 368);

        CComPtrT<IEventSourceTypes> sourceTypes;
        CheckComResult(manager->get_SourceTypes(&sourceTypes));
        // Collections are 1-based, and Count is asked again on every pass.
        for (LONG typeIndex = 1; typeIndex <= Count(sourceTypes.Get()); ++typeIndex)
        {
            CComPtrT<IEventSourceType> sourceType;
            CheckComResult(sourceTypes->Item(&CVariantValue(typeIndex), &sourceType));
            CheckItem(sourceType);
            out << " " << std::string(13, '-') << "\n| Source Type |\n " << std::string(13, '-') << "\n";
            out << " Name: " << Narrow(GetText(sourceType.Get(), &IEventSourceType::get_DisplayName)) << "\n";
            out << "   ID: " << Narrow(GetText(sourceType.Get(), &IEventSourceType::get_ID)) << "\n";

            CComPtrT<IEventTypes> eventTypes;
            CheckComResult(sourceType->get_EventTypes(&eventTypes));
            for (LONG eventIndex = 1; eventIndex <= Count(eventTypes.Get()); ++eventIndex)
            {
                CComPtrT<IEventType> eventType = EventTypeAt(eventTypes.Get(), eventIndex);
                out << "\t\t\t" << std::string(13, '-') << "\n\t\t\t| Event Type |\n\t\t\t"
                    << std::string(13, '-') << "\n";
                out << "\t\t\tName: " << Narrow(GetText(eventType.Get(), &IEventType::get_DisplayName))
                    << "\n";
                out << "\t\t\tID: " << Narrow(GetText(eventType.Get(), &IEventType::get_ID)) << "\n";
            }

            CComPtrT<IEventSources> sources;
            CheckComResult(sourceType->get_Sources(&sources));
            for (LONG sourceIndex = 1; sourceIndex <= Count(sources.Get()); ++sourceIndex)
            {
                CComPtrT<IEventSource> source;
                CheckComResult(sources->Item(&CVariantValue(sourceIndex), &source));
                CheckItem(source);
                out << "\t\t\t" << std::string(9, '-') << "\n\t\t\t| Source |\n\t\t\t" << std::string(9, '-')
                    << "\n";
                out << "\t\t\tName: " << Narrow(GetText(source.Get(), &IEventSource::get_DisplayName))
                    << "\n";
                out << "\t\t\tID: " << Narrow(GetText(source.Get(), &IEventSource::get_ID)) << "\n";
                // Each source reports its bindings for every event type of its source type, so
                // each event type is fetched by index again here.
                for (LONG eventIndex = 1; eventIndex <= Count(eventTypes.Get()); ++eventIndex)
                    ReportBindings(out, source.Get(), EventTypeAt(eventTypes.Get(), eventIndex).Get());
            }
        }
    }

    static void ReportBindings(std::ostream& out, IEventSource* source, IEventType* eventType)
    {
        using namespace sink_registrar_detail;
        const std::u16string eventTypeId = GetText(eventType, &IEventType::get_ID);
        const std::string eventName = Narrow(GetText(eventType, &IEventType::get_DisplayName));
        CComPtrT<IEventBindings> bindings = BindingsOf(source, eventTypeId);
        // The banner's "| Binding |" begins one column left of the dashes at 24, so its bars sit
        // just outside the dash line.
        const std::string outer(24, ' '), inner(36, ' ');
        for (LONG index = 1; index <= Count(bindings.Get()); ++index)
        {
            CComPtrT<IEventBinding> binding;
            CheckComResult(bindings->Item(&CVariantValue(index), &binding));
            CheckItem(binding);
            // The priority is read before any output, so an unreadable priority throws before this
            // binding's block starts.
            const LONG priority = ReadPriority(binding.Get());
            VARIANT_BOOL enabled = VARIANT_FALSE;
            CheckComResult(binding->get_Enabled(&enabled));
            out << outer << std::string(9, '-') << "\n"
                << std::string(23, ' ') << "| Binding |\n"
                << outer << std::string(9, '-') << "\n";
            out << inner << "Event: " << eventName << "\n";
            out << inner << "ID: " << Narrow(GetText(binding.Get(), &IEventBinding::get_ID)) << "\n";
            out << inner << "Name: " << Narrow(GetText(binding.Get(), &IEventBinding::get_DisplayName))
                << "\n";
            out << inner << "SinkClass: " << Narrow(GetText(binding.Get(), &IEventBinding::get_SinkClass))
                << "\n";
            out << inner << "Priority: " << priority << "\n";
            // VARIANT_TRUE is -1, so an enabled binding prints "Enabled: -1".
            out << inner << "Enabled: " << static_cast<int>(enabled) << "\n";
        }
    }

    // The report beside a module: its folder followed by "VYRRegistrar.log". Returns the path.
    static std::string WriteRegistrarReport(HMODULE module, const char* title)
    {
        // If the module name has no separator, or building the path throws, the report is named
        // just "VYRRegistrar.log", relative to the current directory.
        std::string path;
        try
        {
            constexpr std::size_t kMaxModulePath = 1023;
            std::string fileName = FileSystemPathToCodePage(GetModuleFileNameOf(module));
            // Names longer than 1023 characters are cut before the separator search.
            if (fileName.size() > kMaxModulePath)
                fileName.resize(kMaxModulePath);
            // A backslash is preferred; a slash is used only when the name contains no backslash.
            std::size_t cut = fileName.rfind('\\');
            if (cut == std::string::npos)
                cut = fileName.rfind('/');
            if (cut != std::string::npos)
                path = fileName.substr(0, cut + 1);
        }
        catch (...)
        {
            // The path built so far is used.
        }
        path += "VYRRegistrar.log";
        // The result of WriteReport is ignored here, and its exceptions leave this function, since
        // they arise outside the try.
        WriteReport(path, title);
        return path;
    }

private:
    static constexpr const char* kEventManagerMissing =
        "Failed to create CEventManager object. Make sure that "
        "SMTP service is properly installed on this computer.";

    // line is passed through as the line of the failure that a missing utility object raises.
    static CComPtrT<IEventUtil> CreateEventUtil(int line)
    {
        CComPtrT<IEventUtil> util;
        const HRESULT result =
            CoCreateInstance(CLSID_CEventUtil, nullptr, CLSCTX_ALL, IID_IEventUtil, util.OutVoid());
        if (FAILED(result) || !util)
            throw CSinkRegLibException(result,
                                       "Failed to create CEventUtil object. Make sure that SMTP service is "
                                       "properly installed on this computer.",
                                       __FILE__, line);
        return util;
    }

    // A binding manager or bindings collection that comes back empty raises E_UNEXPECTED through
    // CheckItem.
    static CComPtrT<IEventBindings> BindingsOf(IEventSource* source, std::u16string_view eventTypeId)
    {
        CComPtrT<IEventBindingManager> manager;
        CheckComResult(source->GetBindingManager(&manager));
        CheckItem(manager);
        CComPtrT<IEventBindings> bindings;
        CheckComResult(manager->get_Bindings(sink_registrar_detail::CBstrValue(eventTypeId), &bindings));
        CheckItem(bindings);
        return bindings;
    }

    static CComPtrT<IEventType> EventTypeAt(IEventTypes* eventTypes, LONG index)
    {
        CComPtrT<IEventType> eventType;
        CheckComResult(eventTypes->Item(&sink_registrar_detail::CVariantValue(index), &eventType));
        CheckItem(eventType);
        return eventType;
    }

    // A failing get_Count throws; callers never see a count from a failed call.
    template <class TCollection> static LONG Count(TCollection* collection)
    {
        LONG count = 0;
        CheckComResult(collection->get_Count(&count));
        return count;
    }

    // An item from 1 to Count that the database no longer has (it changed meanwhile).
    template <class TInterface> static void CheckItem(const CComPtrT<TInterface>& item)
    {
        if (!item)
            ThrowComError(E_UNEXPECTED);
    }

    // Calls the action for each binding with exactly the display name (case counts), in
    // collection order, while it returns true.
    template <class TAction>
    static void ForEachBinding(IEventBindings* bindings, std::u16string_view displayName, TAction action)
    {
        // The display name is compared as UTF-16 units with no case folding.
        for (LONG index = 1; index <= Count(bindings); ++index)
        {
            CComPtrT<IEventBinding> binding;
            CheckComResult(bindings->Item(&sink_registrar_detail::CVariantValue(index), &binding));
            CheckItem(binding);
            if (sink_registrar_detail::GetText(binding.Get(), &IEventBinding::get_DisplayName) ==
                    displayName &&
                !action(binding.Get()))
                return;
        }
    }

    // The binding's "Priority" as a 32-bit integer: 0 when it is empty; a value that does not
    // convert raises the COM error.
    static LONG ReadPriority(IEventBinding* binding)
    {
        constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
        CComPtrT<IEventPropertyBag> properties;
        CheckComResult(binding->get_SourceProperties(&properties));
        sink_registrar_detail::CVariantValue value;
        // The property is looked up by name; the result goes into value, which frees it on return.
        CheckComResult(properties->Item(
            &sink_registrar_detail::CVariantValue(std::u16string_view(u"Priority")), &value));
        const VARIANT& priority = value.Get();
        // An empty value reads as 0, and a 32-bit integer is returned as is.
        if (priority.vt == VT_EMPTY)
            return 0;
        if (priority.vt == VT_I4)
            return priority.lVal;
        if (priority.vt == VT_BSTR)
        {
            const std::string text = sink_registrar_detail::Narrow(BstrToString(priority.bstrVal));
            try
            {
                std::size_t used = 0;
                const long long number = std::stoll(text, &used, 10);
                // A string must be a whole decimal number within 32 bits. stoll skips leading
                // whitespace, so " 42" gives 42. For "12abc", used is 2, not 5, and "3000000000"
                // exceeds INT32_MAX; both fall through to the mismatch. Text without digits makes
                // stoll throw, which is caught below.
                if (used == text.size() && number >= INT32_MIN && number <= INT32_MAX)
                    return static_cast<LONG>(number);
            }
            catch (...)
            {
            }
        }
        // Every other variant type, and every rejected string, raises the type-mismatch error.
        ThrowComError(DISP_E_TYPEMISMATCH);
    }

    // Runs the action and translates its failures into the exception family, with the
    // operation's pair of line numbers.
    template <class TAction> static void Translated(int comErrorLine, int otherLine, TAction action)
    {
        // comErrorLine labels COM failures and otherLine any exception of another kind. A
        // CSinkRegLibException keeps its own file and line.
        try
        {
            action();
        }
        catch (const CSinkRegLibException& failure)
        {
            // A code of 0 or more, such as the 0 raised for a missing binding, gives a text
            // exception.
            if (failure.m_code < 0)
                throw COLEExceptionT<CVYRException>(static_cast<DWORD>(failure.m_code), failure.m_message,
                                                    failure.m_sourceFile.c_str(), failure.m_line);
            throw CTextExceptionT<CVYRException>(failure.m_message, failure.m_sourceFile.c_str(),
                                                 failure.m_line);
        }
        catch (const CComError& error)
        {
            // The text joins the COM error's description and its system message with a hyphen.
            throw CTextExceptionT<CVYRException>(error.DescriptionA() + "-" + error.ErrorMessage(), __FILE__,
                                                 comErrorLine);
        }
        catch (...)
        {
            throw CTextExceptionT<CVYRException>("Uncought exception in SinksRegistrar library", __FILE__,
                                                 otherLine);
        }
    }
};
