/*
 * Turns a Global Catalog search into user rows and turns the chosen rows back into selection
 * records. OnSearch empties the tree and m_rows together and searches with UserFilter of the
 * trimmed name. It builds one record per result, sorts by directory name and adds one tree item
 * per record, storing that record's index in m_rows under Qt::UserRole of column 0. Selection
 * reads those indices back, so the tree and m_rows must be refilled together. The OK button
 * follows the selection through UpdateOkButton, and Enter or a double click in the list accepts
 * the dialog.
 */
#include "configui/DlgUserPicker.h"

#include "common/NamesConverter.h"
#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/LayoutTabOrder.h"
#include "configui/VYRListRowDelegate.h"
#include "configui/WaitCursor.h"
#include "platform/adsi/LdapText.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The attributes each search asks for; RecordOf and OnSearch read only these from a result row.
const std::vector<std::u16string> kAttributes = {
    u"distinguishedName", u"cn", u"displayName", u"mail", u"objectClass", u"userPrincipalName"};

// The canonical name of the container that holds the object.
std::string FolderOf(const std::string& distinguishedName)
{
    // Example: the canonical name "example.com/Users/Ann" gives the folder "example.com/Users"; a
    // name without any slash is returned whole.
    const std::string canonical = CNamesConverter().GetCanonicalName(distinguishedName);
    const std::size_t slash = canonical.rfind('/');
    return slash == std::string::npos ? canonical : canonical.substr(0, slash);
}

// Builds the record the caller receives: the distinguished name as read, the name from cn or else
// displayName, an LDAP path made by prefixing the distinguished name, the last objectClass value
// and the user principal name, the texts going through WideToMultiByte.
ActiveDirectory::CADSelectionRecord RecordOf(const CGlobalCatalogSearch::Row& row)
{
    ActiveDirectory::CADSelectionRecord record;
    record.distinguishedName = CGlobalCatalogSearch::FirstValue(row, u"distinguishedName");
    std::u16string name = CGlobalCatalogSearch::FirstValue(row, u"cn");
    if (name.empty())
        name = CGlobalCatalogSearch::FirstValue(row, u"displayName");
    record.name = WideToMultiByte(name);
    record.path = "LDAP://" + WideToMultiByte(record.distinguishedName);
    // Active Directory lists an object's classes from the most general to its own.
    for (const auto& [attribute, values] : row)
        if (!values.empty() && QString::fromStdU16String(attribute).compare(QStringLiteral("objectClass"),
                                                                            Qt::CaseInsensitive) == 0)
            record.className = WideToMultiByte(values.back());
    record.userPrincipalName = WideToMultiByte(CGlobalCatalogSearch::FirstValue(row, u"userPrincipalName"));
    return record;
}
} // namespace

