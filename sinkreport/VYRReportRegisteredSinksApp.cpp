#include "sinkreport/VYRReportRegisteredSinksApp.h"

#include "common/Paths.h"
#include "platform/com/ComCreate.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"
#include "sinksregistrar/include/ReportError.h"
#include "sinksregistrar/include/SinkRegistrarT.h"

namespace
{
constexpr UINT kErrorStyle = MB_TOPMOST | MB_ICONWARNING;
constexpr std::size_t kMaxModulePath = 1023;
constexpr intptr_t kShellOpenFailedLimit = 32; // ShellExecuteA answers 32 or less when it fails
} // namespace

const std::string CVYRReportRegisteredSinksApp::kTitle =
    std::string(51, '-') + "\nVYRReportRegisteredSinks log file\n" + std::string(51, '-') + "\n";

std::string CVYRReportRegisteredSinksApp::GetReportPath()
{
    std::string program = FileSystemPathToCodePage(GetModuleFileNameOf(nullptr));
    if (program.size() > kMaxModulePath)
        program.resize(kMaxModulePath);
    std::string path = GetDirectoryPart(program);
    AddTrailingBackslash(path, '/');
    return path + "VYRReportRegisteredSinks.log";
}

// The report is written either way; where no program can show it (no desktop, no handler), the
// administrator still needs to learn where it is.
void CVYRReportRegisteredSinksApp::OpenReport(const std::string& path)
{
    if (ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL) > kShellOpenFailedLimit)
        return;
    const std::string text = "The report was written to " + path +
                             ", but no program could open it. Install a text editor and the package "
                             "xdg-utils to open it.";
    MessageBoxA(nullptr, text.c_str(), "VYRReportRegisteredSinks", MB_TOPMOST | MB_ICONINFORMATION);
}

bool CVYRReportRegisteredSinksApp::InitInstance()
{
    CoInitialize(nullptr);
    try
    {
        const std::string path = GetReportPath();
        if (!CSinkRegistrar::WriteReport(path, kTitle.c_str()))
        {
            // Opening the path now would show the report of an earlier run as if it were new.
            const std::string text = "The report could not be written to " + path + ".";
            MessageBoxA(nullptr, text.c_str(), "Error", kErrorStyle);
            return false;
        }
        OpenReport(path);
        return true;
    }
    catch (const CVYRException& exception)
    {
        ReportError(exception, kErrorStyle);
    }
    catch (const std::exception& exception)
    {
        MessageBoxA(nullptr, exception.what(), "Error", MB_OK);
    }
    return false;
}
