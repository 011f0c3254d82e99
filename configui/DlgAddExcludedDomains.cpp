/*
 * Collects recipient domains from a multi-line field. OK, or Enter in the field, splits the text
 * at semicolons and line breaks. Each token is then lower-cased and given a leading "@" where it
 * lacks one, and the dialog is accepted.
 */
#include "configui/DlgAddExcludedDomains.h"

#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/LayoutTabOrder.h"
#include "configui/UiPlatform.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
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
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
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
    ApplyLayoutTabOrder(*this);
    // The dialog filters the field's keys so that Enter can press OK, which a plain-text field
    // would otherwise take as a new line.
    m_edit->installEventFilter(this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { RunGuarded(this, [this] { OnOK(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CDlgAddExcludedDomains::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    // Ctrl+Enter inserts the line break itself. Plain Enter clicks OK, which runs OnOK through the
    // guarded handler. Either way the key is consumed.
    if (key->modifiers() & Qt::ControlModifier)
        m_edit->insertPlainText(QStringLiteral("\n"));
    else
        m_ok->click();
    return true;
}

void CDlgAddExcludedDomains::OnOK()
{
    // A domain on each line is as good as domains separated by ";".
    QString text = m_edit->toPlainText();
    // Both CR and LF become separators, so "a.example\r\nb.example" turns into
    // "a.example;;b.example" before splitting.
    text.replace(QLatin1Char('\r'), QLatin1Char(';')).replace(QLatin1Char('\n'), QLatin1Char(';'));
    m_domains.Split(ToCodePage(text), ";");
    for (std::string& domain : m_domains)
    {
        // Each token is lower-cased in the code page and gets an "@" only if it has none. So
        // "Partner.Example" becomes "@partner.example", while "@x.example" stays as it is.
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
