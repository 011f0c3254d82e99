/*
 * Keeps the sender rule in members while the page is open: UpdateData(true) reads the radio group,
 * field box and edits into them, UpdateData(false) writes them back, and UpdateControls enables
 * only the widgets of the stored selection. The add and remove handlers change the unit and sender
 * sets in place. FillList rebuilds the list from those sets, giving each row a pointer to its
 * object and a record of its kind. OnInitDialog fills the field box and the list once the controls
 * exist. OnWizardNext checks and trims the values before the page is left, and SaveToJob hands the
 * members to the job.
 */
#include "configui/PropPageSenders.h"

#include "common/NamesConverter.h"
#include "common/PlaceholderCatalog.h"
#include "configui/AdUserPicker.h"
#include "configui/CodePageText.h"
#include "configui/DirectoryAction.h"
#include "configui/DlgContainerBrowser.h"
#include "configui/GuardedHandler.h"
#include "configui/PickedUserMail.h"
#include "configui/StringTable.h"
#include "configui/UiImages.h"
#include "configui/UiPlatform.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// Image kinds for the rows. ImageUnit is also the KindRole value that OnRemove checks to pick the
// set it erases from.
constexpr int ImageSender = 0;
constexpr int ImageUnit = 1;
// Each row carries its own object: which set it belongs to and the object itself.
constexpr int KindRole = Qt::UserRole + 1;

// Strips blanks at both ends: "  x " gives "x" (first 2, last 2, length 1). A string of blanks
// only gives an empty string.
std::string Trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Loads the unit or sender bitmap and makes its pure green pixels transparent. Any image other
// than ImageUnit gets the sender bitmap.
QIcon RowImage(int image)
{
    QPixmap picture = LoadUiBitmap(image == ImageUnit ? IDB_UNIT : IDB_SENDER);
    picture.setMask(picture.createMaskFromColor(QColor(0, 255, 0)));
    return QIcon(picture);
}

// A directory field of the catalogue as the interface's language names it.
QString ShownFieldName(const std::string& storedName)
{
    // Names with the custom attribute prefix are translated as one pattern, with the rest of the
    // name as its argument, so a single translation covers every such attribute. Other names are
    // translated whole in the same context and stay as stored when there is no translation.
    static const std::string customAttribute = "Benutzerdefiniertes Attribut ";
    if (storedName.starts_with(customAttribute))
        return QCoreApplication::translate("DirectoryFields", "Benutzerdefiniertes Attribut %1")
            .arg(FromCodePage(storedName.substr(customAttribute.size())));
    return QCoreApplication::translate("DirectoryFields", FromCodePage(storedName).toUtf8().constData());
}

// Compares only the first prefix-length bytes of the text, using _mbsicmp. A prefix longer than
// the text never matches, and an empty prefix always matches.
bool BeginsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    return _mbsicmp(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}
} // namespace

// A job without a unit or sender set leaves the page's new set empty; otherwise the job's entries
// are inserted into it.
CPropPageSenders::CPropPageSenders(const CJob& job)
    : CJobPropertyPage(tr("Anwenden...")), m_units(new COrgUnits), m_senders(new CUsers),
      m_senderSelection(job.GetSenderSelection()), m_fieldValue(job.GetSenderFieldPattern()),
      m_fieldName(job.GetSenderFieldName()), m_domain(job.GetSenderDomain())
{
    setObjectName(QStringLiteral("pageSenders"));
    if (job.GetOrgUnits())
        m_units->insert(job.GetOrgUnits()->begin(), job.GetOrgUnits()->end());
    if (job.GetSenders())
        m_senders->insert(job.GetSenders()->begin(), job.GetSenders()->end());
    CreateControls();
}

