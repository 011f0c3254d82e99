#pragma once
// What the directory tests of the interface share: a configuration folder with its own platform
// root and a fake modal platform, a small forest as an LDIF file (or a slapd, or a server that
// never answers), and scripts for the picker and the browser.

#include "ConfigTestSupport.h"

#include <QStringList>

#include <string>

class CDirectoryUiFixture
{
public:
    CDirectoryUiFixture();

    // The forest below as an LDIF directory of the folder.
    void UseForest();
    // Any directory URL, bound anonymously, with a time limit of the seconds.
    void UseUrl(const std::string& url, unsigned int timeoutSeconds = 30);
    // The distinguished name that the system-information object answers for the logged-on user.
    void SetUserDn(const std::string& dn);

    CConfigFolder folder;
    CFakeUiPlatform ui;
};

// The login name of the process user: the forest's "Admin (IT)" has it as account name.
std::string ProcessLogin();

// Scripts the next picker: searches the text, selects the rows of these names and confirms
// (cancels when no name is given). status receives the status line after the search.
void ScriptPicker(CFakeUiPlatform& ui, const QString& search, const QStringList& names,
                  QString* status = nullptr);
