#include "configui/AboutDlg.h"

#include "common/FileVersionInfo.h"
#include "configui/HyperLinkCopyright.h"
#include "configui/InstallerModule.h"
#include "configui/LayoutTabOrder.h"
#include "configui/UiImages.h"
#include "configui/UiPlatform.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About..."));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("applicationIcon"));
    icon->setPixmap(LoadUiIcon(IDI_APPLICATION_ICON).scaled(32, 32));
    // The placeholder stays until OnInitDialog replaces it with the product name and version.
    m_versionText = new QLabel(QStringLiteral("Static"), this);
    m_versionText->setObjectName(QStringLiteral("versionText"));
    m_copyright = new CHyperLinkCopyright(QStringLiteral("Copyrights"), this);
    m_copyright->setObjectName(QStringLiteral("copyrightLink"));
    m_copyright->setMinimumWidth(220);
    // A plain OK like every other dialog's: a standard button would carry the theme's icon.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_versionText);
    texts->addWidget(m_copyright);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The dialog keeps this size whatever the length of its texts.
    setFixedSize(300, 120);
    // Called once every widget is in the layout.
    ApplyLayoutTabOrder(*this);
}

void CAboutDlg::OnInitDialog()
{
    // The product name and a trailing space are already in text when it is passed to
    // FormatVersion.
    std::string text = "VYRDisclaimer Devoz ";
    CFileVersionInfo version;
    version.CreateForModule(InstallerModuleHandle());
    version.FormatVersion(text, 3);
    m_versionText->setText(QString::fromStdString(text));
    m_copyright->InitLink();
}

int CAboutDlg::DoModal()
{
    // Filling the texts here rather than in the constructor refreshes them on every call.
    OnInitDialog();
    return CUiPlatform::Current().RunModal(*this);
}
