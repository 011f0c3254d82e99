#pragma once
// Wizard page "Disclaimer / Vorlage(n)": the rule's name and, per body kind, whether the rule
// inserts a disclaimer and its top and bottom template files. Next is refused while a chosen
// kind has no template or names a file that does not exist.

#include "configui/JobPropertyPage.h"

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CPropPageDisclaimers : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageDisclaimers(const CJob& job);

    void SaveToJob(CJob& job) const override;
    void OnInitDialog() override;
    bool OnWizardNext() override;
    void UpdateData(bool saveAndValidate) override;
    void OnPlaceholderHelp();

private:
    struct TemplateLine
    {
        std::string* path;
        QLabel* label;
        QLineEdit* edit;
        QPushButton* browse;
        QPushButton* open;
        bool html;
        bool top;
    };

    void CreateControls();
    TemplateLine MakeLine(std::string* path, bool html, bool top);
    void UpdateControls();
    void Browse(TemplateLine& line);
    void Open(const TemplateLine& line);
    // The message of the first failing check of one kind, or empty.
    QString CheckKind(std::string& bottom, std::string& top, UINT noTemplateId) const;

    std::string m_description;
    std::string m_textTop;
    std::string m_textBottom;
    std::string m_htmlTop;
    std::string m_htmlBottom;
    int m_useText;
    int m_useHtml;

    QLineEdit* m_descriptionEdit = nullptr;
    QCheckBox* m_useTextCheck = nullptr;
    QCheckBox* m_useHtmlCheck = nullptr;
    TemplateLine m_lines[4]{};
};