void CPropPageSenders::CreateControls()
{
    // The translation is looked up by the text with its line breaks; they become spaces only in
    // the text that is shown.
    auto* intro =
        new QLabel(tr("Definieren Sie nachstehend bei welchen Absendern die definierten Regeln angewandt.\n"
                      "werden sollen. Dies können sowohl komplette Organisationseinheiten (OU) als auch\n"
                      "einzelne Absender oder Absender mit bestimmten Kriterien (via LDAP) sein.")
                       .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                   this);
    // The text flows within the page: its line breaks, set for another font, ran the first line
    // past the margin.
    intro->setWordWrap(true);
    auto* icon = new QLabel(this);
    icon->setPixmap(LoadUiIcon(IDI_APPLICATION_ICON));
    auto* introRow = new QHBoxLayout;
    introRow->addWidget(icon, 0, Qt::AlignTop);
    introRow->addWidget(intro, 1);

    // Each button's id is its index in these arrays. UpdateData stores the checked id as the
    // selection and checks the button whose id is the stored selection, and UpdateControls
    // compares that value with the job's selection constants.
    m_selectionGroup = new QButtonGroup(this);
    const char* radioNames[] = {"radioAll", "radioDomain", "radioField", "radioUnits"};
    const QString radioTexts[] = {tr("ALLE"), tr("Domainteil der SMTP-Absenderadresse:"), tr("LDAP-Feld:"),
                                  tr("einzelne Organisationseinheiten (OUs) oder Absender:")};
    QRadioButton* radios[4];
    for (int id = 0; id < 4; ++id)
    {
        radios[id] = new QRadioButton(radioTexts[id], this);
        radios[id]->setObjectName(QString::fromLatin1(radioNames[id]));
        m_selectionGroup->addButton(radios[id], id);
    }
    // Grey text for the wildcard hints. It starts from the page's own palette, so only the text
    // colour differs.
    const QPalette hintPalette = [this]
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, QColor(100, 102, 100));
        return palette;
    }();
    // Makes a new label on each call. The domain row and the field row each need their own, as a
    // widget sits in one layout only.
    auto hint = [&]
    {
        auto* label = new QLabel(tr("(Wildcard * am Anfang/Ende zulässig)"), this);
        label->setPalette(hintPalette);
        return label;
    };

    m_at = new QLabel(QStringLiteral("@"), this);
    m_domainEdit = new QLineEdit(this);
    m_domainEdit->setObjectName(QStringLiteral("domain"));
    m_fieldBox = new QComboBox(this);
    m_fieldBox->setObjectName(QStringLiteral("field"));
    m_fieldBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fieldBox->setMinimumContentsLength(16);
    m_equals = new QLabel(QStringLiteral("="), this);
    m_fieldValueEdit = new QLineEdit(this);
    m_fieldValueEdit->setObjectName(QStringLiteral("fieldValue"));

    m_list = new CVYRListCtrlEx(this);
    m_list->setObjectName(QStringLiteral("senders"));
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    // Extended selection lets OnRemove take several rows at once.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumHeight(110);
    m_addUnit = new QPushButton(tr("Organisationseinheit..."), this);
    m_addUnit->setObjectName(QStringLiteral("addUnit"));
    m_addSender = new QPushButton(tr("Absender..."), this);
    m_addSender->setObjectName(QStringLiteral("addSender"));
    m_remove = new QPushButton(tr("Entfernen"), this);
    m_remove->setObjectName(QStringLiteral("remove"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Anwenden auf:"), this), 0, 0, 1, 4);
    grid->addWidget(radios[0], 1, 0, 1, 4);
    grid->addWidget(radios[1], 2, 0, 1, 4);
    auto* domainRow = new QHBoxLayout;
    domainRow->addSpacing(20);
    domainRow->addWidget(m_at);
    domainRow->addWidget(m_domainEdit, 1);
    domainRow->addWidget(hint());
    grid->addLayout(domainRow, 3, 0, 1, 4);
    grid->addWidget(radios[2], 4, 0, 1, 4);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addSpacing(20);
    fieldRow->addWidget(m_fieldBox, 1);
    fieldRow->addWidget(m_equals);
    fieldRow->addWidget(m_fieldValueEdit, 1);
    fieldRow->addWidget(hint());
    grid->addLayout(fieldRow, 5, 0, 1, 4);
    grid->addWidget(radios[3], 6, 0, 1, 4);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_addUnit);
    buttons->addWidget(m_addSender);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addSpacing(20);
    listRow->addWidget(m_list, 1);
    listRow->addLayout(buttons);
    grid->addLayout(listRow, 7, 0, 1, 4);
    // Only the list row takes extra height when the page grows.
    grid->setRowStretch(7, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(introRow);
    layout->addLayout(grid, 1);
    layout->addWidget(
        new QLabel(tr("(Absender werden automatisch aus dem AD-Global-Catalog ermittelt)"), this));

    // Tab stops follow every toggle, including the one UpdateData(false) causes. Clicks go through
    // OnRadioClicked, so the enabled widgets follow the choice.
    connect(m_selectionGroup, &QButtonGroup::idToggled, this, [this] { UpdateRadioTabStops(); });
    connect(m_selectionGroup, &QButtonGroup::idClicked, this,
            [this] { RunGuarded(this, [this] { OnRadioClicked(); }); });
    connect(m_addUnit, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnAddOrgUnit(); }); });
    connect(m_addSender, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OnAddSender(); }); });
    connect(m_remove, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnRemove(); }); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    // This runs while the field box is still empty, so no field is selected yet. FillLdapFields
    // selects the stored field again once OnInitDialog fills the box.
    UpdateData(false);
    UpdateControls();
}

