#pragma once
// Wizard page "Globale Ersetzungen": umlaut replacement in directory values per body kind, and
// the two replacement tables as lists of search text, replacement and active check.

#include "configui/JobPropertyPage.h"

class CVYRListCtrlEx;
class QCheckBox;

class CPropPageOptions : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageOptions(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    void OnKillActive() override;
    void UpdateData(bool saveAndValidate) override;

    void OnAddEntry(bool html);
    void OnRemoveEntries(bool html);
    // The tables from the rows; the page's lists are read on Back and on Next.
    void ReadLists();

private:
    void CreateControls();
    CVYRListCtrlEx* ListOf(bool html) const { return html ? m_htmlList : m_textList; }
    static void Fill(CVYRListCtrlEx& list, const CReplacements& table);
    static void AddRow(CVYRListCtrlEx& list, const std::string& search, const std::string& replacement,
                       bool active);
    static CReplacements TableOf(const CVYRListCtrlEx& list);

    int m_textUmlauts;
    int m_htmlUmlauts;
    CReplacements m_textTable;
    CReplacements m_htmlTable;

    QCheckBox* m_textUmlautsCheck = nullptr;
    QCheckBox* m_htmlUmlautsCheck = nullptr;
    CVYRListCtrlEx* m_textList = nullptr;
    CVYRListCtrlEx* m_htmlList = nullptr;
};
