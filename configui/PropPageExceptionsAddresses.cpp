#include "configui/PropPageExceptionsAddresses.h"

#include "common/NamesConverter.h"
#include "configui/AdUserPicker.h"
#include "configui/CodePageText.h"
#include "configui/DirectoryAction.h"
#include "configui/DlgAddExcludedDomains.h"
#include "configui/GuardedHandler.h"
#include "configui/PickedUserMail.h"
#include "configui/UiImages.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace
{
QIcon UserImage()
{
    QPixmap picture = LoadUiBitmap(IDB_SENDER);
    picture.setMask(picture.createMaskFromColor(QColor(0, 255, 0)));
    return QIcon(picture);
}

// The lists keep their rows ascending by text: without case in the code page, ties by bytes.
bool SortsBefore(const std::string& first, const std::string& second)
{
    const int compared = _mbsicmp(first.c_str(), second.c_str());
    return compared != 0 ? compared < 0 : std::strcmp(first.c_str(), second.c_str()) < 0;
}

int SortedPosition(const CVYRListCtrlEx& list, const std::string& text)
{
    int row = 0;
    while (row < list.RowCount() && !SortsBefore(text, list.ItemText(row)))
        ++row;
    return row;
}

bool HasRowText(const CVYRListCtrlEx& list, const std::string& text)
{
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.ItemText(row) == text)
            return true;
    return false;
}

CVYRListCtrlEx* MakeList(QWidget* parent, const char* name)
{
    auto* list = new CVYRListCtrlEx(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setHeaderHidden(true);
    list->setHeaderLabels({QStringLiteral("Excluded")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

void RemoveSelectedRows(CVYRListCtrlEx& list, const std::function<void(QTreeWidgetItem&)>& beforeRemoval)
{
    std::vector<int> rows;
    list.GetSelectedItems(rows);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    {
        QTreeWidgetItem* item = list.takeTopLevelItem(*row);
        if (beforeRemoval)
            beforeRemoval(*item);
        delete item;
    }
}
} // namespace

CPropPageExceptionsAddresses::CPropPageExceptionsAddresses(const CJob& job)
    : CJobPropertyPage(tr("Ausschluß: Absender / Empfänger-Domains")),
      m_excludeSenders(job.GetExcludeSenders()), m_senders(new CUsers),
      m_excludeDomains(job.GetExcludeRecipientDomains()), m_domains(job.GetExcludedDomains())
{
    setObjectName(QStringLiteral("pageExceptionsAddresses"));
    if (job.GetExcludedSenders())
        m_senders->insert(job.GetExcludedSenders()->begin(), job.GetExcludedSenders()->end());
    CreateControls();
}

void CPropPageExceptionsAddresses::CreateControls()
{
    auto* intro =
        new QLabel(tr("Definieren Sie nachstehend welche Absender bzw. Empfänger-Domains generell von "
                      "der Disclaimer-Verarbeitung ausgenommen sein sollen..."),
                   this);
    intro->setWordWrap(true);
    m_excludeSendersCheck = new QCheckBox(tr("Diese Absender ausschließen:"), this);
    m_excludeSendersCheck->setObjectName(QStringLiteral("excludeSenders"));
    m_senderList = MakeList(this, "excludedSenders");
    m_addSender = new QPushButton(tr("Hinzufügen..."), this);
    m_addSender->setObjectName(QStringLiteral("addSender"));
    m_removeSender = new QPushButton(tr("Entfernen"), this);
    m_removeSender->setObjectName(QStringLiteral("removeSender"));
    m_excludeDomainsCheck = new QCheckBox(tr("Diese Empfänger-Domains ausschließen:"), this);
    m_excludeDomainsCheck->setObjectName(QStringLiteral("excludeDomains"));
    m_domainList = MakeList(this, "excludedDomains");
    m_addDomains = new QPushButton(tr("Hinzufügen..."), this);
    m_addDomains->setObjectName(QStringLiteral("addDomains"));
    m_removeDomains = new QPushButton(tr("Entfernen"), this);
    m_removeDomains->setObjectName(QStringLiteral("removeDomains"));

    auto* grid = new QGridLayout;
    const struct
    {
        QCheckBox* check;
        CVYRListCtrlEx* list;
        QPushButton* add;
        QPushButton* remove;
    } blocks[] = {{m_excludeSendersCheck, m_senderList, m_addSender, m_removeSender},
                  {m_excludeDomainsCheck, m_domainList, m_addDomains, m_removeDomains}};
    int line = 0;
    for (const auto& block : blocks)
    {
        grid->addWidget(block.check, line++, 0, 1, 2);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(block.add);
        buttons->addWidget(block.remove);
        buttons->addStretch(1);
        grid->addWidget(block.list, line, 0);
        grid->addLayout(buttons, line, 1);
        grid->setRowStretch(line++, 1);
        connect(block.check, &QCheckBox::clicked, this,
                [this]
                {
                    UpdateData(true);
                    UpdateControls();
                });
        connect(block.list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(grid, 1);

    connect(m_addSender, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OnAddExcludedSender(); }); });
    connect(m_removeSender, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OnRemoveExcludedSenders(); }); });
    connect(m_addDomains, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OnAddDomains(); }); });
    connect(m_removeDomains, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OnRemoveDomains(); }); });
    UpdateData(false);
    UpdateControls();
}