void CPropPageSenders::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate)
    {
        // With no button checked, the selection falls back to 0. The field name comes from the
        // entry's data (the catalogue's name), not from the shown text.
        m_senderSelection = m_selectionGroup->checkedId() < 0 ? 0 : m_selectionGroup->checkedId();
        m_fieldValue = ToCodePage(m_fieldValueEdit->text());
        m_fieldName =
            m_fieldBox->currentIndex() < 0 ? std::string() : ToCodePage(m_fieldBox->currentData().toString());
        m_domain = ToCodePage(m_domainEdit->text());
        return;
    }
    // A stored selection with no matching button leaves the radios as they are.
    if (QAbstractButton* radio = m_selectionGroup->button(m_senderSelection))
        radio->setChecked(true);
    m_fieldValueEdit->setText(FromCodePage(m_fieldValue));
    SelectFieldByName(m_fieldName);
    m_domainEdit->setText(FromCodePage(m_domain));
}

void CPropPageSenders::UpdateRadioTabStops()
{
    // As in a dialog's radio group, only the chosen option is a tab stop: Tab lands on it, so
    // Space cannot switch the rule to another option by chance; the arrow keys move the choice.
    QAbstractButton* stop = m_selectionGroup->checkedButton();
    // With nothing checked, the first button is the tab stop, so Tab can still reach the group.
    if (stop == nullptr)
        stop = m_selectionGroup->button(0);
    for (QAbstractButton* radio : m_selectionGroup->buttons())
        radio->setFocusPolicy(radio == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void CPropPageSenders::SaveToJob(CJob& job) const
{
    // The domain and the field value are trimmed on their way into the job. The field name and the
    // selection go in as they are, and the job gets the page's sets.
    job.SetOrgUnits(m_units);
    job.SetSenders(m_senders);
    job.SetSenderSelection(m_senderSelection);
    job.SetSenderFieldName(m_fieldName);
    job.SetSenderFieldPattern(Trimmed(m_fieldValue));
    job.SetSenderDomain(Trimmed(m_domain));
}

void CPropPageSenders::OnInitDialog()
{
    // The fields and the list are filled only after the base initialisation. UpdateControls then
    // matches the enabled widgets to the stored selection.
    CJobPropertyPage::OnInitDialog();
    FillLdapFields();
    FillList();
    UpdateControls();
}

void CPropPageSenders::OnKillActive()
{
    // Leaving the page keeps what was typed or chosen in the members, which SaveToJob later passes
    // on.
    UpdateData(true);
}

void CPropPageSenders::FillLdapFields()
{
    // The box shows the names in the interface's language, sorted as they are shown, without case;
    // each entry keeps the catalogue's name, which the rule stores whatever the language.
    m_fieldBox->clear();
    // Each shown name is paired with its catalogue name, so sorting by the shown name keeps the
    // two together. stable_sort leaves names that compare equal in catalogue order.
    std::vector<std::pair<QString, std::string>> entries;
    for (const auto& [displayName, placeholder] : CPlaceholderCatalog())
        entries.emplace_back(ShownFieldName(displayName), displayName);
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const auto& first, const auto& second)
        { return _mbsicmp(ToCodePage(first.first).c_str(), ToCodePage(second.first).c_str()) < 0; });
    for (const auto& [shown, stored] : entries)
        m_fieldBox->addItem(shown, FromCodePage(stored));
    SelectFieldByName(m_fieldName);
}

