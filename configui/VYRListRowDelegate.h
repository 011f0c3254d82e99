#pragma once
// The owner-drawn look of a report list: the highlight spans the whole row, and a text wider
// than its cell is shortened with "..." and then drawn left-aligned.

#include <QStyledItemDelegate>

class CVYRListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
