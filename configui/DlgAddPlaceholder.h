#pragma once
// Asks for one replacement rule: a search text (not empty; blanks count) and its replacement
// (may be empty), both taken as typed.

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

class CDlgAddPlaceholder : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgAddPlaceholder(QWidget* parent = nullptr);

    int DoModal();
    void OnOK();

    std::string m_search;
    std::string m_replacement;

private:
    QLineEdit* m_searchEdit;
    QLineEdit* m_replacementEdit;
    QPushButton* m_ok;
};
