#include "configui/DlgAddExcludedDomains.h"

#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/UiPlatform.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgAddExcludedDomains::CDlgAddExcludedDomains(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("domainsDialog"));
    setWindowTitle(tr("Empfänger-Domain"));
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("domainsEdit"));
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Definieren Sie die auszuschließenden Empfänger-Domains.\n"
                                    "(Trennen Sie mehrere Domains durch Semikolon)"),
                                 this));
    layout->addWidget(new QLabel(tr("z.B.: @firma.example;@partner.example"), this));
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    resize(340, 200);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { RunGuarded(this, [this] { OnOK(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDlgAddExcludedDomains::OnOK()
{
    m_domains.Split(ToCodePage(m_edit->toPlainText()), ";");
    for (std::string& domain : m_domains)
    {
        domain = _mbslwr(domain);
        if (domain.front() != '@')
            domain.insert(domain.begin(), '@');
    }
    accept();
}

int CDlgAddExcludedDomains::DoModal()
{
    return CUiPlatform::Current().RunModal(*this) == QDialog::Accepted ? IDOK : IDCANCEL;
}
