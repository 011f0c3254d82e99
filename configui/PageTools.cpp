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

#include <QTreeWidget>

#include <sys/stat.h>

namespace PageTools
{
const char* const TextFilter = "Text files (*.txt);;All files (*)";
const char* const HtmlFilter = "HTML files (*.htm *.html);;All files (*)";
const char* const AllFilesFilter = "All files (*)";

namespace
{
// The shell starts no program from a path: a regular file that is executable or a desktop
// entry would run instead of being shown.
bool WouldStartProgram(const std::string& path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const bool desktopEntry = path.size() >= 8 && ToLowerAscii(path.substr(path.size() - 8)) == ".desktop";
    return desktopEntry || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}
} // namespace

int Box(QWidget* owner, const QString& text, UINT style)
{
    return CUiPlatform::Current().MessageBox(owner, text, ApplicationName(), style);
}

void OpenWithVerb(QWidget* owner, const std::string& path, const char* verb)
{
    if (!IsSet(path))
        return;
    DWORD failure = ERROR_SUCCESS;
    if (WouldStartProgram(path))
        failure = ERROR_ACCESS_DENIED;
    else if (ShellExecuteA(owner, verb, path.c_str(), nullptr, nullptr, SW_SHOW) <= 32)
        failure = GetLastError();
    if (failure != ERROR_SUCCESS)
        Box(owner, CUiLanguageScope::SystemText(failure), MB_ICONHAND);
}

bool BrowseFile(QWidget* owner, std::string& path, const QString& filter, const QString& defaultSuffix)
{
    const QString chosen =
        CUiPlatform::Current().GetOpenFileName(owner, FromCodePage(path), filter, defaultSuffix);
    if (chosen.isEmpty())
        return false;
    path = ToCodePage(chosen);
    return true;
}

std::string RowText(const QTreeWidgetItem* item, int column)
{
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
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (RowText(list.topLevelItem(row)) == text)
            return row;
    return -1;
}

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
    list.clearSelection();
    QTreeWidgetItem* item = list.topLevelItem(row);
    if (item == nullptr)
        return;
    item->setSelected(true);
    list.setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

int SelectedRow(const QTreeWidget& list)
{
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (list.topLevelItem(row)->isSelected())
            return row;
    return -1;
}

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
    return !TrimWhiteSpace(path).empty();
}
} // namespace PageTools
