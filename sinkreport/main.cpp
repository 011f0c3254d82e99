// VYRReportRegisteredSinks: exit code 0 when the report was written and opened, 1 otherwise.

#include "sinkreport/VYRReportRegisteredSinksApp.h"

int main()
{
    CVYRReportRegisteredSinksApp app;
    return app.InitInstance() ? 0 : 1;
}
