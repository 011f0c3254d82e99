#pragma once
// What the wizard pages share: boxes with the application's caption, the shell's verbs on a
// template file, the file dialog, and the rows of their lists as 8-bit texts.

#include "platform/win32/WinTypes.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace PageTools
{
int Box(QWidget* owner, const QString& text, UINT style);
// Hands a set path (not blank) to the shell with the verb; a failure shows its box.
void OpenWithVerb(QWidget* owner, const std::string& path, const char* verb);
// The one box for files or addresses (8-bit texts) that the shell could not open: when no program
// can show them, it names them and what to install; any other failure shows the system's text.
void ReportOpenFailure(QWidget* owner, DWORD failure, const std::vector<std::string>& targets);
// That box's text when no program can show the targets.
QString NoViewerText(const std::vector<std::string>& targets);
// Whether the path can be stored in the rule file, whose paths are texts of the system code page;
// when not, a box names the path and asks for another name.
bool PathFitsCodePage(QWidget* owner, const QString& path);
// Asks for an existing file; false when the user cancelled or chose a name that the rule file
// cannot hold (the box has said so).
bool BrowseFile(QWidget* owner, std::string& path, const QString& filter, const QString& defaultSuffix);

extern const char* const TextFilter;
extern const char* const HtmlFilter;
extern const char* const AllFilesFilter;

std::string RowText(const QTreeWidgetItem* item, int column = 0);
std::vector<std::string> RowTexts(const QTreeWidget& list, int column = 0);
// The first row with exactly this text (case-sensitive); -1 when none.
int FindExactRow(const QTreeWidget& list, const std::string& text);
// Inserts a row where the list's ascending order puts it: without case in the code page, ties
// by bytes. Returns the new row.
QTreeWidgetItem* InsertSorted(QTreeWidget& list, const std::string& text);
// Appends a row and returns it.
QTreeWidgetItem* AppendRow(QTreeWidget& list, const std::string& text);
// Selects and focuses the row (none when out of range).
void SelectRow(QTreeWidget& list, int row);
int SelectedRow(const QTreeWidget& list);
// Exchanges the whole contents of two rows: texts, icons, data and check.
void ExchangeRows(QTreeWidget& list, int first, int second);
bool IsSet(const std::string& path);
} // namespace PageTools
