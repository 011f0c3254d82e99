/*
 * Edits the job's global replacements: two umlaut checkboxes and two search/replacement lists, one
 * for plain text and one for HTML/RTF. The constructor copies the job's flags and tables into
 * members, and OnInitDialog sizes the list columns and fills the lists from the tables. Add and
 * remove edit only the rows. ReadLists, called on leaving the page, rebuilds both tables from the
 * rows and reads the checkboxes, and SaveToJob writes the members to the job.
 */
#include "configui/PropPageOptions.h"

#include "configui/CodePageText.h"
#include "configui/DlgAddPlaceholder.h"
#include "configui/GuardedHandler.h"
#include "configui/PageTools.h"
#include "configui/StringTable.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/win32/MessageBox.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The tables are copied here, but the lists are filled only in OnInitDialog.
CPropPageOptions::CPropPageOptions(const CJob& job)
    : CJobPropertyPage(tr("Globale Ersetzungen")), m_textUmlauts(job.GetTextUmlauts()),
      m_htmlUmlauts(job.GetHtmlUmlauts()), m_textTable(job.GetTextReplacements()),
      m_htmlTable(job.GetHtmlReplacements())
{
    setObjectName(QStringLiteral("pageOptions"));
    CreateControls();
}

void CPropPageOptions::CreateControls()
{
    m_textUmlautsCheck = new QCheckBox(tr("Nur-Text (PlainText)"), this);
    m_textUmlautsCheck->setObjectName(QStringLiteral("textUmlautsCheck"));
    m_htmlUmlautsCheck = new QCheckBox(tr("HTML oder RTF"), this);
    m_htmlUmlautsCheck->setObjectName(QStringLiteral("htmlUmlautsCheck"));
    auto* intro = new QLabel(
        tr("Definieren Sie nachstehend welche globalen Ersetzungen vorgenommen werden sollen..."), this);
    auto* umlauts = new QGridLayout;
    umlauts->addWidget(new QLabel(tr("Umlaute in eingemischten ActiveDirectory-Werten ersetzen:"), this), 0,
                       0, 1, 2);
    umlauts->addWidget(m_textUmlautsCheck, 1, 0);
    umlauts->addWidget(new QLabel(tr("z.B.:  ä->ae"), this), 1, 1);
    umlauts->addWidget(m_htmlUmlautsCheck, 2, 0);
    umlauts->addWidget(new QLabel(tr("z.B.:  ä->&auml;"), this), 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(umlauts);
    layout->addWidget(new QLabel(tr("Globale Ersetzung im Nachrichtentext (inkl. Disclaimer):"), this));
    auto* tables = new QGridLayout;
    // The same widgets are built for both kinds: plain text in column 0 and HTML in column 1, with
    // object names such as "textAdd" or "htmlRemove".
    for (bool html : {false, true})
    {
        const QString prefix = QString::fromLatin1(html ? "html" : "text");
        auto* list = new CVYRListCtrlEx(this);
        list->setObjectName(prefix + QStringLiteral("Replacements"));
        list->setColumnCount(2);
        list->setHeaderLabels({LoadUiString(IDS_SEARCH_COLUMN), LoadUiString(IDS_REPLACEMENT_COLUMN)});
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        (html ? m_htmlList : m_textList) = list;
        auto* add = new QPushButton(tr("Hinzufügen..."), this);
        add->setObjectName(prefix + QStringLiteral("Add"));
        auto* remove = new QPushButton(tr("Entfernen "), this);
        remove->setObjectName(prefix + QStringLiteral("Remove"));
        const int column = html ? 1 : 0;
        tables->addWidget(new QLabel(html ? tr("HTML oder RTF:") : tr("Nur-Text (PlainText): "), this), 0,
                          column);
        tables->addWidget(list, 1, column);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        tables->addLayout(buttons, 2, column);
        connect(add, &QPushButton::clicked, this,
                [this, html] { RunGuarded(this, [&] { OnAddEntry(html); }); });
        // Removal runs directly, while adding goes through RunGuarded.
        connect(remove, &QPushButton::clicked, this, [this, html] { OnRemoveEntries(html); });
    }
    layout->addLayout(tables, 1);
    auto* hint =
        new QLabel(tr("Hinweis: Umlaute im Nur-Text-Format werden vorrangig von Outlook© gesteuert!\n"
                      "Deaktivieren Sie daher in Outlook© die Checkbox 'Codierung ausgehender Nachrichten "
                      "automatisch wählen' in Extras->Optionen->E-Mail-Format->Internationale Optionen..."),
                   this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    UpdateData(false);
}

void CPropPageOptions::UpdateData(bool saveAndValidate)
{
    // Saving stores 1 or 0; loading checks a box for any nonzero value.
    if (saveAndValidate)
    {
        m_textUmlauts = m_textUmlautsCheck->isChecked() ? 1 : 0;
        m_htmlUmlauts = m_htmlUmlautsCheck->isChecked() ? 1 : 0;
        return;
    }
    m_textUmlautsCheck->setChecked(m_textUmlauts != 0);
    m_htmlUmlautsCheck->setChecked(m_htmlUmlauts != 0);
}

void CPropPageOptions::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    // Before the page is first laid out the list has no width of its own yet.
    const int width = std::max(m_textList->viewport()->width(), 240);
    for (CVYRListCtrlEx* list : {m_textList, m_htmlList})
    {
        list->setColumnWidth(0, width / 2);
        list->setColumnWidth(1, width / 2 - 15);
    }
    Fill(*m_textList, m_textTable);
    Fill(*m_htmlList, m_htmlTable);
}

void CPropPageOptions::Fill(CVYRListCtrlEx& list, const CReplacements& table)
{
    list.clear();
    // Each table value ends in one flag character: "ae1" shows as "ae" and checked, "ae0" as
    // unchecked. An empty value has no flag and is skipped.
    for (const auto& [search, value] : table)
        if (!value.empty())
            AddRow(list, search, value.substr(0, value.size() - 1), value.back() == '1');
}

void CPropPageOptions::AddRow(CVYRListCtrlEx& list, const std::string& search, const std::string& replacement,
                              bool active)
{
    // The row is placed by its search text; column 1 holds the replacement and column 0 the active
    // check.
    QTreeWidgetItem* item = PageTools::InsertSorted(list, search);
    item->setText(1, FromCodePage(replacement));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, active ? Qt::Checked : Qt::Unchecked);
}