CDlgUserPicker::CDlgUserPicker(CGlobalCatalogSearch catalog, QWidget* parent)
    : QDialog(parent), m_catalog(std::move(catalog)), m_name(new QLineEdit),
      m_search(new QPushButton(tr("Suchen"))), m_list(new QTreeWidget), m_status(new QLabel), m_ok(nullptr)
{
    setObjectName(QStringLiteral("userPicker"));
    setWindowTitle(tr("Benutzer auswählen"));
    m_name->setObjectName(QStringLiteral("name"));
    m_search->setObjectName(QStringLiteral("search"));
    m_list->setObjectName(QStringLiteral("users"));
    m_status->setObjectName(QStringLiteral("status"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({tr("Name"), tr("Ordner"), tr("E-Mail")});
    m_list->setRootIsDecorated(false);
    m_list->setItemDelegate(new CVYRListRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The folder, usually the longest text, takes the room that name and address leave.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The filter lets eventFilter take Enter from the list before the tree handles it.
    m_list->installEventFilter(this);

    auto* nameRow = new QHBoxLayout;
    auto* label = new QLabel(tr("Name:"));
    label->setBuddy(m_name);
    nameRow->addWidget(label);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_search);

    auto* buttons = new QDialogButtonBox;
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("ok"));
    QPushButton* cancel = buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    // Enter belongs to the field it is pressed in (search in the name, choice in the list): a
    // default button would search again from the list and lose the selection.
    for (QPushButton* button : findChildren<QPushButton*>())
    {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    resize(640, 400);
    ApplyLayoutTabOrder(*this);

    connect(m_search, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnSearch(); }); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { RunGuarded(this, [this] { OnSearch(); }); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CDlgUserPicker::UpdateOkButton);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The list starts empty, so OK stays disabled until a search result is selected.
    UpdateOkButton();
}

bool CDlgUserPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            // Enter with nothing selected is swallowed rather than accepting an empty choice.
            if (m_ok->isEnabled())
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::u16string CDlgUserPicker::UserFilter(const QString& text)
{
    // Example: the text "Ann" gives
    // (&(objectCategory=person)(objectClass=user)(|(cn=Ann*)(displayName=Ann*)(sAMAccountName=Ann*)(mail=Ann*)));
    // an empty text leaves only the two category terms inside the outer (&...).
    std::string filter = "(&(objectCategory=person)(objectClass=user)";
    if (!text.isEmpty())
    {
        // The text goes through EscapeFilterValue before the trailing * makes each term a prefix
        // match.
        const std::string value = EscapeFilterValue(text.toUtf8().toStdString()) + "*";
        filter += "(|(cn=" + value + ")(displayName=" + value + ")(sAMAccountName=" + value +
                  ")(mail=" + value + "))";
    }
    filter += ")";
    return MultiByteToWide(filter, CP_UTF8);
}

void CDlgUserPicker::OnSearch()
{
    CWaitCursor waitCursor;
    // Both are cleared before searching, so a failed search leaves no stale rows and every stored
    // index matches m_rows.
    m_list->clear();
    m_rows.clear();
    std::vector<CGlobalCatalogSearch::Row> rows;
    bool cut = false;
    try
    {
        // MaxRows bounds the result, and cut decides whether the status line shows the truncation
        // notice or the count.
        rows = m_catalog.Search(UserFilter(m_name->text().trimmed()), kAttributes, ADS_SCOPE_SUBTREE, MaxRows,
                                &cut);
    }
    catch (const CComError& error)
    {
        const QString description = QString::fromStdU16String(error.Description());
        // The COM description is preferred; an empty one falls back to the error message converted
        // from the code page. OK is updated because the list was already emptied.
        m_status->setText(description.isEmpty() ? FromCodePage(error.ErrorMessage()) : description);
        UpdateOkButton();
        return;
    }
    struct Found
    {
        ActiveDirectory::CADSelectionRecord record;
        QString name; // as the directory gave it; the record's is in the code page
        QString mail;
    };
    std::vector<Found> found;
    for (const CGlobalCatalogSearch::Row& row : rows)
    {
        std::u16string name = CGlobalCatalogSearch::FirstValue(row, u"cn");
        if (name.empty())
            name = CGlobalCatalogSearch::FirstValue(row, u"displayName");
        found.push_back({RecordOf(row), QString::fromStdU16String(name),
                         QString::fromStdU16String(CGlobalCatalogSearch::FirstValue(row, u"mail"))});
    }
    // Stable, so names equal apart from case keep the directory's order; the sort uses the name as
    // the directory gave it, not the record's code-page copy.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& first, const Found& second)
                     { return first.name.compare(second.name, Qt::CaseInsensitive) < 0; });
    for (const Found& user : found)
    {
        auto* item = new QTreeWidgetItem(
            m_list,
            {user.name, FromCodePage(FolderOf(WideToMultiByte(user.record.distinguishedName))), user.mail});
        // The stored index is the record's position in m_rows, taken before the push; the third
        // user listed gets 2.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(m_rows.size()));
        m_rows.push_back(user.record);
    }
    m_status->setText(
        cut ? tr("Es werden nur die ersten %1 Benutzer angezeigt; bitte den Namen genauer angeben.")
                  .arg(MaxRows)
            : tr("%1 Benutzer gefunden.").arg(m_rows.size()));
    UpdateOkButton();
}

std::vector<ActiveDirectory::CADSelectionRecord> CDlgUserPicker::Selection() const
{
    std::vector<ActiveDirectory::CADSelectionRecord> selection;
    // Walks the tree from top to bottom, so records come in displayed, sorted order rather than
    // click order; at throws if an index does not match m_rows.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
    {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->isSelected())
            selection.push_back(m_rows.at(item->data(0, Qt::UserRole).toULongLong()));
    }
    return selection;
}

void CDlgUserPicker::UpdateOkButton()
{
    m_ok->setEnabled(!m_list->selectedItems().isEmpty());
}
