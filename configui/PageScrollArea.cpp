#include "configui/PageScrollArea.h"

#include <QScrollBar>

CPageScrollArea::CPageScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
}

QSize CPageScrollArea::sizeHint() const
{
    return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize CPageScrollArea::minimumSizeHint() const
{
    // Room for the scroll bars and a little of the contents; the contents' own width where they
    // cannot be narrower, so that nothing scrolls sideways that need not.
    const int bar = verticalScrollBar()->sizeHint().width();
    const int width = widget() != nullptr ? widget()->minimumSizeHint().width() + bar : 4 * bar;
    return QSize(width, 4 * bar);
}
