#pragma once
// The application of the configuration interface: its English texts, and the one entry that
// checks for the SMTP service and shows the rule list.

#include "configui/ResourcesLoader.h"

#include <memory>
#include <string>

class QApplication;

class CInstallerDLLApp
{
public:
    static constexpr const char* EnglishTextsFile = "InstallerDllENU.qm";

    // English texts looked for beside the running program.
    CInstallerDLLApp();
    // English texts looked for beside the given program path.
    explicit CInstallerDLLApp(const std::string& hostProgram);
    virtual ~CInstallerDLLApp();
    CInstallerDLLApp(const CInstallerDLLApp&) = delete;
    CInstallerDLLApp& operator=(const CInstallerDLLApp&) = delete;

    // Shows the rule list when the SMTP service is installed. 0 when the rule list was shown
    // and closed (by OK or Cancel); -1 when the service is missing, an exception ended the
    // call, or there is no display to show anything on.
    int ConfigureSink();

    bool HasEnglishTexts() const { return m_resources.Translator() != nullptr; }

private:
    int ShowRuleList();

    CResourcesLoader m_resources;
};
