#pragma once
// Every handler of the interface runs inside this guard, so that no exception crosses Qt's
// event loop: the interface's own exceptions are reported with their text and a stop icon,
// anything else as a fatal error. System texts built inside come in the interface's language.

#include <functional>

class QWidget;

// Runs the handler; true when it ended without an exception.
bool RunGuarded(QWidget* owner, const std::function<void()>& handler);
