// vyr-smtpsvc: the SMTP service as far as the agent needs one. See Usage() for the commands.

#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/DurableFile.h"
#include "platform/smtpsvc/LongRunningService.h"
#include "platform/smtpsvc/MessageSizeLimit.h"
#include "platform/smtpsvc/MessageTransport.h"
#include "platform/smtpsvc/SmtpServiceSetup.h"
#include "platform/smtpsvc/host/PickupService.h"
#include "platform/smtpsvc/host/SmtpFilterServer.h"
#include "platform/win32/ServiceControl.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotInstalled = 3;
constexpr const char* kServiceName = "SmtpSvc";

std::atomic<bool> g_stop{false};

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
      --from ADDRESS          the envelope sender
      --to ADDRESS            an envelope recipient (repeatable)
                              without --from/--to the input starts with X-Sender/X-Receiver lines
      --input FILE            the message (default: standard input)
      --output FILE           the result (default: standard output); a file is replaced whole
  pickup [OPTIONS]            every file of the Pickup folder through the event into Drop
      --watch                 keep serving new files until SIGINT or SIGTERM
      --threads N             worker threads (default: the number of processors)
      --interval-ms N         how often --watch looks for new files (default 500)
      --pickup DIR, --drop DIR  the folders (default: mailroot/Pickup and mailroot/Drop of the root)
                              names starting with "." are left alone: write a file under such a
                              name and rename it when it is whole; results appear the same way
  serve --relay HOST:PORT [OPTIONS]
                              an SMTP content filter: each message that arrives over SMTP goes
                              through the event and on to the next hop before DATA is answered
      --listen ADDRESS:PORT   where it listens (default 127.0.0.1:10025)
      --threads N             worker threads of the event (default: the number of processors)
      --max-connections N     client sessions at once (default 100)
      --timeout SECONDS       one time limit for every wait, in place of RFC 5321's
                              runs until SIGINT or SIGTERM; the largest message is the registry's
                              SMTPSVC\MaxMessageSize (bytes, default 52428800)
  --help                      this text

The product folder is $VYR_PRODUCT_DIR, else ../product beside this program, else its own folder.
Exit codes: 0 success, 1 the work failed (details on standard error), 2 bad arguments,
3 the service is not installed.
)";

int UsageError(const std::string& text)
{
    std::cerr << "vyr-smtpsvc: " << text << "\nTry 'vyr-smtpsvc --help'.\n";
    return kExitUsage;
}

int Failure(const std::string& text)
{
    std::cerr << "vyr-smtpsvc: " << text << "\n";
    return kExitFailed;
}

std::string ProgramFolder()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

