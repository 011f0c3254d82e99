/*
 * Decides per directory call whether one action may go on. The first result saying the directory
 * is unreachable stops the action and shows one stop box with the address and the cause.
 */
#include "configui/DirectoryAction.h"

#include "configui/CodePageText.h"
#include "configui/StringTable.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"
#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/win32/MessageBox.h"

namespace
{
// "<address>: <cause>", as far as the settings can be read.
QString UnreachableText(HRESULT result)
{
    const QString cause = CUiLanguageScope::SystemText(static_cast<DWORD>(result));
    try
    {
        const std::string address = CDirectorySettings::Load().url;
        return QStringLiteral("%1: %2").arg(FromCodePage(address), cause);
    }
    catch (const CDirectoryError& error)
    {
        // When the settings cannot be read, the box names the cause and the settings error instead
        // of an address.
        return QStringLiteral("%1 (%2)").arg(cause, FromCodePage(error.what()));
    }
}
} // namespace

CDirectoryAction::CDirectoryAction(QWidget* owner) : m_owner(owner) {}

bool CDirectoryAction::IsUnreachable(HRESULT result)
{
    // Only server-down and time-out count as unreachable. Any other failure lets the action go on,
    // so the caller reports it itself.
    return result == HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN) || result == HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

bool CDirectoryAction::Check(HRESULT result)
{
    // Once stopped, every later result returns false and shows no further box.
    if (m_stopped)
        return false;
    if (!IsUnreachable(result))
        return true;
    m_stopped = true;
    CUiPlatform::Current().MessageBox(m_owner,
                                      LoadUiString(IDS_DIRECTORY_UNREACHABLE).arg(UnreachableText(result)),
                                      ApplicationName(), MB_ICONHAND);
    return false;
}
