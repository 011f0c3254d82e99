#pragma once
// Wizard page "Anwenden...": which senders the rule applies to: all, those of a domain pattern,
// those whose directory field matches a value pattern, or chosen units and single senders.
// The page edits its own copies of the rule's unit and sender sets.

#include "common/OrgUnits.h"
#include "common/RefCountPtr.h"
#include "common/Users.h"
#include "configui/JobPropertyPage.h"

#include <string>

class CVYRListCtrlEx;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CPropPageSenders : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageSenders(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    void OnKillActive() override;
    bool OnWizardNext() override;
    void UpdateData(bool saveAndValidate) override;

    void OnRadioClicked();
    void OnAddOrgUnit();
    void OnAddSender();
    void OnRemove();

private:
    void CreateControls();
    void FillLdapFields();
    void FillList();
    void UpdateControls();
    void UpdateRadioTabStops();
    // Selects the first field entry that begins with the name without regard to case (the
    // first entry for an empty name); none when no entry does.
    void SelectFieldByName(const std::string& name);

    CVYRListCtrlEx* m_list = nullptr;
    CRefCountPtr<COrgUnits> m_units;
    CRefCountPtr<CUsers> m_senders;
    int m_senderSelection;
    std::string m_fieldValue;
    QComboBox* m_fieldBox = nullptr;
    std::string m_fieldName;
    std::string m_domain;

    QButtonGroup* m_selectionGroup = nullptr;
    QLabel* m_at = nullptr;
    QLineEdit* m_domainEdit = nullptr;
    QLabel* m_equals = nullptr;
    QLineEdit* m_fieldValueEdit = nullptr;
    QPushButton* m_addUnit = nullptr;
    QPushButton* m_addSender = nullptr;
    QPushButton* m_remove = nullptr;
};
