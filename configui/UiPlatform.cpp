/*
 * Default implementation of the modal interface hooks, plus a process-wide slot that Current reads
 * and Replace swaps. Current returns the installed object or a function-static default, so callers
 * always get a usable reference. Replace only swaps the pointer; it does not delete the object it
 * replaces.
 */
#include "configui/UiPlatform.h"

#include "configui/UiMessageBox.h"

#include <QDialog>
#include <QFileDialog>

#include <cstdlib>

namespace
{
CUiPlatform*& Installed()
{
    static CUiPlatform* platform = nullptr;
    return platform;
}

// Accepts "en" in either case followed by the end, '_', '-', '.' or '@': "en_US.UTF-8" and "EN"
// count, "eng" does not. A mismatch stops the reading early, so a short value is never read past
// its end.
bool StartsWithEnglish(const char* value)
{
    return (value[0] == 'e' || value[0] == 'E') && (value[1] == 'n' || value[1] == 'N') &&
           (value[2] == '\0' || value[2] == '_' || value[2] == '-' || value[2] == '.' || value[2] == '@');
}
} // namespace

int CUiPlatform::MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT style)
{
    CUiMessageBox box(owner, text, caption, style, IsUserLanguageEnglish());
    box.exec();
    return box.Answer();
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
    // The first variable that is set and non-empty decides alone, in this order: LC_ALL=de_DE with
    // LANG=en_US gives German.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return StartsWithEnglish(value);
    }
    // When none of the three is set, the interface is German.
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
