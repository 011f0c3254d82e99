#include "configui/VYRListRowDelegate.h"

#include "configui/VYRListCtrlEx.h"

#include <QPainter>

namespace
{
// The first column keeps 2 pixels on either side of its text, the others 6.
constexpr int kLabelMargin = 4;
constexpr int kCellMargin = 12;
} // namespace

void CVYRListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const bool highlighted = cell.state & QStyle::State_Selected;
    painter->fillRect(cell.rect, highlighted ? cell.palette.highlight() : cell.palette.base());

    QRect textArea = cell.rect;
    if (!cell.icon.isNull())
    {
        const QRect iconArea(textArea.left(), textArea.top() + (textArea.height() - 16) / 2, 16, 16);
        cell.icon.paint(painter, iconArea);
        textArea.setLeft(iconArea.right() + 1);
    }
    const int margin = index.column() == 0 ? kLabelMargin : kCellMargin;
    const QString shown = ShortenTextToWidth(cell.fontMetrics, cell.text, textArea.width(), margin);
    Qt::Alignment alignment =
        shown == cell.text ? (cell.displayAlignment & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
    painter->setPen(highlighted ? cell.palette.color(QPalette::HighlightedText)
                                : cell.palette.color(QPalette::Text));
    painter->drawText(textArea.adjusted(margin / 2, 0, -margin / 2, 0), alignment | Qt::AlignVCenter, shown);
}