void CPropPageSenders::SelectFieldByName(const std::string& name)
{
    // The comparison uses the code page, the same form the stored name is in. The search ends at
    // the first match; with no match, setCurrentIndex(-1) clears the box.
    int selected = -1;
    for (int i = 0; i < m_fieldBox->count() && selected < 0; ++i)
        if (BeginsWithIgnoringCase(ToCodePage(m_fieldBox->itemData(i).toString()), name))
            selected = i;
    m_fieldBox->setCurrentIndex(selected);
}

void CPropPageSenders::FillList()
{
    // Units go in first and senders after them, and each row keeps a pointer to its object.
    // KindRole is then set by row position: with 2 units and 3 senders, rows 0 and 1 are units and
    // rows 2 to 4 are senders.
    m_list->clear();
    for (const CRefCountPtr<COrgUnit>& unit : *m_units)
        m_list->InsertOrSetItem(m_list->RowCount(), 0, unit->Key(),
                                QVariant::fromValue(reinterpret_cast<quintptr>(unit.Get())),
                                RowImage(ImageUnit));
    for (const CRefCountPtr<CUser>& sender : *m_senders)
        m_list->InsertOrSetItem(m_list->RowCount(), 0, sender->Key(),
                                QVariant::fromValue(reinterpret_cast<quintptr>(sender.Get())),
                                RowImage(ImageSender));
    for (int row = 0; row < m_list->RowCount(); ++row)
        m_list->Row(row)->setData(0, KindRole,
                                  row < static_cast<int>(m_units->size()) ? ImageUnit : ImageSender);
    m_list->resizeColumnToContents(0);
}

void CPropPageSenders::UpdateControls()
{
    // Reads the stored selection, not the radios, so a changed choice needs UpdateData(true)
    // first. Remove also needs at least one selected row.
    const int selection = m_senderSelection;
    const bool units = selection == CJob::SenderSelectionUnitsAndSenders;
    m_list->setEnabled(units);
    m_addUnit->setEnabled(units);
    m_addSender->setEnabled(units);
    m_remove->setEnabled(units && !m_list->selectedItems().isEmpty());
    const bool field = selection == CJob::SenderSelectionDirectoryField;
    m_fieldBox->setEnabled(field);
    m_equals->setEnabled(field);
    m_fieldValueEdit->setEnabled(field);
    const bool domain = selection == CJob::SenderSelectionDomain;
    m_at->setEnabled(domain);
    m_domainEdit->setEnabled(domain);
}

void CPropPageSenders::OnRadioClicked()
{
    // Stores the clicked choice before UpdateControls reads it.
    UpdateData(true);
    UpdateControls();
}

