// The one export of VYRDisclaimerInstaller.so.

#include "configui/InstallerDLLApp.h"

namespace
{
// Built on the first call: the English texts are looked for then, beside the host program.
CInstallerDLLApp& TheApp()
{
    static CInstallerDLLApp app;
    return app;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int VYRConfigureSink()
{
    try
    {
        return TheApp().ConfigureSink();
    }
    catch (...)
    {
        return -1;
    }
}
