#include "configui/UiPlatform.h"

#include "platform/win32/MessageBox.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <vector>

namespace
{
struct BoxButton
{
    int answer;
    const char* german;
    const char* english;
    QMessageBox::ButtonRole role;
};

std::vector<BoxButton> ButtonsOf(UINT style)
{
    const BoxButton ok{IDOK, "OK", "OK", QMessageBox::AcceptRole};
    const BoxButton cancel{IDCANCEL, "Abbrechen", "Cancel", QMessageBox::RejectRole};
    const BoxButton abort{IDABORT, "Abbrechen", "Abort", QMessageBox::RejectRole};
    const BoxButton retry{IDRETRY, "Wiederholen", "Retry", QMessageBox::AcceptRole};
    const BoxButton ignore{IDIGNORE, "Ignorieren", "Ignore", QMessageBox::AcceptRole};
    const BoxButton yes{IDYES, "Ja", "Yes", QMessageBox::YesRole};
    const BoxButton no{IDNO, "Nein", "No", QMessageBox::NoRole};
    switch (style & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {abort, retry, ignore};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    case MB_RETRYCANCEL:
        return {retry, cancel};
    default:
        return {ok};
    }
}

QMessageBox::Icon IconOf(UINT style)
{
    switch (style & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

CUiPlatform*& Installed()
{
    static CUiPlatform* platform = nullptr;
    return platform;
}

bool StartsWithEnglish(const char* value)
{
    return (value[0] == 'e' || value[0] == 'E') && (value[1] == 'n' || value[1] == 'N') &&
           (value[2] == '\0' || value[2] == '_' || value[2] == '-' || value[2] == '.' || value[2] == '@');
}
} // namespace

int CUiPlatform::MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT style)
{
    QMessageBox box(IconOf(style), caption, text, QMessageBox::NoButton, owner);
    if (style & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const bool english = IsUserLanguageEnglish();
    const std::vector<BoxButton> buttons = ButtonsOf(style);
    const std::size_t defaultIndex = (style & MB_DEFMASK) >> 8;
    std::vector<QPushButton*> created;
    for (const BoxButton& button : buttons)
        created.push_back(
            box.addButton(QString::fromUtf8(english ? button.english : button.german), button.role));
    box.setDefaultButton(created[defaultIndex < created.size() ? defaultIndex : 0]);
    // A box without a cancel button answers its only (or default) button when closed.
    box.setEscapeButton(created.size() == 1 ? created.front() : nullptr);
    box.exec();
    for (std::size_t i = 0; i < created.size(); ++i)
        if (box.clickedButton() == created[i])
            return buttons[i].answer;
    return buttons.size() == 1 ? buttons.front().answer : IDCANCEL;
}

int CUiPlatform::RunModal(QDialog& dialog)
{
    return dialog.exec();
}

QString CUiPlatform::GetOpenFileName(QWidget* owner, const QString& initialFile, const QString& filter,
                                     const QString& defaultSuffix)
{
    QFileDialog dialog(owner, QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!initialFile.isEmpty())
        dialog.selectFile(initialFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

bool CUiPlatform::IsUserLanguageEnglish() const
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return StartsWithEnglish(value);
    }
    return false;
}

CUiPlatform& CUiPlatform::Current()
{
    static CUiPlatform fallback;
    return Installed() != nullptr ? *Installed() : fallback;
}

CUiPlatform* CUiPlatform::Replace(CUiPlatform* platform)
{
    CUiPlatform* previous = Installed();
    Installed() = platform;
    return previous;
}