void CPropPageOptions::OnAddEntry(bool html)
{
    // Without a parent of its own the dialog still belongs to the page, modally.
    CDlgAddPlaceholder dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    CVYRListCtrlEx& list = *ListOf(html);
    // A search text already present replaces its row, and the new row starts active.
    const int existing = PageTools::FindExactRow(list, dialog.m_search);
    if (existing >= 0)
        delete list.takeTopLevelItem(existing);
    AddRow(list, dialog.m_search, dialog.m_replacement, true);
}

void CPropPageOptions::OnRemoveEntries(bool html)
{
    CVYRListCtrlEx& list = *ListOf(html);
    std::vector<int> selected;
    list.GetSelectedItems(selected);
    // Deleting from the back of the collected indices means that, when they ascend, each removal
    // leaves the rows still to be removed at their indices.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row)
        delete list.takeTopLevelItem(*row);
}

CReplacements CPropPageOptions::TableOf(const CVYRListCtrlEx& list)
{
    CReplacements table;
    // Each row becomes an entry of search text, replacement and 1 for checked or 0 for unchecked.
    for (int row = 0; row < list.RowCount(); ++row)
        table.Set(list.ItemText(row, 0), list.ItemText(row, 1),
                  list.Row(row)->checkState(0) == Qt::Checked ? 1 : 0);
    return table;
}

void CPropPageOptions::ReadLists()
{
    m_textTable = TableOf(*m_textList);
    m_htmlTable = TableOf(*m_htmlList);
    // Tables and checkboxes are read together, so SaveToJob sees both as left on the page.
    UpdateData(true);
}

void CPropPageOptions::OnKillActive()
{
    ReadLists();
}

void CPropPageOptions::SaveToJob(CJob& job) const
{
    // Writes the members only, so ReadLists must have run after the last edit.
    job.SetTextUmlauts(m_textUmlauts);
    job.SetHtmlUmlauts(m_htmlUmlauts);
    job.SetTextReplacements(m_textTable);
    job.SetHtmlReplacements(m_htmlTable);
}
