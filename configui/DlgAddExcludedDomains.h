#pragma once
// Asks for recipient domains separated by ";" or line breaks: each comes back trimmed,
// lower-cased in the system code page and beginning with one "@"; empty tokens are dropped.
// Enter in the text presses OK, as in the other input dialogs; Ctrl+Enter starts a new line.

#include "common/StrVector.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class CDlgAddExcludedDomains : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgAddExcludedDomains(QWidget* parent = nullptr);

    int DoModal();
    void OnOK();
    CStrVector<0> GetDomains() const { return m_domains; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_edit;
    QPushButton* m_ok;
    CStrVector<0> m_domains;
};
