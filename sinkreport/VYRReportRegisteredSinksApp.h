#pragma once
// The report tool: writes the report of the SMTP service's event bindings to
// "VYRReportRegisteredSinks.log" in the program's own folder and opens it with the desktop's
// handler. Failures are shown in a message box.

#include <string>

class CVYRReportRegisteredSinksApp
{
public:
    CVYRReportRegisteredSinksApp() = default;
    virtual ~CVYRReportRegisteredSinksApp() = default;

    // Does the whole work. True when the report was written and handed to the shell.
    virtual bool InitInstance();

    // The report's path: the program's folder and "VYRReportRegisteredSinks.log".
    static std::string GetReportPath();
    static const std::string kTitle;

private:
    static void OpenReport(const std::string& path);
};
