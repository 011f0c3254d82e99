#pragma once
// A date field that takes a whole date typed as the administrator writes it ("31.03.2027",
// "3/31/2027"). The plain field jumps to the next part by itself once a part is full, so the
// separator typed next skipped a whole part; and it fits the day to the month at once, so a day
// typed before its month ("31" before "04", "29" before "02" of a leap year) was cut.

#include <QDateEdit>
#include <QString>

class CDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit CDateEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The date that the keys typed since the field was entered spell in the display format, with
    // one or two digits for day and month; invalid while they spell none.
    QDate TypedDate() const;

    // The keys typed since the field was entered, while they are digits and separators.
    QString m_typed;
    // The last digit filled its part and the field moved on to the next part by itself.
    bool m_movedOn = false;
};
