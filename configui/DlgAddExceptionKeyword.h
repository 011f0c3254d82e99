#pragma once
// Asks for one exclusion phrase. OK is offered only while the phrase holds more than blanks;
// the phrase comes back as typed, blanks included.

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

class CDlgAddExceptionKeyword : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgAddExceptionKeyword(QWidget* parent = nullptr);

    // IDOK or IDCANCEL.
    int DoModal();
    std::string GetPhrase() const { return m_phrase; }

protected:
    CDlgAddExceptionKeyword(QWidget* parent, const QString& caption, const QString& label);

private:
    void UpdateOk();

    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    std::string m_phrase;
};
