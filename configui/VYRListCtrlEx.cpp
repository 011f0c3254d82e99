/*
 * Makes a single-selection QTreeWidget act as a flat multi-column list whose rows are addressed by
 * index, converting texts to and from the code-page strings that callers use. OnHeaderClicked
 * sorts by a column's text with a quicksort that swaps row contents in place: each item stays at
 * its index while its texts, icons, data, check state and selection move. ShortenTextToWidth trims
 * a text with an ellipsis so that it fits a given width.
 */
#include "configui/VYRListCtrlEx.h"

#include "configui/CodePageText.h"
#include "configui/VYRListRowDelegate.h"
#include "platform/win32/CodePage.h"

#include <QHeaderView>

CVYRListCtrlEx::CVYRListCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CVYRListCtrlEx::OnHeaderClicked);
    // Every list draws its rows itself, as the list control's creation gives it the owner-draw look.
    setItemDelegate(new CVYRListRowDelegate(this));
}

int CVYRListCtrlEx::InsertOrSetItem(int row, int column, const std::string& text, const QVariant& data,
                                    const QIcon& image)
{
    QTreeWidgetItem* item = nullptr;
    if (column == 0)
    {
        // Column 0 always inserts a new row and clamps the index: -5 inserts at the top, and a row
        // past the end appends. Other columns fill an existing row and return -1 when the row or
        // column is missing.
        row = std::clamp(row, 0, RowCount());
        item = new QTreeWidgetItem();
        insertTopLevelItem(row, item);
    }
    else
    {
        item = Row(row);
        if (item == nullptr || column >= columnCount())
            return -1;
    }
    item->setText(column, FromCodePage(text));
    if (!image.isNull())
        item->setIcon(column, image);
    if (data.isValid())
        item->setData(0, Qt::UserRole, data);
    // Returns the row actually used, which differs from the one asked for after clamping.
    return row;
}

void CVYRListCtrlEx::GetSelectedItems(std::vector<int>& rows) const
{
    rows.clear();
    for (int row = 0; row < RowCount(); ++row)
        if (Row(row)->isSelected())
            rows.push_back(row);
}

std::string CVYRListCtrlEx::ItemText(int row, int column) const
{
    const QTreeWidgetItem* item = Row(row);
    return item != nullptr ? ToCodePage(item->text(column)) : std::string();
}

bool CVYRListCtrlEx::SortByColumnText(int column, bool ascending, int first, int last)
{
    if (column < 0 || column >= columnCount())
        return false;
    m_sortColumn = column;
    m_sortAscending = ascending;
    // A last of -1 means the final row. A range of fewer than two rows is rejected, but the column
    // and direction are still recorded for the next header click.
    if (last == -1)
        last = RowCount() - 1;
    if (first >= last)
        return false;
    QuickSort(column, ascending, first, last);
    return true;
}

void CVYRListCtrlEx::QuickSort(int column, bool ascending, int first, int last)
{
    const std::string pivot = ItemText((first + last) / 2, column);
    // Each comparison turns the row's text back into a code-page string and compares it with
    // _mbscmp as a multibyte string.
    const auto compare = [&](int row) { return _mbscmp(ItemText(row, column).c_str(), pivot.c_str()); };
    // Multiplying by -1 reverses every comparison for descending order.
    const int direction = ascending ? 1 : -1;
    int i = first;
    int j = last;
    while (i <= j)
    {
        // The bounds i < last and j > first keep both scans inside the range when no element stops
        // them.
        while (i < last && compare(i) * direction < 0)
            ++i;
        while (j > first && compare(j) * direction > 0)
            --j;
        if (i <= j)
        {
            // Rows equal to each other stay where they are.
            if (ItemText(i, column) != ItemText(j, column))
                SwapRows(i, j);
            ++i;
            --j;
        }
    }
    // Each part is sorted further only when it holds at least two rows.
    if (first < j)
        QuickSort(column, ascending, first, j);
    if (i < last)
        QuickSort(column, ascending, i, last);
}

void CVYRListCtrlEx::SwapRows(int first, int second)
{
    QTreeWidgetItem* a = Row(first);
    QTreeWidgetItem* b = Row(second);
    for (int column = 0; column < columnCount(); ++column)
    {
        // Per column, only the display text and the icon move; any other roles stay with their
        // item.
        for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole)})
        {
            const QVariant value = a->data(column, role);
            a->setData(column, role, b->data(column, role));
            b->setData(column, role, value);
        }
    }
    // User data and check state live on column 0 and move per row; a pair where neither row has a
    // value is left alone.
    for (int role : {int(Qt::UserRole), int(Qt::CheckStateRole)})
    {
        const QVariant value = a->data(0, role);
        if (!value.isValid() && !b->data(0, role).isValid())
            continue;
        a->setData(0, role, b->data(0, role));
        b->setData(0, role, value);
    }
    const bool aSelected = a->isSelected();
    a->setSelected(b->isSelected());
    b->setSelected(aSelected);
    // The current item follows its contents; NoUpdate keeps the selection that was just swapped
    // from being reset.
    if (currentItem() == a)
        setCurrentItem(b, 0, QItemSelectionModel::NoUpdate);
    else if (currentItem() == b)
        setCurrentItem(a, 0, QItemSelectionModel::NoUpdate);
}

void CVYRListCtrlEx::OnHeaderClicked(int column)
{
    // A click on a new column sorts it ascending; each further click on the same column reverses
    // the direction.
    const bool ascending = column != m_sortColumn || !m_sortAscending;
    SortByColumnText(column, ascending);
}

QString ShortenTextToWidth(const QFontMetrics& metrics, const QString& text, int width, int margin)
{
    // A text that fits together with its margin comes back unchanged.
    if (text.isEmpty() || metrics.horizontalAdvance(text) + margin <= width)
        return text;
    const QString ellipsis = QStringLiteral("...");
    const int ellipsisWidth = metrics.horizontalAdvance(ellipsis);
    QString shortened = text;
    // Drops one character at a time until the text, the ellipsis and the margin fit. At least one
    // character is kept, so the result can still be wider than the width.
    while (shortened.size() > 1 && metrics.horizontalAdvance(shortened) + ellipsisWidth + margin > width)
        shortened.chop(1);
    return shortened + ellipsis;
}
