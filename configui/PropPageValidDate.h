#pragma once
// Wizard page "Gültigkeitsdauer": whether the rule applies only up to a date, and that last
// day (inclusive).

#include "configui/JobPropertyPage.h"

#include <QDate>

class QCheckBox;
class QDateEdit;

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

private:
    void CreateControls();

    int m_useValidity;
    LONGLONG m_validUntil;
    // The date put into the picker; only a different date shown changes the stored time.
    QDate m_shownDate;

    QCheckBox* m_useCheck = nullptr;
    QDateEdit* m_datePicker = nullptr;
};
