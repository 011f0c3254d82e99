#pragma once
// A push button that paints itself: a picture (an icon, or a bitmap whose pixels of one colour
// are transparent) beside or instead of its caption, and either a flat look that shows a
// raised frame only while the mouse is over it, or the standard three-dimensional look.

#include <QColor>
#include <QPixmap>
#include <QPushButton>

class CVYRButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CVYRButton(const QString& text = QString(), QWidget* parent = nullptr);

    // Takes the button over: remembers whether it is the default button or a check box.
    void TakeOver();

    // 0 on success; 1 when a given picture is empty (all images are then freed).
    int SetImageIcons(const QPixmap& in, const QPixmap& out = QPixmap());
    // 0 on success; 1 when a given bitmap is empty (all images are then freed). The pixels of
    // the transparent colour show the button face.
    int SetImageBitmaps(const QPixmap& in, QColor transparentIn, const QPixmap& out = QPixmap(),
                        QColor transparentOut = QColor());
    // The bitmaps of the interface's resources (0 for none).
    int LoadImageBitmaps(int idIn, QColor transparentIn, int idOut = 0, QColor transparentOut = QColor());
    void FreeImages();

    void SetFlatLook(bool flat);
    bool IsFlatLook() const { return m_flat; }
    // In check-box mode sets the check state (non-zero is checked); otherwise nothing.
    void SetCheckState(int state, bool redraw);
    bool IsDefault() const { return m_isDefault; }
    bool IsHovered() const { return m_hover; }
    bool HasImage() const { return !m_iconIn.isNull() || !m_bitmapIn.isNull(); }

protected:
    virtual void DrawBackground(QPainter& painter, const QRect& area);
    virtual void DrawBorder(QPainter& painter, const QRect& area);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool IsPressed() const;
    void EndHover();
    QRect DrawImage(QPainter& painter, const QRect& area, bool pressed);
    void DrawCaption(QPainter& painter, QRect captionArea, bool pressed);
    static QPixmap Masked(const QPixmap& bitmap, QColor transparent);

    bool m_hover = false;
    bool m_flat = true;
    bool m_border = true;
    bool m_isDefault = false;
    bool m_checkBoxMode = false;
    QPixmap m_iconIn;
    QPixmap m_iconOut;
    QPixmap m_bitmapIn;
    QPixmap m_bitmapOut;
};
