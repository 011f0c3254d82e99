/*
 * Keeps the rule's validity flag and its end time, in seconds since the epoch. UpdateData moves
 * them between the checkbox, the date picker and the members, and SaveToJob hands them to the job.
 * The picker edits only the local date of the stored time. An event filter watches the calendar
 * popup so the page can place it each time it is shown.
 */
#include "configui/PropPageValidDate.h"

#include "configui/DateEdit.h"
#include "configui/UiImages.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

namespace
{
QDateTime LocalTimeOf(LONGLONG seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}
} // namespace

// A stored time of 0 starts from now. So does one whose local date falls in 1970, such as 864000,
// which is a day in January 1970 in every time zone. When localtime_r fails, the stored time is
// kept.
LONGLONG CPropPageValidDate::StartTime(LONGLONG stored, LONGLONG now)
{
    if (stored == 0)
        return now;
    std::tm local{};
    const std::time_t time = static_cast<std::time_t>(stored);
    if (localtime_r(&time, &local) == nullptr)
        return stored;
    // Dates from 2040 on are kept: the rule would otherwise expire the day after a save.
    return local.tm_year + 1900 == 1970 ? now : stored;
}

CPropPageValidDate::CPropPageValidDate(const CJob& job)
    : CJobPropertyPage(tr("Gültigkeitsdauer")), m_useValidity(job.GetUseValidity()),
      m_validUntil(StartTime(job.GetValidUntil(), std::time(nullptr)))
{
    setObjectName(QStringLiteral("pageValidDate"));
    CreateControls();
}

void CPropPageValidDate::CreateControls()
{
    auto* intro =
        new QLabel(tr("Definieren Sie nachstehend ob (und bis wann) diese Regel angewandt werden soll.\n"
                      "Dies ist z.B. bei zeitlich befristeten Marketingaktionen interessant..."),
                   this);
    intro->setWordWrap(true);
    m_useCheck = new QCheckBox(tr("Definierte Regeln anwenden bis (einschließlich):"), this);
    m_useCheck->setObjectName(QStringLiteral("useValidityCheck"));
    m_datePicker = new CDateEdit(this);
    m_datePicker->setObjectName(QStringLiteral("validUntilPicker"));
    m_datePicker->setCalendarPopup(true);
    // The picker shows full years whatever the locale's short format. The filter on the calendar's
    // window lets eventFilter place the popup each time it opens.
    m_datePicker->setDisplayFormat(ShortDateFormatWithFullYear(m_datePicker->locale()));
    m_datePicker->calendarWidget()->window()->installEventFilter(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(LoadUiIcon(IDI_APPLICATION_ICON).scaled(32, 32));
    auto* frame = new QGroupBox(this);
    auto* row = new QHBoxLayout(frame);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(8);
    auto* fields = new QVBoxLayout;
    fields->addWidget(m_useCheck);
    fields->addWidget(m_datePicker, 0, Qt::AlignLeft);
    row->addLayout(fields, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(frame);
    layout->addStretch(1);
    // A click stores the new state at once, so the picker's enabled state follows the stored flag.
    connect(m_useCheck, &QCheckBox::clicked, this,
            [this]
            {
                UpdateData(true);
                m_datePicker->setEnabled(m_useValidity != 0);
            });
    UpdateData(false);
}

QString CPropPageValidDate::ShortDateFormatWithFullYear(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Each run of y becomes yyyy: "dd.MM.yy" gives "dd.MM.yyyy", and a format that already uses
    // yyyy stays as it is.
    static const QRegularExpression year(QStringLiteral("y+"));
    return format.replace(year, QStringLiteral("yyyy"));
}

bool CPropPageValidDate::eventFilter(QObject* watched, QEvent* event)
{
    // The event is always passed on to the base filter, so the calendar is still shown as usual.
    if (event->type() == QEvent::Show && watched == m_datePicker->calendarWidget()->window())
        AlignCalendarRight(*m_datePicker->calendarWidget()->window());
    return CJobPropertyPage::eventFilter(watched, event);
}

void CPropPageValidDate::AlignCalendarRight(QWidget& calendar) const
{
    // Only the horizontal position changes. With the picker's right edge at x 500 and a calendar
    // 300 wide, the calendar goes to 200; when the screen's usable area starts further right, the
    // calendar starts there instead.
    const QPoint pickerRight = m_datePicker->mapToGlobal(QPoint(m_datePicker->width(), 0));
    int left = pickerRight.x() - calendar.width();
    if (const QScreen* screen = m_datePicker->screen())
        left = std::max(left, screen->availableGeometry().left());
    calendar.move(left, calendar.y());
}

void CPropPageValidDate::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate)
    {
        m_useValidity = m_useCheck->isChecked() ? 1 : 0;
        const QDate picked = m_datePicker->date();
        // An unchanged date leaves the stored time exactly as it was, seconds included. For a new
        // date, 18:30 on the old day becomes 18:30 on the picked day.
        if (picked != m_shownDate)
        {
            // The picker changes the date only: the stored local time of day stays.
            const QTime timeOfDay = LocalTimeOf(m_validUntil).time();
            m_validUntil = QDateTime(picked, timeOfDay, Qt::LocalTime).toSecsSinceEpoch();
            m_shownDate = picked;
        }
        return;
    }
    m_useCheck->setChecked(m_useValidity != 0);
    m_shownDate = LocalTimeOf(m_validUntil).date();
    m_datePicker->setDate(m_shownDate);
    // A date the picker cannot show is kept until another date is picked.
    m_shownDate = m_datePicker->date();
}

void CPropPageValidDate::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    // The picker starts enabled only when the rule uses an end date.
    m_datePicker->setEnabled(m_useValidity != 0);
}

void CPropPageValidDate::SaveToJob(CJob& job) const
{
    job.SetUseValidity(m_useValidity);
    job.SetValidUntil(m_validUntil);
}
