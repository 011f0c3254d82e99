#pragma once
// The report list of the rule list and the wizard pages: rows of 8-bit texts of the system code
// page with data, image and check box per row; convenience operations shared by the pages, and
// sorting of the rows by a column's text (byte-wise, as the code page orders) when a clickable
// column header is clicked. The rows are drawn by CVYRListRowDelegate.

#include <QFontMetrics>
#include <QIcon>
#include <QTreeWidget>
#include <QVariant>

#include <string>
#include <vector>

class CVYRListCtrlEx : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CVYRListCtrlEx(QWidget* parent = nullptr);

    // Column 0 inserts a row at the index (at the end when beyond it); any other column sets
    // that cell of the row. The data and the image are set only when given. Returns the row's
    // index, -1 when there is no such row.
    int InsertOrSetItem(int row, int column, const std::string& text, const QVariant& data = QVariant(),
                        const QIcon& image = QIcon());
    // Every selected row, in list order.
    void GetSelectedItems(std::vector<int>& rows) const;
    // Sorts the rows first..last (-1: the last row) by the column's text; false when the
    // column does not exist or the range holds fewer than two rows.
    bool SortByColumnText(int column, bool ascending, int first = 0, int last = -1);

    int RowCount() const { return topLevelItemCount(); }
    QTreeWidgetItem* Row(int row) const { return topLevelItem(row); }
    std::string ItemText(int row, int column = 0) const;
    int SortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_sortAscending; }

private:
    void OnHeaderClicked(int column);
    void QuickSort(int column, bool ascending, int first, int last);
    void SwapRows(int first, int second);

    int m_sortColumn = -1;
    bool m_sortAscending = true;
};

// The text itself when it fits the width with the margin, else a copy cut from its end until
// it fits with "..." appended (at least one character stays).
QString ShortenTextToWidth(const QFontMetrics& metrics, const QString& text, int width, int margin);
