/*
 * Gives the wizard pages shared helpers. They show message boxes captioned with the application
 * name. They hand template files to the shell with a verb, refusing files that would run instead
 * of open, and report failures in one box. They check that a chosen path fits the system code page
 * before it is stored. They handle the rows of tree lists as 8-bit code page texts, converting
 * with FromCodePage and ToCodePage at each step.
 */
#include "configui/PageTools.h"

#include "configui/CodePageText.h"
#include "configui/StringTable.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/SystemMessage.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>

namespace PageTools
{
// Qt file dialog filters: ";;" separates the choices.
const char* const TextFilter = "Text files (*.txt);;All files (*)";
const char* const HtmlFilter = "HTML files (*.htm *.html);;All files (*)";
const char* const AllFilesFilter = "All files (*)";

namespace
{
// The shell starts no program from a path: a regular file that is executable or a desktop
// entry would run instead of being shown.
bool WouldStartProgram(const std::string& path)
{
    // A missing path or anything but a regular file, such as a folder, is passed on to the shell.
    struct stat status
    {
    };
    if (::stat(CodePagePathToFileSystem(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // ".desktop" has 8 letters; the suffix is compared without case, so "A.DESKTOP" counts too.
    // Any one execute bit is enough.
    const bool desktopEntry = path.size() >= 8 && ToLowerAscii(path.substr(path.size() - 8)) == ".desktop";
    return desktopEntry || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool IsWebPage(const std::string& target)
{
    const std::string lower = ToLowerAscii(target);
    return lower.find("://") != std::string::npos || lower.ends_with(".htm") || lower.ends_with(".html");
}
} // namespace

// What to install so that the targets can be shown: a web browser for pages and addresses, a text
// editor for the rest, and xdg-open, which hands them to it.
QString NoViewerText(const std::vector<std::string>& targets)
{
    // page is true when any target is a page, text when any is not. {"a.htm", "b.txt"} asks for
    // both programs. An empty list leaves both false and falls to the text editor.
    const bool page = std::any_of(targets.begin(), targets.end(), IsWebPage);
    const bool text = !std::all_of(targets.begin(), targets.end(), IsWebPage);
    // QT_TRANSLATE_NOOP only marks the texts for translation; they are translated below under the
    // same context.
    const char* program = page && text
                              ? QT_TRANSLATE_NOOP("PageTools", "einen Texteditor sowie einen Webbrowser")
                          : page ? QT_TRANSLATE_NOOP("PageTools", "einen Webbrowser")
                                 : QT_TRANSLATE_NOOP("PageTools", "einen Texteditor");
    QStringList names;
    for (const std::string& target : targets)
        names << FromCodePage(target);
    return QCoreApplication::translate("PageTools",
                                       "Es ist kein Programm eingerichtet, das Folgendes anzeigt:\n"
                                       "%1\n\nBitte installieren Sie das Paket xdg-utils und %2.")
        .arg(names.join(QLatin1Char('\n')), QCoreApplication::translate("PageTools", program));
}

// Returns the box's result, the button that closed it.
int Box(QWidget* owner, const QString& text, UINT style)
{
    return CUiPlatform::Current().MessageBox(owner, text, ApplicationName(), style);
}

void OpenWithVerb(QWidget* owner, const std::string& path, const char* verb)
{
    // A blank path does nothing and shows no box.
    if (!IsSet(path))
        return;
    DWORD failure = ERROR_SUCCESS;
    // A file that would start a program is refused like a shell failure with ERROR_ACCESS_DENIED,
    // and the shell is never called for it.
    if (WouldStartProgram(path))
        failure = ERROR_ACCESS_DENIED;
    else if (ShellExecuteA(owner, verb, path.c_str(), nullptr, nullptr, SW_SHOW) <= 32)
        failure = GetLastError();
    if (failure != ERROR_SUCCESS)
        ReportOpenFailure(owner, failure, {path});
}

void ReportOpenFailure(QWidget* owner, DWORD failure, const std::vector<std::string>& targets)
{
    Box(owner,
        failure == ERROR_NO_ASSOCIATION ? NoViewerText(targets) : CUiLanguageScope::SystemText(failure),
        MB_ICONHAND);
}

bool PathFitsCodePage(QWidget* owner, const QString& path)
{
    // The box names the system's code page by its number from GetACP.
    if (SystemCodePageHolds(path.toStdU16String()))
        return true;
    // Stored as it would be, the name would hold "?" in place of those characters and name
    // another file, or none.
    Box(owner,
        QCoreApplication::translate(
            "PageTools", "Der Dateiname\n%1\nenthält Zeichen, die die Regeldatei nicht speichern kann "
                         "(Codepage %2 des Systems).\nBitte benennen Sie die Datei um oder wählen "
                         "Sie eine andere.")
            .arg(path)
            .arg(GetACP()),
        MB_ICONEXCLAMATION);
    return false;
}

bool BrowseFile(QWidget* owner, std::string& path, const QString& filter, const QString& defaultSuffix)
{
    // The dialog starts from the current path; on cancel or an unfit name the path is left as it
    // was.
    const QString chosen =
        CUiPlatform::Current().GetOpenFileName(owner, FromCodePage(path), filter, defaultSuffix);
    if (chosen.isEmpty() || !PathFitsCodePage(owner, chosen))
        return false;
    path = ToCodePage(chosen);
    return true;
}

std::string RowText(const QTreeWidgetItem* item, int column)
{
    // A null item gives an empty text.
    return item != nullptr ? ToCodePage(item->text(column)) : std::string();
}

std::vector<std::string> RowTexts(const QTreeWidget& list, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        texts.push_back(RowText(list.topLevelItem(row), column));
    return texts;
}

int FindExactRow(const QTreeWidget& list, const std::string& text)
{
    // Only column 0 is compared, byte for byte, so "Abc" does not find "abc".
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (RowText(list.topLevelItem(row)) == text)
            return row;
    return -1;
}

// A linear scan stops at the first row that sorts after the text. With rows "abc" and "ABD",
// inserting "Abc" ties "abc" without case, then 'A' sorts before 'a' by bytes, so it goes to row
// 0. An exact duplicate never sorts before, so it goes after its equal.
QTreeWidgetItem* InsertSorted(QTreeWidget& list, const std::string& text)
{
    int row = 0;
    for (; row < list.topLevelItemCount(); ++row)
    {
        const std::string other = RowText(list.topLevelItem(row));
        int order = _mbsicmp(text.c_str(), other.c_str());
        if (order == 0)
            order = _mbscmp(text.c_str(), other.c_str());
        if (order < 0)
            break;
    }
    auto* item = new QTreeWidgetItem({FromCodePage(text)});
    list.insertTopLevelItem(row, item);
    return item;
}

QTreeWidgetItem* AppendRow(QTreeWidget& list, const std::string& text)
{
    auto* item = new QTreeWidgetItem({FromCodePage(text)});
    list.addTopLevelItem(item);
    return item;
}

void SelectRow(QTreeWidget& list, int row)
{
    // Clearing first leaves at most one row selected; an out-of-range row leaves none.
    list.clearSelection();
    QTreeWidgetItem* item = list.topLevelItem(row);
    if (item == nullptr)
        return;
    item->setSelected(true);
    // NoUpdate moves the current item without touching the selection just set.
    list.setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

int SelectedRow(const QTreeWidget& list)
{
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (list.topLevelItem(row)->isSelected())
            return row;
    return -1;
}

// Both rows must exist. Only the four listed roles move; a role unset in both rows is skipped, so
// no empty data is created, and the items themselves stay in place.
void ExchangeRows(QTreeWidget& list, int first, int second)
{
    QTreeWidgetItem* a = list.topLevelItem(first);
    QTreeWidgetItem* b = list.topLevelItem(second);
    for (int column = 0; column < list.columnCount(); ++column)
        for (int role :
             {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::UserRole), int(Qt::CheckStateRole)})
        {
            const QVariant value = a->data(column, role);
            const QVariant other = b->data(column, role);
            if (!value.isValid() && !other.isValid())
                continue;
            a->setData(column, role, other);
            b->setData(column, role, value);
        }
}

bool IsSet(const std::string& path)
{
    // A path of only white space counts as not set.
    return !TrimWhiteSpace(path).empty();
}
} // namespace PageTools
