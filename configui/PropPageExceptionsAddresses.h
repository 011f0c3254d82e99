#pragma once
// Wizard page "Ausschluß: Absender / Empfänger-Domains": senders whose messages never get the
// rule's disclaimer, chosen from the directory, and recipient domains whose messages are left
// alone; each with its switch.

#include "common/RefCountPtr.h"
#include "common/StrVector.h"
#include "common/Users.h"
#include "configui/JobPropertyPage.h"

class CVYRListCtrlEx;
class QCheckBox;
class QPushButton;

class CPropPageExceptionsAddresses : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageExceptionsAddresses(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    void OnKillActive() override;
    void UpdateData(bool saveAndValidate) override;

    void OnAddExcludedSender();
    void OnRemoveExcludedSenders();
    void OnAddDomains();
    void OnRemoveDomains();

private:
    void CreateControls();
    void FillSenders();
    void FillDomains();
    void UpdateControls();
    void AddSenderRow(const CRefCountPtr<CUser>& user);

    int m_excludeSenders;
    CRefCountPtr<CUsers> m_senders;
    int m_excludeDomains;
    CStrVector<0> m_domains;

    QCheckBox* m_excludeSendersCheck = nullptr;
    CVYRListCtrlEx* m_senderList = nullptr;
    QPushButton* m_addSender = nullptr;
    QPushButton* m_removeSender = nullptr;
    QCheckBox* m_excludeDomainsCheck = nullptr;
    CVYRListCtrlEx* m_domainList = nullptr;
    QPushButton* m_addDomains = nullptr;
    QPushButton* m_removeDomains = nullptr;
};
