/*
 * Paints a QPushButton itself in one of two looks. The flat look keeps m_hover, which is set on
 * mouse entry and cleared on leaving, focus loss, disabling or window deactivation, and it draws a
 * border only while the button is hovered or pressed. The non-flat look draws a bevelled frame,
 * plus a black outline when the button is focused or default. Pictures are either an icon pair or
 * colour-masked bitmaps: the "in" picture shows while the button is pressed or hovered, the "out"
 * picture otherwise. Painting reads copied default and checkable flags, which only TakeOver
 * updates.
 */
#include "configui/VYRButton.h"

#include "configui/UiImages.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

CVYRButton::CVYRButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
}

void CVYRButton::TakeOver()
{
    // Copies Qt's default and checkable state; painting sees later changes to either only after
    // this is called again.
    m_isDefault = isDefault();
    m_checkBoxMode = isCheckable();
    update();
}

int CVYRButton::SetImageIcons(const QPixmap& in, const QPixmap& out)
{
    // The images are freed first, so a failing call leaves the button without any picture, and
    // setting icons drops any bitmaps, and setting bitmaps drops any icons.
    FreeImages();
    if (in.isNull())
        return 1;
    m_iconIn = in;
    m_iconOut = out;
    update();
    return 0;
}

QPixmap CVYRButton::Masked(const QPixmap& bitmap, QColor transparent)
{
    QPixmap masked = bitmap;
    // MaskInColor makes every pixel that exactly matches the colour transparent, so the button
    // face shows through.
    masked.setMask(bitmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return masked;
}

int CVYRButton::SetImageBitmaps(const QPixmap& in, QColor transparentIn, const QPixmap& out,
                                QColor transparentOut)
{
    FreeImages();
    if (in.isNull())
        return 1;
    m_bitmapIn = Masked(in, transparentIn);
    if (!out.isNull())
        m_bitmapOut = Masked(out, transparentOut);
    update();
    return 0;
}

int CVYRButton::LoadImageBitmaps(int idIn, QColor transparentIn, int idOut, QColor transparentOut)
{
    // An idOut of 0 passes a null pixmap, so the in bitmap serves both states.
    return SetImageBitmaps(LoadUiBitmap(idIn), transparentIn, idOut != 0 ? LoadUiBitmap(idOut) : QPixmap(),
                           transparentOut);
}

void CVYRButton::FreeImages()
{
    m_iconIn = m_iconOut = m_bitmapIn = m_bitmapOut = QPixmap();
}

void CVYRButton::SetFlatLook(bool flat)
{
    m_flat = flat;
    update();
}

void CVYRButton::SetCheckState(int state, bool redraw)
{
    if (!m_checkBoxMode)
        return;
    // There is no third state: any non-zero value, 1 or 2 alike, just checks the button.
    setChecked(state != 0);
    if (redraw)
        update();
}

bool CVYRButton::IsPressed() const
{
    // In check-box mode a checked button draws as pressed even when the mouse is up.
    return isDown() || (m_checkBoxMode && isChecked());
}

void CVYRButton::DrawBackground(QPainter& painter, const QRect& area)
{
    painter.fillRect(area, palette().color(QPalette::Button));
}

void CVYRButton::DrawBorder(QPainter& painter, const QRect& area)
{
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    // Pressing swaps the two colours, so the frame looks sunken instead of raised.
    const bool pressed = IsPressed();
    const QColor topLeft = pressed ? shadow : highlight;
    const QColor bottomRight = pressed ? highlight : shadow;
    painter.setPen(topLeft);
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
}

void CVYRButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect area = rect();
    const bool pressed = IsPressed();
    const bool focused = hasFocus();
    // The outline takes the outermost pixel, so everything after it draws in a rect one pixel
    // smaller on each side.
    if (!m_flat && (focused || m_isDefault))
    {
        painter.setPen(Qt::black);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    DrawBackground(painter, area);
    // Order of branches: a pressed non-flat button gets a single dark frame; a pressed or hovered
    // flat button gets DrawBorder when m_border is set; an idle non-flat button gets the four-line
    // bevel; an idle flat button gets no frame at all.
    if (pressed && !m_flat)
    {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    else if (pressed || (m_flat && m_hover))
    {
        if (m_border)
            DrawBorder(painter, area.adjusted(0, 0, -1, -1));
    }
    else if (!m_flat)
    {
        // Outer light and inner midlight run along the top and left, outer shadow and inner dark
        // along the bottom and right, giving a raised edge two pixels deep.
        const QRect edge = area.adjusted(0, 0, -1, -1);
        const QRect inner = edge.adjusted(1, 1, -1, -1);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawPolyline(QPolygon({edge.bottomLeft(), edge.topLeft(), edge.topRight()}));
        painter.setPen(palette().color(QPalette::Midlight));
        painter.drawPolyline(QPolygon({inner.bottomLeft(), inner.topLeft(), inner.topRight()}));
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawPolyline(QPolygon({edge.bottomLeft(), edge.bottomRight(), edge.topRight()}));
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawPolyline(QPolygon({inner.bottomLeft(), inner.bottomRight(), inner.topRight()}));
    }
    // DrawImage returns the rect left for the caption, so the text sits to the right of a picture
    // when both are present.
    const QRect captionArea = DrawImage(painter, area, pressed);
    DrawCaption(painter, captionArea, pressed);
    if (!m_flat && focused)
    {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus rectangle sits three pixels inside the area, clear of the two-pixel bevel.
        option.rect = area.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

QRect CVYRButton::DrawImage(QPainter& painter, const QRect& area, bool pressed)
{
    // A check box shows its in picture only while checked or down, not on hover; a plain button
    // shows it on hover too. A missing out picture falls back to the in picture.
    const bool useIn = m_checkBoxMode ? pressed : (pressed || m_hover);
    QPixmap image;
    if (!m_iconIn.isNull())
        image = !m_iconOut.isNull() && !useIn ? m_iconOut : m_iconIn;
    else if (!m_bitmapIn.isNull())
        image = !m_bitmapOut.isNull() && !useIn ? m_bitmapOut : m_bitmapIn;
    if (image.isNull())
        return area;
    const QSize size = image.deviceIndependentSize().toSize();
    const bool hasCaption = !text().isEmpty();
    // With a caption the picture sits 3 pixels from the left edge; without one it is centred.
    // Example: an area 40 wide and a 16-pixel image put the image at left + 12.
    QPoint position(hasCaption ? area.left() + 3 : area.left() + (area.width() - size.width()) / 2,
                    area.top() + (area.height() - size.height()) / 2);
    // A pressed plain button shifts both picture and caption one pixel down and right, so it looks
    // pushed in.
    if (pressed && !m_checkBoxMode)
        position += QPoint(1, 1);
    // Icons are greyed when disabled; bitmaps stay as they are.
    if (!isEnabled() && !m_iconIn.isNull())
    {
        QStyleOption option;
        option.initFrom(this);
        image = style()->generatedIconPixmap(QIcon::Disabled, image, &option);
    }
    painter.drawPixmap(position, image);
    QRect captionArea = area;
    // The caption starts 3 pixels right of the picture: a 16-pixel image at x=3 leaves the caption
    // starting at x=22.
    if (hasCaption)
        captionArea.setLeft(position.x() + size.width() + 3);
    return captionArea;
}

void CVYRButton::DrawCaption(QPainter& painter, QRect captionArea, bool pressed)
{
    if (text().isEmpty())
        return;
    if (pressed && !m_checkBoxMode)
        captionArea.translate(1, 1);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    painter.setFont(font());
    if (!isEnabled())
    {
        // Disabled text is drawn twice, light offset by one pixel beneath dark, for an etched
        // look.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(captionArea.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(captionArea, flags, text());
        return;
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(captionArea, flags, text());
}

void CVYRButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // Only the flat look tracks hover, and a disabled button never starts it.
    if (m_flat && isEnabled())
    {
        m_hover = true;
        update();
    }
}

void CVYRButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    EndHover();
}

void CVYRButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    EndHover();
}

void CVYRButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Disabling the button or deactivating its window ends the hover, just as leaving does.
    if ((event->type() == QEvent::EnabledChange && !isEnabled()) ||
        (event->type() == QEvent::ActivationChange && !isActiveWindow()))
        EndHover();
}

void CVYRButton::EndHover()
{
    // Repaints only when the hover state actually changes.
    if (!m_hover)
        return;
    m_hover = false;
    update();
}

void CVYRButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A fast second click is a click of its own.
    mousePressEvent(event);
}
