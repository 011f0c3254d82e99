/*
 * Lets the date field take a date typed in short form. Digits and separators typed since focus or
 * a click are collected in m_typed and parsed with the display format after each key. A valid date
 * within range is set, and the cursor keeps its section. Any other key clears the collection and
 * is handled as usual.
 */
#include "configui/DateEdit.h"

#include <QKeyEvent>

namespace
{
bool IsSeparator(const QString& text)
{
    return text.size() == 1 && text[0].isPrint() && !text[0].isLetterOrNumber() && !text[0].isSpace();
}

bool IsDigit(const QString& text)
{
    return text.size() == 1 && text[0].isDigit();
}
} // namespace

CDateEdit::CDateEdit(QWidget* parent) : QDateEdit(parent) {}

void CDateEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (!IsDigit(text) && !IsSeparator(text))
    {
        m_typed.clear();
        m_movedOn = false;
        QDateEdit::keyPressEvent(event);
        return;
    }
    m_typed += text;
    if (IsSeparator(text) && m_movedOn)
    {
        // The field is at the next part already: this separator is the one the field typed itself.
        m_movedOn = false;
        event->accept();
    }
    else
    {
        const int sectionBefore = currentSectionIndex();
        QDateEdit::keyPressEvent(event);
        // Records when a digit made the field jump to the next section, so that a separator typed
        // right after is swallowed instead of moving one section further.
        m_movedOn = IsDigit(text) && currentSectionIndex() != sectionBefore;
    }
    const QDate typed = TypedDate();
    if (typed.isValid() && typed != date())
    {
        const int section = currentSectionIndex();
        // setDate can move the cursor, so the section index taken before it is put back.
        setDate(typed);
        setCurrentSectionIndex(section);
    }
}

void CDateEdit::focusInEvent(QFocusEvent* event)
{
    m_typed.clear();
    m_movedOn = false;
    QDateEdit::focusInEvent(event);
}

void CDateEdit::mousePressEvent(QMouseEvent* event)
{
    m_typed.clear();
    m_movedOn = false;
    QDateEdit::mousePressEvent(event);
}

QDate CDateEdit::TypedDate() const
{
    // "dd.MM.yyyy" also reads "1.3.2027"; the year must be typed whole.
    QString format = displayFormat();
    format.replace(QStringLiteral("dd"), QStringLiteral("d"))
        .replace(QStringLiteral("MM"), QStringLiteral("M"));
    const QDate typed = QDate::fromString(m_typed, format);
    // A date outside the range gives an invalid QDate, so it is never set.
    return typed.isValid() && typed >= minimumDate() && typed <= maximumDate() ? typed : QDate();
}