std::string FindProductFile(const std::string& name)
{
    std::vector<std::string> folders;
    if (const char* product = std::getenv("VYR_PRODUCT_DIR"); product != nullptr && *product != '\0')
        folders.push_back(product);
    folders.push_back(ProgramFolder() + "/../product");
    folders.push_back(ProgramFolder());
    for (const std::string& folder : folders)
        if (access((folder + "/" + name).c_str(), F_OK) == 0)
            return folder + "/" + name;
    return folders.front() + "/" + name;
}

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
    explicit CLoadedLibrary(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~CLoadedLibrary()
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    CLoadedLibrary(const CLoadedLibrary&) = delete;
    CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    template <class TFunction> TFunction Export(const char* name) const
    {
        return reinterpret_cast<TFunction>(dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

bool RequireInstalled()
{
    if (IsServiceInstalled(kServiceName))
        return true;
    std::cerr << "vyr-smtpsvc: the SMTP service is not installed below " << GetPlatformRoot()
              << "; run 'vyr-smtpsvc install' first.\n";
    return false;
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

int Install(const std::vector<std::string>& arguments)
{
    std::string cdoPath;
    std::vector<std::string> localDomains;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--cdo" && i + 1 < arguments.size())
            cdoPath = arguments[++i];
        else if (arguments[i] == "--local-domain" && i + 1 < arguments.size())
            localDomains.push_back(arguments[++i]);
        else
            return UsageError("install: unexpected argument '" + arguments[i] + "'");
    }
    const std::string root = GetPlatformRoot();
    for (const std::string& folder :
         {root, root + "/smtpsvc", root + "/mailroot/Pickup", root + "/mailroot/Drop"})
        if (const int error = MakeFolders(folder); error != 0)
            return Failure("cannot create " + folder + ": " + std::strerror(error));

    HRESULT result = S_OK;
    if (const int status = CallServerExport(ProgramFolder() + "/VYRSeo.so", "DllRegisterServer", result);
        status != kExitOk)
        return status;
    if (const HRESULT installed = SmtpService::InstallIntoDatabase(1); FAILED(installed))
        return Failure("cannot write the event-binding database " + CBindingDatabase::FilePath() + ": " +
                       HresultText(installed));

    if (cdoPath.empty())
        cdoPath = FindProductFile("VYRCdo.so");
    if (access(cdoPath.c_str(), F_OK) != 0)
        std::cerr << "vyr-smtpsvc: warning: the CDO library " << cdoPath
                  << " is not there; the CDO message class stays unregistered until 'install --cdo LIBRARY' "
                     "names it.\n";
    else if (const int status = CallServerExport(cdoPath, "DllRegisterServer", result); status != kExitOk)
        return status;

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

int CallSinkExport(const std::string& command, const std::vector<std::string>& arguments)
{
    if (arguments.size() > 1)
        return UsageError(command + ": at most one library");
    // The exports tell a missing service themselves, as they would tell an installer.
    const std::string path = arguments.empty() ? FindProductFile("VYRDisclaimerSMTPSink.so") : arguments[0];
    HRESULT result = S_OK;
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
    return CallServerExport(path, command == "regsvr" ? "DllRegisterServer" : "DllUnregisterServer", result);
}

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

void ReportProblems(const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems)
        std::cerr << "vyr-smtpsvc: " << problem << "\n";
}

int Submit(const std::vector<std::string>& arguments)
{
    CPickupEnvelope envelope;
    std::string input = "-", output = "-";
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size() ||
            (option != "--from" && option != "--to" && option != "--input" && option != "--output"))
            return UsageError("submit: unexpected argument '" + option + "'");
        const std::string& value = arguments[++i];
        if (option == "--from")
            envelope.sender = value;
        else if (option == "--to")
            envelope.recipients.push_back(value);
        else if (option == "--input")
            input = value;
        else
            output = value;
    }
    if (envelope.sender.empty() != envelope.recipients.empty())
        return UsageError("submit: give both --from and --to, or neither");
    if (!RequireInstalled())
        return kExitNotInstalled;

    std::string file;
    if (input == "-")
    {
        std::ostringstream buffer;
        buffer << std::cin.rdbuf();
        if (std::cin.bad())
            return Failure("cannot read the message from standard input");
        file = buffer.str();
    }
    else if (const int error = ReadWholeFile(input, file); error != 0)
        return Failure("cannot read " + input + ": " + std::strerror(error));

    std::string content;
    if (envelope.sender.empty())
    {
        std::string error;
        if (!CPickupEnvelope::Split(file, envelope, content, error))
            return Failure("the input has no envelope (" + error + "); give --from and --to");
    }
    else
        content = std::move(file);

    CMessageTransport transport;
    std::string result;
    std::vector<std::string> problems;
    const bool transported = transport.Transport(content, envelope, result, problems);
    ReportProblems(problems);
    if (!transported)
        return kExitFailed;
    if (output == "-")
    {
        std::cout.write(result.data(), static_cast<std::streamsize>(result.size()));
        std::cout.flush();
        return std::cout.good() ? kExitOk : Failure("cannot write the message to standard output");
    }
    if (const int error = WriteFileDurably(output, result); error != 0)
        return Failure("cannot write " + output + ": " + std::strerror(error));
    return kExitOk;
}

bool ParseCount(const std::string& text, unsigned& value)
{
    try
    {
        std::size_t used = 0;
        const unsigned long parsed = std::stoul(text, &used);
        if (used != text.size() || parsed == 0 || parsed > 1024 * 1024)
            return false;
        value = static_cast<unsigned>(parsed);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

int Pickup(const std::vector<std::string>& arguments)
{
    bool watch = false;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    unsigned intervalMs = 500;
    std::string pickup = GetPlatformRoot() + "/mailroot/Pickup", drop = GetPlatformRoot() + "/mailroot/Drop";
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--watch")
            watch = true;
        else if (option == "--threads" && hasValue)
        {
            if (!ParseCount(arguments[++i], threads) || threads > 256)
                return UsageError("pickup: --threads needs a number from 1 to 256");
        }
        else if (option == "--interval-ms" && hasValue)
        {
            if (!ParseCount(arguments[++i], intervalMs))
                return UsageError("pickup: --interval-ms needs a positive number");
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
    if (watch)
        CLongRunningService::Declare();

    CMessageTransport transport;
    CPickupService service(transport, pickup, drop, threads,
                           [](const std::string& line)
                           { std::cerr << "vyr-smtpsvc pickup: " << line << "\n"; });
    std::string error;
    if (service.Open(error) != 0)
        return Failure("pickup: " + error);
    const CPickupService::Counts counts = watch ? service.Watch(g_stop, intervalMs) : service.RunOnce();
    std::cout << "pickup: " << counts.delivered << " delivered to " << drop << ", " << counts.failed
              << " left in " << pickup << "\n";
    return counts.failed == 0 ? kExitOk : kExitFailed;
}

int Serve(const std::vector<std::string>& arguments)
{
    CSmtpFilterSettings settings;
    std::string error;
    if (!CSmtpFilterSettings::FromArguments(arguments, settings, error))
        return UsageError("serve: " + error);
    if (!RequireInstalled())
        return kExitNotInstalled;
    settings.maxMessageSize = CMessageSizeLimit::Read();
    CLongRunningService::Declare();
    CSmtpFilterServer server(settings, [](const std::string& line)
                             { std::cerr << "vyr-smtpsvc serve: " << line << "\n"; });
    if (server.Listen(error) != 0)
        return Failure("serve: " + error);
    std::cout << "serve: listening on " << server.ListeningOn() << ", relaying to " << settings.relayHost
              << ":" << settings.relayPort << std::endl;
    server.Run(g_stop);
    return kExitOk;
}

void OnStopSignal(int)
{
    g_stop = true;
}
} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away must not kill the service, and a file size limit must show as a
    // write error of the one message, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction stop
    {
    };
    stop.sa_handler = OnStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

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
    for (const std::string& argument : arguments)
        if (argument == "--help")
        {
            std::cout << kUsage;
            return kExitOk;
        }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int status = kExitUsage;
    if (command == "install")
        status = Install(arguments);
    else if (command == "regsvr" || command == "unregsvr" || command == "enable" || command == "disable")
        status = CallSinkExport(command, arguments);
    else if (command == "configure")
        status = Configure(arguments);
    else if (command == "submit")
        status = Submit(arguments);
    else if (command == "pickup")
        status = Pickup(arguments);
    else if (command == "serve")
        status = Serve(arguments);
    else
        return UsageError("unknown command '" + command + "'");
    CoUninitialize();
    return status;
}
