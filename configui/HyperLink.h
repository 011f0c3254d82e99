#pragma once
// A line of text that works like a link in a web browser: blue and underlined, a hand cursor
// and a tooltip with its target over the text, and a click (or Enter or Space while it has the
// focus) opens the target with the shell's "open" verb, after which it shows the visited
// colour. Texts are 8-bit texts of the system code page.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <optional>
#include <string>

class CHyperLink : public QWidget
{
    Q_OBJECT

public:
    // The window text is what a dialog's static shows before the link takes it over.
    explicit CHyperLink(const QString& windowText = QString(), QWidget* parent = nullptr);

    // Replace the text (or the target) with a copy and measure the text again.
    bool SetLinkText(const std::string& text);
    bool SetLinkURL(const std::string& address);

    // Sets the control up: underlined font, the window text as text and, without a target, as
    // target, the tooltip and the user's link colours.
    virtual void InitLink();
    virtual void DrawLink(QPainter& painter);
    // Opens the target; true when the shell accepted it.
    virtual bool FollowLink();

    // 'red,green,blue' in decimal; false when a comma is missing, red or green reads as -1, or
    // nothing follows the second comma. Components keep their low 8 bits.
    static bool ParseColourTriple(const char* text, QColor& colour);

    const std::optional<std::string>& LinkText() const { return m_text; }
    const std::optional<std::string>& LinkURL() const { return m_target; }
    bool IsVisited() const { return m_visited; }
    QColor LinkColour() const { return m_linkColour; }
    QColor VisitedColour() const { return m_visitedColour; }
    QRect TextRect() const { return m_textRect; }
    void SetTextAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AdjustTextRect();
    void ReadUserColours();
    QString ShownText() const;
    bool IsOverText(const QPoint& position) const;
    int TextFlags() const;

    std::optional<std::string> m_text;
    std::optional<std::string> m_target;
    QString m_windowText;
    QFont m_font;
    bool m_visited = false;
    bool m_pressed = false;
    QColor m_linkColour = QColor(0, 0, 255);
    QColor m_visitedColour = QColor(128, 0, 128);
    QRect m_textRect;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
