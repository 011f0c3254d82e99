/*
 * Shows the forest's domains, found in the Global Catalog, as the top nodes of a tree. Each node's
 * units and containers are filled in one level deep the first time it is expanded. Each item keeps
 * its distinguished name and a loaded flag in item data roles. DoModal loads the domains before
 * showing anything and cancels if that fails; OK returns the chosen node's distinguished name.
 * Directory failures go through CDirectoryAction, so an unreachable directory gives its stop box.
 */
#include "configui/DlgContainerBrowser.h"

#include "common/NamesConverter.h"
#include "configui/CodePageText.h"
#include "configui/DirectoryAction.h"
#include "configui/GuardedHandler.h"
#include "configui/LayoutTabOrder.h"
#include "configui/StringTable.h"
#include "configui/UiImages.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"
#include "configui/VYRListRowDelegate.h"
#include "platform/adsi/GlobalCatalogSearch.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// This item data role holds the node's distinguished name as a QString. The loaded flag sits in
// the next role.
constexpr int DistinguishedNameRole = Qt::UserRole;
constexpr int LoadedRole = Qt::UserRole + 1;

// Units and every kind of container a unit can be chosen from, whether the directory hides
// them from ordinary views or not.
constexpr char16_t kContainerFilter[] =
    u"(|(objectClass=organizationalUnit)(objectClass=container)(objectClass=builtinDomain)"
    u"(objectClass=lostAndFound))";

QString NodeText(const CGlobalCatalogSearch::Row& row)
{
    // Takes the first non-empty value of ou, cn and name, so a unit with ou "Sales" shows "Sales".
    // If all three are empty it falls back to the distinguished name.
    for (const char16_t* attribute : {u"ou", u"cn", u"name"})
    {
        const std::u16string value = CGlobalCatalogSearch::FirstValue(row, attribute);
        if (!value.empty())
            return QString::fromStdU16String(value);
    }
    return QString::fromStdU16String(CGlobalCatalogSearch::FirstValue(row, u"distinguishedName"));
}

QIcon UnitImage()
{
    QPixmap picture = LoadUiBitmap(IDB_UNIT);
    // Pure green pixels of the bitmap become transparent.
    picture.setMask(picture.createMaskFromColor(QColor(0, 255, 0)));
    return QIcon(picture);
}

void SortByText(std::vector<std::pair<QString, std::u16string>>& nodes)
{
    // Sorts case-insensitively by display text; each distinguished name moves with its text.
    std::sort(nodes.begin(), nodes.end(),
              [](const auto& first, const auto& second)
              { return first.first.compare(second.first, Qt::CaseInsensitive) < 0; });
}
} // namespace

CDlgContainerBrowser::CDlgContainerBrowser(const QString& title, QWidget* parent)
    : QDialog(parent), m_tree(new QTreeWidget), m_ok(nullptr)
{
    setObjectName(QStringLiteral("containerBrowser"));
    setWindowTitle(QStringLiteral("VYR-ActiveDirectoryPicker"));
    auto* titleLine = new QLabel(title);
    titleLine->setObjectName(QStringLiteral("title"));
    m_tree->setObjectName(QStringLiteral("containers"));
    m_tree->setHeaderHidden(true);
    m_tree->setItemDelegate(new CVYRListRowDelegate(m_tree));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QDialogButtonBox;
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("ok"));
    QPushButton* cancel = buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLine);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);
    resize(360, 420);
    ApplyLayoutTabOrder(*this);

    connect(m_tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { RunGuarded(this, [this, item] { OnExpand(item); }); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_ok->setEnabled(!m_tree->selectedItems().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgContainerBrowser::OnAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_ok->setEnabled(false);
}

QTreeWidgetItem* CDlgContainerBrowser::AddNode(QTreeWidgetItem* parent,
                                               const std::u16string& distinguishedName, const QString& text)
{
    auto* item = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(m_tree, {text});
    item->setIcon(0, UnitImage());
    item->setData(0, DistinguishedNameRole, QString::fromStdU16String(distinguishedName));
    item->setData(0, LoadedRole, false);
    // The expand arrow shows before any children are known, so the user can open a node and
    // trigger its first load.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void CDlgContainerBrowser::ReportFailure(HRESULT result, const QString& description)
{
    // The check runs in its own action. An unreachable result gives the directory stop box, and
    // any other error falls through to the box below.
    CDirectoryAction action(this);
    if (!action.Check(result))
        return;
    const QString text =
        description.isEmpty() ? CUiLanguageScope::SystemText(static_cast<DWORD>(result)) : description;
    CUiPlatform::Current().MessageBox(this, text, ApplicationName(), MB_ICONHAND);
}

bool CDlgContainerBrowser::LoadDomains()
{
    std::vector<std::pair<QString, std::u16string>> domains;
    try
    {
        // The action's wait cursor covers the search. It ends with the try block, before any
        // failure box appears.
        CDirectoryAction action(this);
        const auto rows = CGlobalCatalogSearch::BindCatalog().Search(
            u"(objectClass=domainDNS)", {u"distinguishedName"}, ADS_SCOPE_SUBTREE);
        for (const auto& row : rows)
        {
            const std::u16string dn = CGlobalCatalogSearch::FirstValue(row, u"distinguishedName");
            // The tree shows the domain name converted from the distinguished name, while the node
            // keeps the distinguished name itself.
            domains.emplace_back(FromCodePage(CNamesConverter().GetDomainName(WideToMultiByte(dn))), dn);
        }
    }
    catch (const CComError& error)
    {
        ReportFailure(error.Error(), QString::fromStdU16String(error.Description()));
        return false;
    }
    SortByText(domains);
    for (const auto& [text, dn] : domains)
        AddNode(nullptr, dn, text);
    return true;
}

int CDlgContainerBrowser::DoModal()
{
    // Loading first means a failing directory never shows an empty tree; the caller gets IDCANCEL.
    if (!LoadDomains())
        return IDCANCEL;
    return CUiPlatform::Current().RunModal(*this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgContainerBrowser::OnExpand(QTreeWidgetItem* item)
{
    // Each node is read once, so collapsing and reopening a loaded node asks the directory nothing
    // more.
    if (item->data(0, LoadedRole).toBool())
        return;
    const std::u16string parentDn = item->data(0, DistinguishedNameRole).toString().toStdU16String();
    std::vector<std::pair<QString, std::u16string>> children;
    try
    {
        CDirectoryAction action(this);
        const auto rows = CGlobalCatalogSearch::BindObject(parentDn).Search(
            kContainerFilter, {u"distinguishedName", u"ou", u"cn", u"name"}, ADS_SCOPE_ONELEVEL);
        for (const auto& row : rows)
            children.emplace_back(NodeText(row), CGlobalCatalogSearch::FirstValue(row, u"distinguishedName"));
    }
    catch (const CComError& error)
    {
        // The node stays closed, so that opening it again asks the directory again.
        item->setExpanded(false);
        ReportFailure(error.Error(), QString::fromStdU16String(error.Description()));
        return;
    }
    SortByText(children);
    for (const auto& [text, dn] : children)
        AddNode(item, dn, text);
    // The flag is set only after success. After that, the arrow disappears from nodes that turned
    // out to have no children.
    item->setData(0, LoadedRole, true);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CDlgContainerBrowser::OnAccept()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    // Selection is single, so the first selected item is the chosen node.
    m_distinguishedName = selected.front()->data(0, DistinguishedNameRole).toString().toStdU16String();
    accept();
}
