/*
 * Runs the configuration interface for one call from a host process. ConfigureSink stops early
 * when there is neither a running application nor a display. Otherwise it sets up, in this order,
 * an application if the host has none, the interface and Qt translators, the interface language,
 * message-box forwarding and the preview-file scope. These are destroyed in reverse order, so each
 * is undone while the ones it relies on still exist. Exceptions from the rule list are reported as
 * topmost stop boxes, and the call returns -1.
 */
#include "configui/InstallerDLLApp.h"

#include "configui/CodePageText.h"
#include "configui/DlgJobs.h"
#include "configui/PreviewFiles.h"
#include "configui/ServiceFinder.h"
#include "configui/StringTable.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"
#include "configui/VYRMFCException.h"
#include "platform/win32/MessageBox.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace
{
bool HasDisplay()
{
    // Any one of these variables being set and non-empty counts as a display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// A QApplication for the call when the host has none of its own.
class CCallApplication
{
public:
    CCallApplication()
    {
        if (QApplication::instance() == nullptr)
            m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }

private:
    // QApplication keeps references to argc and argv, so they are members declared before
    // m_application: they are built first and destroyed after it.
    int m_argc = 1;
    char m_name[24] = "VYRDisclaimerInstaller";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// Message boxes of the platform layer appear as the interface's own boxes during the call.
class CMessageBoxForwarding
{
public:
    CMessageBoxForwarding()
        : m_previous(SetMessageBoxHandler(
              [](void*, const std::string& text, const std::string& caption, UINT type)
              {
                  // The handler's first argument is ignored; the box is owned by whichever window
                  // is active.
                  return CUiPlatform::Current().MessageBox(QApplication::activeWindow(), FromCodePage(text),
                                                           FromCodePage(caption), type);
              }))
    {
    }
    // The handler in force before this object is put back, so nested forwarding scopes unwind in
    // order.
    ~CMessageBoxForwarding() { SetMessageBoxHandler(m_previous); }
    CMessageBoxForwarding(const CMessageBoxForwarding&) = delete;
    CMessageBoxForwarding& operator=(const CMessageBoxForwarding&) = delete;

private:
    MessageBoxHandler m_previous;
};

class CInstalledTranslator
{
public:
    explicit CInstalledTranslator(QTranslator* translator) : m_translator(translator)
    {
        // A null translator, as when the text file was not found, installs nothing.
        if (m_translator != nullptr)
            QCoreApplication::installTranslator(m_translator);
    }
    ~CInstalledTranslator()
    {
        if (m_translator != nullptr)
            QCoreApplication::removeTranslator(m_translator);
    }
    CInstalledTranslator(const CInstalledTranslator&) = delete;
    CInstalledTranslator& operator=(const CInstalledTranslator&) = delete;

private:
    QTranslator* m_translator;
};

constexpr UINT kTopmostStop = MB_TOPMOST | MB_ICONHAND;
} // namespace

CInstallerDLLApp::CInstallerDLLApp() : m_resources(EnglishTextsFile) {}

CInstallerDLLApp::CInstallerDLLApp(const std::string& hostProgram)
    : m_resources(EnglishTextsFile, hostProgram)
{
}

CInstallerDLLApp::~CInstallerDLLApp() = default;

int CInstallerDLLApp::ConfigureSink()
{
    // Qt aborts the whole process when it finds no display; the host must survive.
    if (QApplication::instance() == nullptr && !HasDisplay())
    {
        std::fprintf(stderr, "VYRDisclaimer Devoz: no display (none of QT_QPA_PLATFORM, DISPLAY, "
                             "WAYLAND_DISPLAY is set); the configuration cannot be shown.\n");
        return -1;
    }
    CCallApplication application;
    CInstalledTranslator translator(m_resources.Translator());
    CInstalledTranslator qtTranslator(m_resources.QtTranslator());
    CUiLanguageScope language;
    CMessageBoxForwarding forwarding;
    CPreviewFiles::CCallScope previewFiles;
    try
    {
        return ShowRuleList();
    }
    catch (const CVYRMFCException& error)
    {
        error.ReportError(kTopmostStop, 0);
    }
    catch (...)
    {
        CUiPlatform::Current().MessageBox(nullptr, QStringLiteral("Fatal error !"), ApplicationName(),
                                          kTopmostStop);
    }
    return -1;
}

int CInstallerDLLApp::ShowRuleList()
{
    // The service is checked before the dialog is built; without it nothing is shown.
    if (!CServiceFinder().Find("SmtpSvc"))
    {
        CUiPlatform::Current().MessageBox(nullptr, LoadUiString(IDS_SMTP_SERVICE_MISSING), ApplicationName(),
                                          kTopmostStop);
        return -1;
    }
    CDlgJobs dialog;
    // The dialog's result is not used: OK and Cancel both return 0.
    dialog.DoModal();
    return 0;
}
