/*
 * Draws one link text and follows its target through the shell. m_textRect is measured again
 * whenever the text, target, alignment or size changes. It decides both where the text is painted
 * and where the mouse counts as over the link. InitLink takes the parent's font when there is a
 * parent. It then reads the user's link colours, and each built-in colour is replaced only by a
 * value that parses.
 */
#include "configui/HyperLink.h"

#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "platform/registry/Registry.h"
#include "platform/win32/ShellExecute.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <cstdlib>
#include <cstring>

namespace
{
// The current user's browser settings key whose values give the link colours.
constexpr const char* kBrowserSettingsKey = "Software\\Microsoft\\Internet Explorer\\Settings";
// The values are read into buffers of 12 characters, terminating zero included.
constexpr std::size_t kColourBufferSize = 12;

bool ReadColourValue(const CRegistryKey& key, const char* name, QColor& colour)
{
    std::string value;
    // A value longer than 11 characters is rejected because it would not fit the buffer;
    // "255,255,255" is exactly 11 and passes.
    if (key.QueryString(name, value) != ERROR_SUCCESS || value.size() + 1 > kColourBufferSize)
        return false;
    return CHyperLink::ParseColourTriple(value.c_str(), colour);
}
} // namespace

CHyperLink::CHyperLink(const QString& windowText, QWidget* parent) : QWidget(parent), m_windowText(windowText)
{
    // Tracking delivers mouse moves without a held button, which the hand cursor needs.
    setMouseTracking(true);
    // Click focus only: the link takes the focus when clicked but not by tabbing.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

bool CHyperLink::SetLinkText(const std::string& text)
{
    m_text = text;
    AdjustTextRect();
    update();
    return true;
}

bool CHyperLink::SetLinkURL(const std::string& address)
{
    m_target = address;
    setToolTip(FromCodePage(address));
    // Without its own text the target is what is shown, so the rectangle depends on it.
    if (!m_text)
        AdjustTextRect();
    update();
    return true;
}

void CHyperLink::InitLink()
{
    m_font = parentWidget() != nullptr ? parentWidget()->font() : font();
    m_font.setUnderline(true);
    setFont(m_font);
    // The window text becomes the link text only when none was set, and the text becomes the
    // target only when no target was set, so earlier SetLinkText and SetLinkURL calls win.
    if (!m_text && !m_windowText.isEmpty())
        SetLinkText(ToCodePage(m_windowText));
    if (!m_target && m_text)
        SetLinkURL(*m_text);
    AdjustTextRect();
    setToolTip(m_target ? FromCodePage(*m_target) : QString());
    ReadUserColours();
}

void CHyperLink::ReadUserColours()
{
    // Read only: the user's browser settings are never written here.
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, kBrowserSettingsKey, KEY_READ) != ERROR_SUCCESS)
        return;
    ReadColourValue(key, "Anchor Color", m_linkColour);
    ReadColourValue(key, "Anchor Color Visited", m_visitedColour);
}

bool CHyperLink::ParseColourTriple(const char* text, QColor& colour)
{
    const char* firstComma = std::strchr(text, ',');
    if (firstComma == nullptr)
        return false;
    const char* secondComma = std::strchr(firstComma + 1, ',');
    if (secondComma == nullptr || secondComma[1] == '\0')
        return false;
    // atoi stops at the first non-digit, so "0,128,255" gives red 0, green 128 and blue 255;
    // "256,0,0" keeps the low 8 bits and gives red 0.
    const int red = std::atoi(text);
    const int green = std::atoi(firstComma + 1);
    if (red == -1 || green == -1)
        return false;
    const int blue = std::atoi(secondComma + 1);
    colour = QColor(red & 0xFF, green & 0xFF, blue & 0xFF);
    return true;
}

void CHyperLink::SetTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    AdjustTextRect();
    update();
}

QString CHyperLink::ShownText() const
{
    if (m_text)
        return FromCodePage(*m_text);
    return m_target ? FromCodePage(*m_target) : QString();
}

int CHyperLink::TextFlags() const
{
    // The caller's horizontal alignment is kept while the text starts at the top and wraps at the
    // rectangle's width.
    return static_cast<int>(m_alignment) | Qt::AlignTop | Qt::TextWordWrap;
}

void CHyperLink::AdjustTextRect()
{
    if (!m_text && !m_target)
        return;
    const QRect client = rect();
    // Clipped to the client area, so clicks beyond the visible part of a long text miss the link.
    m_textRect = QFontMetrics(font()).boundingRect(client, TextFlags(), ShownText()).intersected(client);
}

QSize CHyperLink::sizeHint() const
{
    // Before any text or target is set the window text is measured; 4 by 2 pixels are added around
    // it.
    return QFontMetrics(font()).size(0, ShownText().isEmpty() ? m_windowText : ShownText()) + QSize(4, 2);
}

void CHyperLink::DrawLink(QPainter& painter)
{
    painter.setFont(font());
    painter.setPen(m_visited ? m_visitedColour : m_linkColour);
    painter.drawText(m_textRect, TextFlags(), ShownText());
    if (hasFocus())
    {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = m_textRect;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

bool CHyperLink::FollowLink()
{
    const std::string target = m_target.value_or(std::string());
    // Results of 32 or below count as failure and leave the link unvisited.
    if (ShellExecuteA(this, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL) <= 32)
        return false;
    m_visited = true;
    update();
    return true;
}

bool CHyperLink::IsOverText(const QPoint& position) const
{
    return m_textRect.contains(position);
}

void CHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawLink(painter);
}

void CHyperLink::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AdjustTextRect();
}

void CHyperLink::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CHyperLink::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // Beside the text the cursor stays as it is.
    if (m_target && IsOverText(event->position().toPoint()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && IsOverText(event->position().toPoint()))
    {
        setFocus(Qt::MouseFocusReason);
        // The press is remembered so that a release counts only when the press also landed on the
        // text.
        m_pressed = true;
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // The release must also be over the text; moving off the text before letting go cancels the
    // click.
    if (IsOverText(event->position().toPoint()))
        RunGuarded(this, [this] { FollowLink(); });
}

void CHyperLink::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
    {
        RunGuarded(this, [this] { FollowLink(); });
        return;
    }
    QWidget::keyPressEvent(event);
}
