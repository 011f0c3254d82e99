#include "configui/LayoutTabOrder.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{
void CollectLayout(QLayout& layout, std::vector<QWidget*>& controls);

void CollectWidget(QWidget& widget, std::vector<QWidget*>& controls)
{
    if (widget.focusPolicy() & Qt::TabFocus)
        controls.push_back(&widget);
    // A frame or group box holds controls of its own; a control with inner widgets (a date
    // picker, a combo box) is one Tab stop and has no layout of its own.
    if (widget.layout() != nullptr)
        CollectLayout(*widget.layout(), controls);
}

void CollectItem(QLayoutItem& item, std::vector<QWidget*>& controls)
{
    if (QWidget* widget = item.widget())
        CollectWidget(*widget, controls);
    else if (QLayout* nested = item.layout())
        CollectLayout(*nested, controls);
}

// The items of a layout in reading order: grids and forms row by row, boxes as they run.
std::vector<QLayoutItem*> ItemsInReadingOrder(QLayout& layout)
{
    std::vector<std::tuple<int, int, int>> positions; // row, column, index
    for (int index = 0; index < layout.count(); ++index)
    {
        int row = 0;
        int column = index;
        if (auto* grid = qobject_cast<QGridLayout*>(&layout))
        {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        }
        else if (auto* form = qobject_cast<QFormLayout*>(&layout))
        {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(index, &row, &role);
            column = static_cast<int>(role);
        }
        else if (auto* box = qobject_cast<QBoxLayout*>(&layout);
                 box != nullptr &&
                 (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop))
        {
            column = layout.count() - 1 - index;
        }
        positions.emplace_back(row, column, index);
    }
    std::sort(positions.begin(), positions.end());
    std::vector<QLayoutItem*> items;
    for (const auto& [row, column, index] : positions)
        items.push_back(layout.itemAt(index));
    return items;
}

void CollectLayout(QLayout& layout, std::vector<QWidget*>& controls)
{
    for (QLayoutItem* item : ItemsInReadingOrder(layout))
        CollectItem(*item, controls);
}
} // namespace

void ApplyLayoutTabOrder(QWidget& container)
{
    if (container.layout() == nullptr)
        return;
    std::vector<QWidget*> controls;
    CollectLayout(*container.layout(), controls);
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}
