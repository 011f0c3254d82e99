// vyr-smtpsvc: the SMTP service as far as the agent needs one. See Usage() for the commands.

#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/DurableFile.h"
#include "platform/smtpsvc/LongRunningService.h"
#include "platform/smtpsvc/MessageSizeLimit.h"
#include "platform/smtpsvc/PostCategorizeEvent.h"
#include "platform/smtpsvc/ServiceLog.h"
#include "platform/smtpsvc/SmtpServiceSetup.h"
#include "platform/smtpsvc/host/ConfigCommand.h"
#include "platform/smtpsvc/host/ExitCode.h"
#include "platform/smtpsvc/host/OversizePolicy.h"
#include "platform/smtpsvc/host/PickupService.h"
#include "platform/smtpsvc/host/ServiceState.h"
#include "platform/smtpsvc/host/ShortRunMemory.h"
#include "platform/smtpsvc/host/SmtpFilterServer.h"
#include "platform/smtpsvc/host/SubmitCommand.h"
#include "platform/win32/ServiceControl.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Failures that may pass on a retry and a service that is not installed share the
// temporary-failure code, so a calling mail server treats both as retryable; only argument
// mistakes get the usage code.
constexpr int kExitOk = ExitCode::kOk;
constexpr int kExitFailed = ExitCode::kTemporaryFailure;
constexpr int kExitUsage = ExitCode::kUsage;
constexpr int kExitNotInstalled = ExitCode::kTemporaryFailure;
constexpr const char* kServiceName = CServiceState::kServiceName;

// Set only by OnStopSignal and polled by Pickup and Serve through the reference they pass on; an
// atomic, so the store made in the handler reaches the threads that read it.
std::atomic<bool> g_stop{false};

// Does nothing but set the flag, since a signal handler may only do async-signal-safe work; the
// command notices the flag and ends on its own.
void OnStopSignal(int)
{
    g_stop = true;
}

