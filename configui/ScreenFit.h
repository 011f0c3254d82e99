#pragma once
// Windows that fit the screen they open on: at twice the scale a 1080-pixel-high screen has room
// for 540 logical pixels, less the window manager's title bar and panel. A window whose contents
// need more gets scroll bars (the wizard's pages) rather than buttons off the screen.

#include <QSize>

class QWidget;

// The room that a window's own area may take on its screen, the frame and a panel taken off.
QSize RoomOnScreen(const QWidget& window);
// Resizes the window to its preferred size, as far as the screen has room for it.
void ResizeToFitScreen(QWidget& window, const QSize& preferred);
