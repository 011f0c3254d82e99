#include "configui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace
{
// A title bar with its frame, and a desktop panel at one edge.
constexpr int kFrameWidth = 16;
constexpr int kFrameAndPanelHeight = 72;
} // namespace

QSize RoomOnScreen(const QWidget& window)
{
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().size() - QSize(kFrameWidth, kFrameAndPanelHeight);
}

void ResizeToFitScreen(QWidget& window, const QSize& preferred)
{
    window.resize(preferred.boundedTo(RoomOnScreen(window)).expandedTo(window.minimumSizeHint()));
}
