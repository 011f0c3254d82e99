/*
 * Builds a one-line phrase dialog whose OK stays enabled only while the text, converted to the
 * code page, holds more than white space. On OK the text is stored converted but untrimmed.
 */
#include "configui/DlgAddExceptionKeyword.h"

#include "configui/CodePageText.h"
#include "configui/LayoutTabOrder.h"
#include "configui/UiImages.h"
#include "configui/UiPlatform.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Holds the default caption and label. Derived dialogs pass their own through the protected
// constructor.
CDlgAddExceptionKeyword::CDlgAddExceptionKeyword(QWidget* parent)
    : CDlgAddExceptionKeyword(parent, tr("Ausschluß: Textphrase"), tr("Textphrase:"))
{
}

CDlgAddExceptionKeyword::CDlgAddExceptionKeyword(QWidget* parent, const QString& caption,
                                                 const QString& label)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("phraseDialog"));
    setWindowTitle(caption);
    setWindowIcon(LoadUiIcon(IDI_APPLICATION_ICON));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("phraseEdit"));
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    // The width is fixed at 340 and the height is just what the label, field and buttons need.
    resize(340, layout->sizeHint().height());
    ApplyLayoutTabOrder(*this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this]
            {
                // The phrase is captured before accept(), so GetPhrase returns it once the modal
                // run ends. A cancel never sets it.
                m_phrase = ToCodePage(m_edit->text());
                accept();
            });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets the initial state: with the field still empty, OK starts disabled.
    UpdateOk();
}

void CDlgAddExceptionKeyword::UpdateOk()
{
    // The check trims after converting, so three spaces leave OK disabled while " a " enables it.
    m_ok->setEnabled(!TrimWhiteSpace(ToCodePage(m_edit->text())).empty());
}

int CDlgAddExceptionKeyword::DoModal()
{
    return CUiPlatform::Current().RunModal(*this) == QDialog::Accepted ? IDOK : IDCANCEL;
}
