#pragma once
// The interface's message box: buttons, icon and default button in the style of MessageBox, in
// the interface's language, and wide enough for its caption. Qt sizes a box by its text and
// leaves the caption a fixed margin that a window manager's title bar (icon, buttons, bold
// font) does not fit, so a short text cut the caption down to "VYRD... Devoz".

#include "platform/win32/WinTypes.h"

#include <QMessageBox>

#include <vector>

class CUiMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    CUiMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT style, bool english);

    // The answer (IDOK, IDYES, ...) of the button that closed the box; a box closed otherwise
    // answers its only button, or IDCANCEL.
    int Answer() const;
    // The width that the caption needs in a title bar: the caption in a bold title font and
    // room for the window's icon and three title buttons.
    int CaptionWidth() const;

private:
    void AddButtons(UINT style, bool english);

    std::vector<int> m_answers;
    std::vector<QPushButton*> m_buttons;
};