void CPropPageExceptionsAddresses::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate)
    {
        m_excludeSenders = m_excludeSendersCheck->isChecked() ? 1 : 0;
        m_excludeDomains = m_excludeDomainsCheck->isChecked() ? 1 : 0;
        return;
    }
    m_excludeSendersCheck->setChecked(m_excludeSenders != 0);
    m_excludeDomainsCheck->setChecked(m_excludeDomains != 0);
}

void CPropPageExceptionsAddresses::SaveToJob(CJob& job) const
{
    job.SetExcludeSenders(m_excludeSenders);
    job.SetExcludedSenders(m_senders);
    job.SetExcludeRecipientDomains(m_excludeDomains);
    job.SetExcludedDomains(m_domains);
}

void CPropPageExceptionsAddresses::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    FillSenders();
    FillDomains();
    UpdateControls();
}

void CPropPageExceptionsAddresses::AddSenderRow(const CRefCountPtr<CUser>& user)
{
    // Users migrated from the old settings file have only an address.
    const std::string text = user->Key().empty() ? user->SecondString() : user->Key();
    m_senderList->InsertOrSetItem(SortedPosition(*m_senderList, text), 0, text,
                                  QVariant::fromValue(reinterpret_cast<quintptr>(user.Get())), UserImage());
}

void CPropPageExceptionsAddresses::FillSenders()
{
    m_senderList->clear();
    for (const CRefCountPtr<CUser>& user : *m_senders)
        AddSenderRow(user);
    m_senderList->resizeColumnToContents(0);
}

void CPropPageExceptionsAddresses::FillDomains()
{
    m_domainList->clear();
    for (const std::string& domain : m_domains)
        m_domainList->InsertOrSetItem(SortedPosition(*m_domainList, domain), 0, domain);
    m_domainList->resizeColumnToContents(0);
}

void CPropPageExceptionsAddresses::UpdateControls()
{
    const bool senders = m_excludeSenders != 0;
    m_senderList->setEnabled(senders);
    m_addSender->setEnabled(senders);
    m_removeSender->setEnabled(senders && !m_senderList->selectedItems().isEmpty());
    const bool domains = m_excludeDomains != 0;
    m_domainList->setEnabled(domains);
    m_addDomains->setEnabled(domains);
    m_removeDomains->setEnabled(domains && !m_domainList->selectedItems().isEmpty());
}

void CPropPageExceptionsAddresses::OnAddExcludedSender()
{
    CAdUserPicker picker;
    if (!picker.Invoke(this))
        return;
    std::vector<ActiveDirectory::CADSelectionRecord> records;
    picker.CopySelection(records);
    CDirectoryAction action(this);
    for (const ActiveDirectory::CADSelectionRecord& record : records)
    {
        const std::string canonicalName = CNamesConverter().GetCanonicalName(record.path);
        std::string mail;
        const PickedUserMail outcome = ReadPickedUserMail(record, action, mail);
        if (outcome == PickedUserMail::Stopped)
            break;
        if (outcome == PickedUserMail::Skipped || m_senders->Find(mail))
            continue;
        const CRefCountPtr<CUser> user(new CUser(canonicalName.c_str(), mail.c_str()));
        if (m_senders->insert(user).second)
            AddSenderRow(user);
    }
    m_senderList->resizeColumnToContents(0);
    UpdateControls();
}

void CPropPageExceptionsAddresses::OnRemoveExcludedSenders()
{
    // Each row removes its own user: users migrated without a canonical name share the empty key.
    RemoveSelectedRows(*m_senderList,
                       [this](QTreeWidgetItem& item)
                       {
                           const auto user = item.data(0, Qt::UserRole).value<quintptr>();
                           std::erase_if(*m_senders, [user](const auto& listed)
                                         { return reinterpret_cast<quintptr>(listed.Get()) == user; });
                       });
    UpdateControls();
}

void CPropPageExceptionsAddresses::OnAddDomains()
{
    CDlgAddExcludedDomains dialog(this);
    if (dialog.DoModal() == IDOK)
        for (const std::string& domain : dialog.GetDomains())
            if (!HasRowText(*m_domainList, domain))
                m_domainList->InsertOrSetItem(SortedPosition(*m_domainList, domain), 0, domain);
    m_domainList->resizeColumnToContents(0);
    UpdateControls();
}

void CPropPageExceptionsAddresses::OnRemoveDomains()
{
    RemoveSelectedRows(*m_domainList, nullptr);
    UpdateControls();
}

void CPropPageExceptionsAddresses::OnKillActive()
{
    UpdateData(true);
    m_domains.clear();
    for (int row = 0; row < m_domainList->RowCount(); ++row)
        m_domains.push_back(m_domainList->ItemText(row));
}
