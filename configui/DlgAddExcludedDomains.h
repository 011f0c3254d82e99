#pragma once
// Asks for recipient domains separated by ";": each comes back trimmed, lower-cased in the
// system code page and beginning with one "@"; empty tokens are dropped.

#include "common/StrVector.h"

#include <QDialog>

class QPlainTextEdit;

class CDlgAddExcludedDomains : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgAddExcludedDomains(QWidget* parent = nullptr);

    int DoModal();
    void OnOK();
    CStrVector<0> GetDomains() const { return m_domains; }

private:
    QPlainTextEdit* m_edit;
    CStrVector<0> m_domains;
};
