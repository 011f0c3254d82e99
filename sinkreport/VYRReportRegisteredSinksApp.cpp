#include "sinkreport/VYRReportRegisteredSinksApp.h"

#include "common/Paths.h"
#include "platform/com/ComCreate.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"
#include "sinksregistrar/include/ReportError.h"
#include "sinksregistrar/include/SinkRegistrarT.h"

namespace
{
constexpr UINT kErrorStyle = MB_TOPMOST | MB_ICONWARNING;
constexpr std::size_t kMaxModulePath = 1023;
} // namespace

const std::string CVYRReportRegisteredSinksApp::kTitle =
    std::string(51, '-') + "\nVYRReportRegisteredSinks log file\n" + std::string(51, '-') + "\n";

std::string CVYRReportRegisteredSinksApp::GetReportPath()
{
    std::string program = GetModuleFileNameOf(nullptr);
    if (program.size() > kMaxModulePath)
        program.resize(kMaxModulePath);
    std::string path = GetDirectoryPart(program);
    AddTrailingBackslash(path, '/');
    return path + "VYRReportRegisteredSinks.log";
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
        ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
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
