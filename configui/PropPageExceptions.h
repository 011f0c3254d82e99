#pragma once
// Wizard page "Ausschluß: Textphrasen": phrases that, found in the subject or the text of a
// message, leave it without a disclaimer; case-sensitive and tried in the order of the rows.

#include "configui/JobPropertyPage.h"
#include "configui/PhraseListControls.h"

class QCheckBox;

class CPropPageExceptions : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageExceptions(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    void OnKillActive() override;
    void UpdateData(bool saveAndValidate) override;

    void OnAddPhrase(CPhraseListControls& phrases);

private:
    void CreateControls();
    void UpdateControls();

    CStrVector<1> m_subjectPhrases;
    CStrVector<1> m_bodyPhrases;
    int m_excludeBySubject;
    int m_excludeByBody;

    QCheckBox* m_subjectCheck = nullptr;
    QCheckBox* m_bodyCheck = nullptr;
    CPhraseListControls m_subject;
    CPhraseListControls m_body;
};
