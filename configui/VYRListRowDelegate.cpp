#include "configui/VYRListRowDelegate.h"

#include "configui/VYRListCtrlEx.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace
{
// The first column keeps 2 pixels on either side of its text, the others 6.
constexpr int kLabelMargin = 4;
constexpr int kCellMargin = 12;
// Room above and below the tallest glyphs.
constexpr int kVerticalPadding = 2;

// The tallest capitals of the code pages' Latin letters, and the letters reaching lowest.
const QString kTallGlyphs =
    QStringLiteral("\u00C5\u00C2\u00C4\u00D6\u00DC\u00C9\u0178\u0160\u017D\u00C7gjpqy|");

QPalette::ColorGroup ColourGroupOf(const QStyleOptionViewItem& cell)
{
    if (!(cell.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (cell.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

int TextLeft(const QRect& area, int textWidth, Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return area.right() + 1 - textWidth;
    if (alignment & Qt::AlignHCenter)
        return area.left() + (area.width() - textWidth) / 2;
    return area.left();
}
} // namespace

CVYRListRowDelegate::GlyphExtent CVYRListRowDelegate::FullGlyphExtent(const QFontMetrics& metrics)
{
    const QRect ink = metrics.tightBoundingRect(kTallGlyphs);
    return {std::max(metrics.ascent(), -ink.top()), std::max(metrics.descent(), ink.bottom() + 1)};
}

QSize CVYRListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const GlyphExtent extent = FullGlyphExtent(option.fontMetrics);
    size.setHeight(std::max(size.height(), extent.above + extent.below + 2 * kVerticalPadding));
    // The text is painted inside the margin: a column sized to its contents must hold both, or
    // its longest text is cut.
    size.rwidth() += index.column() == 0 ? kLabelMargin : kCellMargin;
    return size;
}

void CVYRListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QString text = cell.text;
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    // The style draws the highlight, the check box, the image and the focus; the text is ours.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (text.isEmpty())
        return;

    const int margin = index.column() == 0 ? kLabelMargin : kCellMargin;
    const QString shown = ShortenTextToWidth(cell.fontMetrics, text, textArea.width(), margin);
    const Qt::Alignment alignment =
        shown == text ? (cell.displayAlignment & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
    const QRect area = textArea.adjusted(margin / 2, 0, -margin / 2, 0);
    const GlyphExtent extent = FullGlyphExtent(cell.fontMetrics);
    const int baseline = area.top() + (area.height() - extent.above - extent.below) / 2 + extent.above;
    const bool highlighted = cell.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(
        cell.palette.color(ColourGroupOf(cell), highlighted ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QPoint(TextLeft(area, cell.fontMetrics.horizontalAdvance(shown), alignment), baseline),
                      shown);
    painter->restore();
}
