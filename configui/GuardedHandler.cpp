/*
 * Runs a handler inside a UI language scope and turns any exception into a message: a
 * CVYRMFCException reports itself with a stop icon, anything else shows a fixed fatal-error box
 * owned by owner.
 */
#include "configui/GuardedHandler.h"

#include "configui/StringTable.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"
#include "configui/VYRMFCException.h"

bool RunGuarded(QWidget* owner, const std::function<void()>& handler)
{
    CUiLanguageScope language;
    try
    {
        handler();
        return true;
    }
    catch (const CVYRMFCException& error)
    {
        error.ReportError(MB_ICONHAND);
    }
    catch (...)
    {
        CUiPlatform::Current().MessageBox(owner, QStringLiteral("Fatal error !"), ApplicationName(),
                                          MB_ICONHAND);
    }
    return false;
}