// For the commands that end cleanly on their own after SIGINT or SIGTERM; the others keep the
// default, which ends them at once.
void InstallStopHandler()
{
    // Zero-initialised, so the mask is empty and no flags are set; without SA_RESTART a blocking
    // call that the signal interrupts fails with EINTR instead of being restarted.
    struct sigaction stop
    {
    };
    stop.sa_handler = OnStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

// Printed as it stands for --help; the pickup defaults it names (500 ms interval, 2000 ms settle,
// one thread per processor) are the ones Pickup sets, so a change to either needs the other.
const char* const kUsage = R"(Usage: vyr-smtpsvc COMMAND [OPTIONS]

The SMTP service of the platform below $VYR_PLATFORM_ROOT (default /var/lib/vyr-platform).

Commands:
  install [--cdo LIBRARY] [--local-domain DOMAIN]...
                              create the platform root, the event-binding database with the SMTP
                              source type and virtual service 1, register the CDO message class
                              (VYRCdo.so of the product folder unless named) and mark the service
                              installed; --local-domain sets the domains whose recipients are local
  regsvr [LIBRARY]            register an event sink library (DllRegisterServer)
  unregsvr [LIBRARY]          unregister it (DllUnregisterServer)
  enable [LIBRARY]            switch its binding on (DllEnableEventSink)
  disable [LIBRARY]           switch its binding off
                              LIBRARY defaults to VYRDisclaimerSMTPSink.so of the product folder
  configure [LIBRARY]         open the rule list (VYRConfigureSink of VYRDisclaimerInstaller.so)
  submit [OPTIONS]            one message through the post-categorize event
      --from ADDRESS          the envelope sender ("" or "<>" for the null sender of bounces)
      --to ADDRESS            an envelope recipient (repeatable)
                              without --from/--to the input starts with X-Sender/X-Receiver lines
      --input FILE            the message (default: standard input)
      --output FILE           the result (default: standard output); a file is replaced whole
                              (a new one with mode 0640; one of another account is left alone)
                              a message with LF line ends comes back with LF line ends
  pickup [OPTIONS]            every file of the Pickup folder through the event into Drop
      --watch                 keep serving new files until SIGINT or SIGTERM
      --threads N             worker threads (default: the number of processors)
      --interval-ms N         how often --watch looks for new files (default 500)
      --settle MS             take a file only when it has not changed for MS milliseconds and
                              in two scans (default 2000; 0 takes files at once)
      --pickup DIR, --drop DIR  the folders (default: mailroot/Pickup and mailroot/Drop of the root)
                              names starting with "." are left alone: write a file under such a
                              name and rename it when it is whole; results appear the same way;
                              messages that stopped the service three times go to Badmail beside
                              the Pickup folder, each with a .report file
                              SIGINT or SIGTERM stop after the messages in hand
  serve --relay HOST:PORT [OPTIONS]
                              an SMTP content filter: each message that arrives over SMTP goes
                              through the event and on to the next hop before DATA is answered
      --listen ADDRESS:PORT   where it listens (default 127.0.0.1:10025)
      --threads N             worker threads of the event (default: the number of processors)
      --max-connections N     client sessions at once (default 100)
      --timeout SECONDS       one time limit for every wait, in place of RFC 5321's;
                              a client's transaction may take ten times the command limit
                              (300 s) in all
                              runs until SIGINT or SIGTERM; the largest message it takes is
                              SMTPSVC/MaxMessageSize of config (bytes, default 52428800)
                              SIGTERM: a transaction under way may finish within the command
                              limit, every other session is answered 421
  config get KEY              show a setting of the platform
  config set KEY VALUE        check a value and write it into the registry
  config unset KEY            remove a setting (its default applies again)
                              KEY: Directory/Url, Directory/BindMethod, Directory/BindDN,
                              Directory/PasswordFile, Directory/StartTLS, Directory/TimeoutSeconds,
                              Directory/HoldOffSeconds, Directory/SearchBase, Directory/SchemaFile,
                              SMTPSVC/LocalDomains, SMTPSVC/MaxMessageSize,
                              SMTPSVC/OversizeAction, CodePage/ACP
                              a running serve or pickup --watch takes each of them for its next
                              message (MaxMessageSize: its next session); CodePage/ACP at its
                              next start
  --help                      this text

The product folder is $VYR_PRODUCT_DIR, else ../product beside this program, else its own folder.
Exit codes (sysexits.h), the same for every command; details on standard error:
  0   success (submit: the message was written, changed or not)
  64  bad arguments or a setting's value that does not pass its check (EX_USAGE)
  65  submit: the input is not a message (empty, no header field first, or no envelope where
      one is needed); nothing is written (EX_DATAERR)
  66  submit: the --input file cannot be read (EX_NOINPUT)
  75  anything that may pass when tried again (EX_TEMPFAIL): the service not installed, the
      registry or the event-binding database missing or damaged, the output not writable, no
      memory, messages left in the Pickup folder
  A missing or failing sink or engine library lets the message pass unchanged (exit 0), said on
  standard error with each message.
)";

// Returns the usage exit code, so a caller can write `return UsageError(...)` in one step.
int UsageError(const std::string& text)
{
    std::cerr << "vyr-smtpsvc: " << text << "\nTry 'vyr-smtpsvc --help'.\n";
    return kExitUsage;
}

// Returns the temporary-failure code, for the same one-step return as UsageError.
int Failure(const std::string& text)
{
    std::cerr << "vyr-smtpsvc: " << text << "\n";
    return kExitFailed;
}

// readlink gives no terminating NUL and returns the byte count, so the buffer keeps one byte spare
// and the string is built from the count; a failed read yields ".". Example:
// "/opt/x/bin/vyr-smtpsvc" gives "/opt/x/bin".
std::string ProgramFolder()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

