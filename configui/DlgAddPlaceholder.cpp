/*
 * Asks for a search text and its replacement. OK is enabled only while the search field is not
 * empty. On OK both texts are stored in the code page as typed, and then the dialog is accepted.
 */
#include "configui/DlgAddPlaceholder.h"

#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/LayoutTabOrder.h"
#include "configui/PageTools.h"
#include "configui/StringTable.h"
#include "configui/UiPlatform.h"
#include "platform/win32/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgAddPlaceholder::CDlgAddPlaceholder(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("replacementDialog"));
    setWindowTitle(tr("Ersetzungsregel"));
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_replacementEdit = new QLineEdit(this);
    m_replacementEdit->setObjectName(QStringLiteral("replacementEdit"));
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    auto* fields = new QFormLayout;
    fields->addRow(tr("Ersetze:"), m_searchEdit);
    fields->addRow(tr("durch:"), m_replacementEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    resize(320, layout->sizeHint().height());
    ApplyLayoutTabOrder(*this);
    // Only the search field gates OK: an empty replacement is allowed, and a single blank is
    // enough to enable OK.
    connect(m_searchEdit, &QLineEdit::textChanged, this,
            [this] { m_ok->setEnabled(!m_searchEdit->text().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { RunGuarded(this, [this] { OnOK(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK starts disabled because no textChanged signal fires for the initially empty field.
    m_ok->setEnabled(false);
}

void CDlgAddPlaceholder::OnOK()
{
    // Both members are set before the check, so even a refused OK leaves them holding the typed
    // text.
    m_search = ToCodePage(m_searchEdit->text());
    m_replacement = ToCodePage(m_replacementEdit->text());
    // The text is checked again after conversion. If it is empty, a box asks for a value and the
    // dialog stays open.
    if (m_search.empty())
    {
        PageTools::Box(this, LoadUiString(IDS_VALUE_REQUIRED), MB_OK);
        return;
    }
    accept();
}

int CDlgAddPlaceholder::DoModal()
{
    return CUiPlatform::Current().RunModal(*this) == QDialog::Accepted ? IDOK : IDCANCEL;
}
