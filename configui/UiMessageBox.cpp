/*
 * Builds a QMessageBox from MessageBox style bits: the type bits pick a fixed button set, the icon
 * bits an icon, and the default bits an index into the added buttons. Each added button is stored
 * with its MessageBox answer code in two parallel vectors, so Answer maps the clicked button back
 * to an ID value. The constructor then widens the button row so the box is at least as wide as its
 * caption needs, but no wider than the screen.
 */
#include "configui/UiMessageBox.h"

#include "platform/win32/MessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

namespace
{
struct BoxButton
{
    int answer;
    const char* german;
    const char* english;
    QMessageBox::ButtonRole role;
};

// MB_OK and any unknown type bits give a single OK button. Abort and Cancel share a German label
// but keep distinct answers and roles.
std::vector<BoxButton> ButtonsOf(UINT style)
{
    const BoxButton ok{IDOK, "OK", "OK", QMessageBox::AcceptRole};
    const BoxButton cancel{IDCANCEL, "Abbrechen", "Cancel", QMessageBox::RejectRole};
    const BoxButton abort{IDABORT, "Abbrechen", "Abort", QMessageBox::RejectRole};
    const BoxButton retry{IDRETRY, "Wiederholen", "Retry", QMessageBox::AcceptRole};
    const BoxButton ignore{IDIGNORE, "Ignorieren", "Ignore", QMessageBox::AcceptRole};
    const BoxButton yes{IDYES, "Ja", "Yes", QMessageBox::YesRole};
    const BoxButton no{IDNO, "Nein", "No", QMessageBox::NoRole};
    switch (style & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {abort, retry, ignore};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    case MB_RETRYCANCEL:
        return {retry, cancel};
    default:
        return {ok};
    }
}

// Icon bits other than the four mapped ones give no icon.
QMessageBox::Icon IconOf(UINT style)
{
    switch (style & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The window's icon and three title buttons, each about two lines of the title font wide.
constexpr int kTitleBarControls = 4;
constexpr int kControlWidthInLines = 2;
} // namespace

CUiMessageBox::CUiMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT style,
                             bool english)
    : QMessageBox(IconOf(style), caption, text, QMessageBox::NoButton, owner)
{
    if (style & MB_TOPMOST)
        setWindowFlag(Qt::WindowStaysOnTopHint);
    AddButtons(style, english);
    // Qt widens the box to the layout's minimum width; the buttons' row spans the whole box.
    const QMargins margins = layout()->contentsMargins();
    // Without a screen, the caption width alone is the cap.
    const int available = screen() != nullptr ? screen()->availableGeometry().width() : CaptionWidth();
    // Example: a caption needing 400 on a 1900-wide screen, with margins of 10 and 10, gives the
    // button box a minimum of 380, and the layout adds the margins back to make the box 400 wide.
    findChild<QDialogButtonBox*>()->setMinimumWidth(qMin(CaptionWidth(), available) - margins.left() -
                                                    margins.right());
}

int CUiMessageBox::CaptionWidth() const
{
    // The application's font for QMdiSubWindowTitleBar, made bold, stands in for the title bar's
    // font.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // Each of the four controls counts as two line heights: with a line height of 15, 120 pixels
    // are added to the caption's advance.
    return metrics.horizontalAdvance(windowTitle()) +
           kTitleBarControls * kControlWidthInLines * metrics.height();
}

void CUiMessageBox::AddButtons(UINT style, bool english)
{
    const std::vector<BoxButton> buttons = ButtonsOf(style);
    for (const BoxButton& button : buttons)
    {
        m_buttons.push_back(
            addButton(QString::fromUtf8(english ? button.english : button.german), button.role));
        m_answers.push_back(button.answer);
    }
    // The default bits shifted down give a zero-based index: MB_DEFBUTTON2 (0x100) gives 1. An
    // index past the added buttons, such as the third button of a two-button box, falls back to
    // the first.
    const std::size_t defaultIndex = (style & MB_DEFMASK) >> 8;
    setDefaultButton(m_buttons[defaultIndex < m_buttons.size() ? defaultIndex : 0]);
    // A box without a cancel button answers its only (or default) button when closed.
    setEscapeButton(m_buttons.size() == 1 ? m_buttons.front() : nullptr);
}

int CUiMessageBox::Answer() const
{
    // Matches the clicked button by pointer against the stored buttons and returns the answer at
    // the same index.
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (clickedButton() == m_buttons[i])
            return m_answers[i];
    // A box closed by escape or the title bar answers its button if it has just one; any other box
    // answers IDCANCEL, even one without a cancel button.
    return m_answers.size() == 1 ? m_answers.front() : IDCANCEL;
}