// Searches in order: $VYR_PRODUCT_DIR when set and non-empty, then ../product beside the program,
// then the program's own folder.
std::string FindProductFile(const std::string& name)
{
    // A named product folder is the product folder, whether the file is there yet or not: the log
    // that a service starts there must not go to another installation's log beside the program.
    if (const char* product = std::getenv("VYR_PRODUCT_DIR"); product != nullptr && *product != '\0')
        return std::string(product) + "/" + name;
    std::vector<std::string> folders;
    folders.push_back(ProgramFolder() + "/../product");
    folders.push_back(ProgramFolder());
    for (const std::string& folder : folders)
        if (access((folder + "/" + name).c_str(), F_OK) == 0)
            return folder + "/" + name;
    // Found nowhere: the ../product path is returned, so a missing file and the log are named
    // there rather than beside the program.
    return folders.front() + "/" + name;
}

// The cast to DWORD prints a failure code, which is negative as an HRESULT, as its unsigned hex
// value, followed by the message that CComError gives for it.
std::string HresultText(HRESULT result)
{
    std::ostringstream text;
    text << "0x" << std::hex << static_cast<DWORD>(result) << " (" << CComError(result, {}).ErrorMessage()
         << ")";
    return text.str();
}

// A library loaded for one call of one of its exports.
class CLoadedLibrary
{
public:
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolvable symbol fails
    // here with a dlerror() text; RTLD_LOCAL keeps its symbols out of the lookup of libraries
    // loaded later.
    explicit CLoadedLibrary(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    // Unloads the library, so a function pointer taken through Export must not be called after
    // this object ends.
    ~CLoadedLibrary()
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    // Copying is deleted because two owners of one handle would call dlclose twice.
    CLoadedLibrary(const CLoadedLibrary&) = delete;
    CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // Returns null when the library lacks the export; every caller checks for null before calling.
    template <class TFunction> TFunction Export(const char* name) const
    {
        return reinterpret_cast<TFunction>(dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

// Each command calls this only after its arguments parse, so bad arguments are reported as usage
// errors even on a machine without the service.
bool RequireInstalled()
{
    return CServiceState::RequireInstalled();
}

// Calls DllRegisterServer (or another export without arguments) of a COM server library.
int CallServerExport(const std::string& path, const char* exportName, HRESULT& result)
{
    CLoadedLibrary library(path);
    if (!library.IsLoaded())
        return Failure("cannot load " + path + ": " + dlerror());
    const auto function = library.Export<HRESULT (*)()>(exportName);
    if (function == nullptr)
        return Failure(path + " has no export " + exportName);
    result = function();
    return FAILED(result)
               ? Failure(std::string(exportName) + " of " + path + " failed: " + HresultText(result))
               : kExitOk;
}

// The service is marked installed only as the last step, so an install that stops early leaves it
// unmarked and the commands that call RequireInstalled keep refusing.
int Install(const std::vector<std::string>& arguments)
{
    std::string cdoPath;
    std::vector<std::string> localDomains;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        // An option that needs a value but comes last has none, so it falls through to the
        // unexpected-argument error.
        if (arguments[i] == "--cdo" && i + 1 < arguments.size())
            cdoPath = arguments[++i];
        else if (arguments[i] == "--local-domain" && i + 1 < arguments.size())
            localDomains.push_back(arguments[++i]);
        else
            return UsageError("install: unexpected argument '" + arguments[i] + "'");
    }
    const std::string root = GetPlatformRoot();
    // The root and its smtpsvc folder get MakeFolders' default mode; the mail folders below get
    // 0750.
    for (const std::string& folder : {root, root + "/smtpsvc"})
        if (const int error = MakeFolders(folder); error != 0)
            return Failure("cannot create " + folder + ": " + std::strerror(error));
    // Mail is for the service account and its group alone.
    for (const std::string& folder :
         {root + "/mailroot", root + "/mailroot/Pickup", root + "/mailroot/Drop", root + "/mailroot/Badmail"})
        if (const int error = MakeFolders(folder, 0750); error != 0)
            return Failure("cannot create " + folder + ": " + std::strerror(error));

    HRESULT result = S_OK;
    // VYRSeo.so is taken from the program's own folder, not from the product folder that
    // FindProductFile searches.
    if (const int status = CallServerExport(ProgramFolder() + "/VYRSeo.so", "DllRegisterServer", result);
        status != kExitOk)
        return status;
    if (const HRESULT installed = SmtpService::InstallIntoDatabase(1); FAILED(installed))
        return Failure("cannot write the event-binding database " + CBindingDatabase::FilePath() + ": " +
                       HresultText(installed));

    // A missing CDO library only warns and the install goes on; a library that is present but
    // fails to register stops the install.
    if (cdoPath.empty())
        cdoPath = FindProductFile("VYRCdo.so");
    if (access(cdoPath.c_str(), F_OK) != 0)
        std::cerr << "vyr-smtpsvc: warning: the CDO library " << cdoPath
                  << " is not there; the CDO message class stays unregistered until 'install --cdo LIBRARY' "
                     "names it.\n";
    else if (const int status = CallServerExport(cdoPath, "DllRegisterServer", result); status != kExitOk)
        return status;

    // Written only when --local-domain was given, so an install without it leaves any earlier list
    // in the registry untouched.
    if (!localDomains.empty())
    {
        CRegistryKey settings;
        if (settings.Create(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey) != ERROR_SUCCESS ||
            settings.SetMultiString(CCategorizer::kLocalDomainsValue, localDomains) != ERROR_SUCCESS)
            return Failure("cannot write the local domains into the registry below " + root);
    }
    if (!SetServiceInstalled(kServiceName, true))
        return Failure("cannot mark the service installed in the registry below " + root);
    std::cout << "The SMTP service is installed below " << root << ".\n";
    return kExitOk;
}

// Serves regsvr, unregsvr, enable and disable; with no argument the disclaimer sink library of the
// product folder is used.
int CallSinkExport(const std::string& command, const std::vector<std::string>& arguments)
{
    if (arguments.size() > 1)
        return UsageError(command + ": at most one library");
    // Registering into a service that is not there would leave half a registration behind.
    if (!RequireInstalled())
        return kExitNotInstalled;
    const std::string path = arguments.empty() ? FindProductFile("VYRDisclaimerSMTPSink.so") : arguments[0];
    HRESULT result = S_OK;
    // enable and disable both go through DllEnableEventSink, differing only in the BOOL they pass.
    if (command == "enable" || command == "disable")
    {
        CLoadedLibrary library(path);
        if (!library.IsLoaded())
            return Failure("cannot load " + path + ": " + dlerror());
        const auto enable = library.Export<HRESULT (*)(BOOL)>("DllEnableEventSink");
        if (enable == nullptr)
            return Failure(path + " has no export DllEnableEventSink");
        result = enable(command == "enable" ? TRUE : FALSE);
        return FAILED(result) ? Failure("DllEnableEventSink of " + path + " failed: " + HresultText(result))
                              : kExitOk;
    }
    // Anything that is not regsvr at this point is unregsvr, since RunCommand dispatches only
    // these four commands here.
    return CallServerExport(path, command == "regsvr" ? "DllRegisterServer" : "DllUnregisterServer", result);
}

// Needs no installed service; exit 0 only when VYRConfigureSink returns 0, and any other value
// exits with the temporary-failure code.
int Configure(const std::vector<std::string>& arguments)
{
    if (arguments.size() > 1)
        return UsageError("configure: at most one library");
    const std::string path = arguments.empty() ? FindProductFile("VYRDisclaimerInstaller.so") : arguments[0];
    CLoadedLibrary library(path);
    if (!library.IsLoaded())
        return Failure("the configuration interface " + path + " cannot be loaded: " + dlerror());
    const auto configure = library.Export<int (*)()>("VYRConfigureSink");
    if (configure == nullptr)
        return Failure(path + " has no export VYRConfigureSink");
    return configure() == 0 ? kExitOk : kExitFailed;
}

// Accepts a whole decimal number from 1 (or 0 with allowZero) up to 1048576. stoul throws on an
// empty or non-numeric string, so text[0] is only read after a successful parse; "12x" fails the
// length check, and the leading-minus test catches "-0", which stoul would take as 0.
bool ParseCount(const std::string& text, unsigned& value, bool allowZero = false)
{
    try
    {
        std::size_t used = 0;
        const unsigned long parsed = std::stoul(text, &used);
        if (used != text.size() || text[0] == '-' || (parsed == 0 && !allowZero) || parsed > 1024 * 1024)
            return false;
        value = static_cast<unsigned>(parsed);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Problems in creating the sinks are reported but never fail the command: the event then lets
// messages through unchanged.
void StartSinks(CPostCategorizeEvent& event, const char* command)
{
    std::vector<std::string> problems;
    event.CreateSinks(problems);
    for (const std::string& problem : problems)
        std::cerr << "vyr-smtpsvc " << command << ": " << problem << "\n";
}

// Badmail lies beside the Pickup folder, as in the service's mail root.
std::string BadmailBeside(std::string pickup)
{
    // Trailing slashes are dropped before the parent is found. Examples: "/r/mailroot/Pickup/"
    // gives "/r/mailroot/Badmail", "Pickup" gives "./Badmail", and "/" gives "/Badmail", since
    // slash is 0 and the prefix is empty.
    while (pickup.size() > 1 && pickup.back() == '/')
        pickup.pop_back();
    const std::size_t slash = pickup.rfind('/');
    return (slash == std::string::npos ? std::string(".") : pickup.substr(0, slash)) + "/Badmail";
}

int Pickup(const std::vector<std::string>& arguments)
{
    bool watch = false;
    // hardware_concurrency may report 0 when unknown; std::max keeps at least one thread.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    unsigned intervalMs = 500;
    unsigned settleMs = 2000;
    std::string pickup = GetPlatformRoot() + "/mailroot/Pickup", drop = GetPlatformRoot() + "/mailroot/Drop";
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        // An option that needs a value but comes last has none and falls to the
        // unexpected-argument error.
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--watch")
            watch = true;
        else if (option == "--threads" && hasValue)
        {
            // ParseCount allows up to 1048576, so the 256 limit on threads is checked here on top
            // of it.
            if (!ParseCount(arguments[++i], threads) || threads > 256)
                return UsageError("pickup: --threads needs a number from 1 to 256");
        }
        else if (option == "--interval-ms" && hasValue)
        {
            if (!ParseCount(arguments[++i], intervalMs))
                return UsageError("pickup: --interval-ms needs a positive number");
        }
        else if (option == "--settle" && hasValue)
        {
            // Only --settle passes allowZero, because 0 is meaningful here: files are taken at
            // once.
            if (!ParseCount(arguments[++i], settleMs, true))
                return UsageError("pickup: --settle needs a number of milliseconds");
        }
        else if (option == "--pickup" && hasValue)
            pickup = arguments[++i];
        else if (option == "--drop" && hasValue)
            drop = arguments[++i];
        else
            return UsageError("pickup: unexpected argument '" + option + "'");
    }
    if (!RequireInstalled())
        return kExitNotInstalled;
    // Only --watch declares a long-running service; a one-shot run does not.
    if (watch)
        CLongRunningService::Declare();

    CPickupService::Settings settings;
    settings.pickupFolder = pickup;
    settings.dropFolder = drop;
    settings.badmailFolder = BadmailBeside(pickup);
    settings.threads = threads;
    settings.settle = std::chrono::milliseconds(settleMs);
    settings.interval = std::chrono::milliseconds(intervalMs);
    // Installed before any message is taken, so SIGINT or SIGTERM sets g_stop and the run finishes
    // the messages in hand instead of dying mid-message.
    InstallStopHandler();
    // Kept for the run: a long-running service starts its sinks (and their log) now.
    CPostCategorizeEvent event;
    // Only --watch starts the sinks up front; a one-shot run does not start them here.
    if (watch)
        StartSinks(event, "pickup");
    CPickupService service(settings, [](const std::string& line)
                           { std::cerr << "vyr-smtpsvc pickup: " << line << "\n"; });
    std::string error;
    if (service.Open(error) != 0)
        return Failure("pickup: " + error);
    // Both modes get g_stop, so a signal also ends a one-shot run early, leaving the untaken files
    // counted as left.
    const CPickupService::Counts counts = watch ? service.Watch(g_stop) : service.RunOnce(g_stop);
    std::cout << "pickup: " << counts.delivered << " delivered to " << drop << ", " << counts.left
              << " left in " << pickup;
    if (counts.setAside != 0)
        std::cout << ", " << counts.setAside << " set aside in " << settings.badmailFolder;
    // g_stop is read again here, so "(stopped)" appears whenever a signal arrived during the run,
    // whichever mode ran.
    std::cout << (g_stop ? " (stopped)\n" : "\n");
    // A one-shot run is done only when nothing is left for another; a service that was told to
    // stop leaves new mail for its next start, and fails only for messages it could not serve.
    const bool done = watch ? counts.failed == 0 : counts.left == 0;
    // Any message set aside in Badmail fails both modes. Example: a one-shot run with left 0 and
    // setAside 1 exits 75; a watch with failed 0, left 3 and setAside 0 exits 0.
    return done && counts.setAside == 0 ? kExitOk : kExitFailed;
}

int Serve(const std::vector<std::string>& arguments)
{
    CSmtpFilterSettings settings;
    std::string error;
    if (!CSmtpFilterSettings::FromArguments(arguments, settings, error))
        return UsageError("serve: " + error);
    if (!RequireInstalled())
        return kExitNotInstalled;
    // The size limit comes from the SMTPSVC/MaxMessageSize setting, not from the arguments; it is
    // read after argument checking and stored before the server is built.
    settings.maxMessageSize = CMessageSizeLimit::Read();
    CLongRunningService::Declare();
    InstallStopHandler();
    // Kept for the run: the sinks (and their log) start with the service.
    CPostCategorizeEvent event;
    // Started before Listen, so the sinks exist before the first session can arrive.
    StartSinks(event, "serve");
    CSmtpFilterServer server(settings, [](const std::string& line)
                             { std::cerr << "vyr-smtpsvc serve: " << line << "\n"; });
    if (server.Listen(error) != 0)
        return Failure("serve: " + error);
    std::cout << "serve: listening on " << server.ListeningOn() << ", relaying to " << settings.relayHost
              << ":" << settings.relayPort << std::endl;
    // Blocks until g_stop is set; a stopped server always exits 0, and only a failed Listen gives
    // a failure code.
    server.Run(g_stop);
    return kExitOk;
}

int RunCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    if (command == "install")
        return Install(arguments);
    if (command == "regsvr" || command == "unregsvr" || command == "enable" || command == "disable")
        return CallSinkExport(command, arguments);
    if (command == "configure")
        return Configure(arguments);
    if (command == "submit")
    {
        // Called only for submit, before its command object is built; the other commands skip it.
        CShortRunMemory::Prepare();
        return CSubmitCommand().Run(arguments);
    }
    if (command == "pickup")
        return Pickup(arguments);
    if (command == "config")
        return CConfigCommand().Run(arguments);
    if (command == "serve")
        return Serve(arguments);
    return UsageError("unknown command '" + command + "'");
}
} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away must not kill the service, and a file size limit must show as a
    // write error of the one message, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // Skips argv[0]; the first remaining word is the command and the rest go to it.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return UsageError("no command given");
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::cout << kUsage;
        return kExitOk;
    }
    // --help anywhere after the command prints the usage and exits 0 before COM, the log or the
    // command is touched; for example, "pickup --watch --help" runs nothing.
    for (const std::string& argument : arguments)
        if (argument == "--help")
        {
            std::cout << kUsage;
            return kExitOk;
        }

    // Set up once for every command, and the log path is fixed before any command runs, so sinks
    // created later log into the product folder.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CServiceLog::SetPath(FindProductFile("VYRDisclaimer.log"));
    int status = kExitUsage;
    // Only bad_alloc is turned into an exit code here, reported as out of memory with the
    // temporary-failure code; the commands report their other failures through their own return
    // values.
    try
    {
        status = RunCommand(command, arguments);
    }
    catch (const std::bad_alloc&)
    {
        status = Failure("out of memory");
    }
    // Paired with the CoInitializeEx above; it is reached on both the normal and the out-of-memory
    // path.
    CoUninitialize();
    return status;
}
