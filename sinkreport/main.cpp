// VYRReportRegisteredSinks: exit code 0 when the report was written and opened, 1 otherwise.

#include "sinkreport/DesktopMessageBox.h"
#include "sinkreport/VYRReportRegisteredSinksApp.h"

int main()
{
    CDesktopMessageBox::Install();
    CVYRReportRegisteredSinksApp app;
    return app.InitInstance() ? 0 : 1;
}
