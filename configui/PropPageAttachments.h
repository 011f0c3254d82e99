#pragma once
// Wizard page "Dynamischer Dateiinhalt / Konstante Dateianlagen...": a plain-text and an HTML
// file whose whole content is appended to the message text, and files attached to every
// message. The rows of the attachment list become the rule's list on Next.

#include "configui/JobPropertyPage.h"

#include <string>

class CVYRListCtrlEx;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CPropPageAttachments : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageAttachments(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    bool OnWizardNext() override;
    void UpdateData(bool saveAndValidate) override;

    void OnAdd();
    void OnRemove();

private:
    void CreateControls();
    void UpdateControls();
    void BrowseDynamic(bool html);

    int m_attachFiles;
    CStrVector<0> m_attachments;
    int m_useDynamic;
    std::string m_dynamicText;
    std::string m_dynamicHtml;

    QCheckBox* m_attachCheck = nullptr;
    CVYRListCtrlEx* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QCheckBox* m_dynamicCheck = nullptr;
    QLabel* m_textLabel = nullptr;
    QLabel* m_htmlLabel = nullptr;
    QLineEdit* m_textEdit = nullptr;
    QLineEdit* m_htmlEdit = nullptr;
    QPushButton* m_textBrowse = nullptr;
    QPushButton* m_textEditButton = nullptr;
    QPushButton* m_htmlBrowse = nullptr;
    QPushButton* m_htmlEditButton = nullptr;
    QLabel* m_attachmentIcon = nullptr;
};
