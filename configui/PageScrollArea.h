#pragma once
// The scrolled area of a wizard page. It asks for the whole room of its contents, so the wizard
// opens as large as its pages need where the screen has room; where it has not, the wizard can be
// smaller and the page scrolls. It takes no focus itself: Tab goes to the page's controls.

#include <QScrollArea>

class CPageScrollArea : public QScrollArea
{
public:
    explicit CPageScrollArea(QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
