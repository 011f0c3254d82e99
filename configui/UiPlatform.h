#pragma once
// Everything modal that the interface shows goes through one replaceable object: message
// boxes, modal dialogs and the file dialog, and the question which language the user reads.
// The default shows Qt's own dialogs; tests install a platform that drives the dialogs.

#include "platform/win32/WinTypes.h"

#include <QString>

class QDialog;
class QWidget;

class CUiPlatform
{
public:
    CUiPlatform() = default;
    CUiPlatform(const CUiPlatform&) = delete;
    CUiPlatform& operator=(const CUiPlatform&) = delete;
    virtual ~CUiPlatform() = default;

    // A message box in the style of MessageBox (buttons, icon, default button, MB_TOPMOST);
    // returns the answer (IDOK, IDYES, ...).
    virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT style);
    // Runs the dialog modally and returns its result.
    virtual int RunModal(QDialog& dialog);
    // Asks for one existing file; empty when the user cancels. A typed name without extension
    // gets the default suffix.
    virtual QString GetOpenFileName(QWidget* owner, const QString& initialFile, const QString& filter,
                                    const QString& defaultSuffix);
    // True when the user's language (LC_ALL, LC_MESSAGES, LANG) is English.
    virtual bool IsUserLanguageEnglish() const;

    static CUiPlatform& Current();
    // Installs the platform (nullptr: the default) and returns the one it replaces.
    static CUiPlatform* Replace(CUiPlatform* platform);
};