void CPropPageSenders::OnAddOrgUnit()
{
    // Units are keyed by canonical name. A unit already in the set is not added again, and the
    // list is refilled only when a unit was added.
    CDlgContainerBrowser browser(LoadUiString(IDS_CHOOSE_UNIT), this);
    if (browser.DoModal() == IDOK)
    {
        const std::string distinguishedName = WideToMultiByte(browser.GetDistinguishedName());
        const std::string canonicalName = CNamesConverter().GetCanonicalName(distinguishedName);
        if (!m_units->Find(canonicalName))
        {
            m_units->insert(
                CRefCountPtr<COrgUnit>(new COrgUnit(canonicalName.c_str(), distinguishedName.c_str())));
            FillList();
        }
    }
    UpdateControls();
}

void CPropPageSenders::OnAddSender()
{
    CAdUserPicker picker;
    // A cancelled picker changes nothing.
    if (!picker.Invoke(this))
        return;
    std::vector<ActiveDirectory::CADSelectionRecord> records;
    picker.CopySelection(records);
    CDirectoryAction action(this);
    // Senders already in the set are skipped, including ones added earlier in this loop. A Stopped
    // outcome ends the loop but keeps the senders added so far; any outcome other than Found skips
    // only that record.
    for (const ActiveDirectory::CADSelectionRecord& record : records)
    {
        const std::string canonicalName = CNamesConverter().GetCanonicalName(record.path);
        if (m_senders->Find(canonicalName))
            continue;
        std::string mail;
        const PickedUserMail outcome = ReadPickedUserMail(record, action, mail);
        if (outcome == PickedUserMail::Stopped)
            break;
        if (outcome == PickedUserMail::Found)
            m_senders->insert(CRefCountPtr<CUser>(new CUser(canonicalName.c_str(), mail.c_str())));
    }
    // The list is refilled once after the loop, whatever was added.
    FillList();
    UpdateControls();
}

void CPropPageSenders::OnRemove()
{
    std::vector<int> rows;
    m_list->GetSelectedItems(rows);
    // Rows are handled from last to first so that, when rows come in ascending order, taking one
    // out does not move those still to be handled. The pointer that FillList stored with the row
    // picks the object to erase, and KindRole says which set holds it.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    {
        // The row's own object: a unit and a sender may share a canonical name.
        const QTreeWidgetItem* item = m_list->Row(*row);
        const auto object = item->data(0, Qt::UserRole).value<quintptr>();
        if (item->data(0, KindRole).toInt() == ImageUnit)
            std::erase_if(*m_units, [object](const auto& unit)
                          { return reinterpret_cast<quintptr>(unit.Get()) == object; });
        else
            std::erase_if(*m_senders, [object](const auto& sender)
                          { return reinterpret_cast<quintptr>(sender.Get()) == object; });
        delete m_list->takeTopLevelItem(*row);
    }
    UpdateControls();
}

bool CPropPageSenders::OnWizardNext()
{
    // The widgets are read first, so the checks see the current choice. Only the units mode and
    // the domain mode can keep the page from advancing. The field value is trimmed for every
    // selection and is not checked.
    UpdateData(true);
    if (m_senderSelection == CJob::SenderSelectionUnitsAndSenders && m_units->empty() && m_senders->empty())
    {
        CUiPlatform::Current().MessageBox(this, LoadUiString(IDS_CHOOSE_UNIT_OR_SENDER), ApplicationName(),
                                          MB_OK);
        return false;
    }
    if (m_senderSelection == CJob::SenderSelectionDomain)
    {
        // The trimmed domain is stored back, so a domain of blanks only counts as missing.
        m_domain = Trimmed(m_domain);
        if (m_domain.empty())
        {
            CUiPlatform::Current().MessageBox(this, LoadUiString(IDS_SENDER_DOMAIN_MISSING),
                                              ApplicationName(), MB_OK);
            m_domainEdit->setFocus();
            return false;
        }
    }
    m_fieldValue = Trimmed(m_fieldValue);
    return true;
}
