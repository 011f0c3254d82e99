#pragma once
// Wizard page "Weitere Optionen": the rule's five extended switches, and the preview of what the
// rule would insert, filled with the directory data of the administrator who is logged on.

#include "configui/JobPropertyPage.h"

#include "platform/win32/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

class CMessageAttachments;
class CSenderDirectoryData;
class QCheckBox;

class CPropPageExtendedOptions : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageExtendedOptions(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnKillActive() override;
    bool OnWizardNext() override;
    void UpdateData(bool saveAndValidate) override;

    void OnPreview();
    // Joins the three files (each read as the engine reads templates) into a new preview file
    // and returns its path; empty when none of them could be read. Throws when no preview file
    // can be created.
    std::string WritePreviewFile(const std::string& topPath, const std::string& bottomPath,
                                 const std::string& dynamicPath, bool html) const;
    // Fills the placeholders of the preview file, writes it again and opens it. Reports its own
    // errors, except that the file could not be opened: that answers the Win32 code of the
    // failure (else ERROR_SUCCESS), for the caller to report once for both previews.
    DWORD RenderPreview(const CJob& job, const std::string& path, const CSenderDirectoryData& senderData,
                        bool html);

private:
    void CreateControls();
    void RunPreview();
    // Preview files that no program opened, with the code of the failure: one report per cause,
    // naming every file it kept closed.
    static void ReportUnopened(const std::vector<std::pair<DWORD, std::string>>& unopened);

    int m_textLineBreak = 0;
    int m_htmlLineBreak = 0;
    int m_suppressEmptyLines = 0;
    int m_inlineImages = 0;
    int m_htmlBreaksInValues = 0;

    QCheckBox* m_textLineBreakCheck = nullptr;
    QCheckBox* m_htmlLineBreakCheck = nullptr;
    QCheckBox* m_suppressEmptyLinesCheck = nullptr;
    QCheckBox* m_inlineImagesCheck = nullptr;
    QCheckBox* m_htmlBreaksInValuesCheck = nullptr;
};
