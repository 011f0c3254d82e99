#pragma once
// Wizard page "Gültigkeitsdauer": whether the rule applies only up to a date, and that last
// day (inclusive).

#include "configui/JobPropertyPage.h"

#include <QDate>

class QCheckBox;
class QDateEdit;
class QLocale;

class CPropPageValidDate : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageValidDate(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    void UpdateData(bool saveAndValidate) override;

    // The time the page starts with for a stored time: now for a time never set (0) and for a
    // local date in 1970; any other time is kept.
    static LONGLONG StartTime(LONGLONG stored, LONGLONG now);
    // The locale's short date format with the year in four digits.
    static QString ShortDateFormatWithFullYear(const QLocale& locale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    // The calendar drops down with its right edge under the picker's right edge.
    void AlignCalendarRight(QWidget& calendar) const;

    int m_useValidity;
    LONGLONG m_validUntil;
    // The date put into the picker; only a different date shown changes the stored time.
    QDate m_shownDate;

    QCheckBox* m_useCheck = nullptr;
    QDateEdit* m_datePicker = nullptr;
};
