#pragma once
// The owner-drawn look of a report list: the highlight spans the whole row; a text wider than
// its cell is shortened with "..." and then drawn left-aligned. Each row is as high as the
// font's tallest glyphs (capitals with marks above them, letters reaching below the line) plus
// some room, and its text is drawn vertically centred without being cut to the row, so that
// marks such as the dots of "Ö" stay visible at any font size.

#include <QStyledItemDelegate>

class QFontMetrics;

class CVYRListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // How far the font's glyphs reach above and below the baseline, in pixels.
    struct GlyphExtent
    {
        int above;
        int below;
    };
    static GlyphExtent FullGlyphExtent(const QFontMetrics& metrics);
};
