#pragma once
// Wizard page "Regeln bei Weiterleiten/Antworten": the main template goes before the first
// marker phrase found (one ordered list per body kind) or in place of "@@DISCLAIMER@@".

#include "configui/JobPropertyPage.h"
#include "configui/PhraseListControls.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

class CPropPagePositioning : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPagePositioning(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    void OnKillActive() override;
    void UpdateData(bool saveAndValidate) override;

    void OnAddMarker(bool html);
    void OnReset(bool html);

private:
    void CreateControls();
    void UpdateControls();
    CPhraseListControls& ListOf(bool html) { return html ? m_html : m_text; }

    int m_insertMode;
    CStrVector<0> m_textMarkers;
    CStrVector<0> m_htmlMarkers;

    QButtonGroup* m_mode = nullptr;
    QLabel* m_fallbackHint = nullptr;
    CPhraseListControls m_text;
    CPhraseListControls m_html;
    QPushButton* m_textReset = nullptr;
    QPushButton* m_htmlReset = nullptr;
};
