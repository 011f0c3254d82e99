/*
 * Builds a phrase list and its four buttons as children of a page and named from one prefix. Its
 * methods edit the rows through PageTools and leave one row selected after each change where rows
 * remain. UpdateEnabling derives the buttons' states from that selection.
 */
#include "configui/PhraseListControls.h"

#include "configui/PageTools.h"
#include "configui/UiImages.h"
#include "configui/VYRButton.h"
#include "configui/VYRListCtrlEx.h"

#include <QPushButton>

CPhraseListControls::CPhraseListControls(QWidget* page, const QString& namePrefix, const QString& header)
    : list(new CVYRListCtrlEx(page)), add(new QPushButton(QObject::tr("Hinzufügen..."), page)),
      remove(new QPushButton(QObject::tr("Entfernen "), page)), up(new CVYRButton(QString(), page)),
      down(new CVYRButton(QString(), page))
{
    list->setObjectName(namePrefix + QStringLiteral("List"));
    add->setObjectName(namePrefix + QStringLiteral("Add"));
    remove->setObjectName(namePrefix + QStringLiteral("Remove"));
    up->setObjectName(namePrefix + QStringLiteral("Up"));
    down->setObjectName(namePrefix + QStringLiteral("Down"));
    list->setColumnCount(1);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels({header});
    // An empty header hides the header row.
    list->setHeaderHidden(header.isEmpty());
    for (CVYRButton* arrow : {up, down})
        arrow->setFixedSize(26, 24);
}

void CPhraseListControls::LoadArrowBitmaps()
{
    up->LoadImageBitmaps(IDB_ARROW_UP, QColor(0, 255, 0));
    down->LoadImageBitmaps(IDB_ARROW_DOWN, QColor(0, 255, 0));
    up->SetFlatLook(false);
    down->SetFlatLook(false);
}

// Empty phrases are dropped, so Phrases() can return fewer entries than were given; with no rows
// nothing is selected.
void CPhraseListControls::Fill(const std::vector<std::string>& phrases)
{
    list->clear();
    for (const std::string& phrase : phrases)
        if (!phrase.empty())
            PageTools::AppendRow(*list, phrase);
    PageTools::SelectRow(*list, 0);
}

std::vector<std::string> CPhraseListControls::Phrases() const
{
    return PageTools::RowTexts(*list);
}

// Unlike Fill, this appends empty or duplicate phrases as given.
void CPhraseListControls::Append(const std::string& phrase)
{
    PageTools::AppendRow(*list, phrase);
    PageTools::SelectRow(*list, list->topLevelItemCount() - 1);
    list->resizeColumnToContents(0);
}

void CPhraseListControls::RemoveSelected()
{
    const int row = PageTools::SelectedRow(*list);
    if (row < 0)
        return;
    // takeTopLevelItem hands the item over, so it is deleted here. Removing row 3 selects row 2;
    // removing row 0 selects the new row 0, or nothing if the list is now empty.
    delete list->takeTopLevelItem(row);
    PageTools::SelectRow(*list, row > 0 ? row - 1 : 0);
}

void CPhraseListControls::MoveSelected(int offset)
{
    const int row = PageTools::SelectedRow(*list);
    const int target = row + offset;
    // -1 moves up and +1 down; row 0 moved up or the last row moved down does nothing.
    if (row < 0 || target < 0 || target >= list->topLevelItemCount())
        return;
    // The whole row moves, whatever the length of its text.
    PageTools::ExchangeRows(*list, row, target);
    PageTools::SelectRow(*list, target);
}

void CPhraseListControls::UpdateEnabling(bool enabled, bool arrowsFollowSwitch)
{
    const int row = PageTools::SelectedRow(*list);
    // With the switch off and arrowsFollowSwitch false, row 1 of 3 keeps both arrows enabled while
    // the list and its add and remove buttons are off.
    const bool arrows = enabled || !arrowsFollowSwitch;
    list->setEnabled(enabled);
    add->setEnabled(enabled);
    remove->setEnabled(enabled && row >= 0);
    up->setEnabled(arrows && row > 0);
    down->setEnabled(arrows && row >= 0 && row < list->topLevelItemCount() - 1);
}
