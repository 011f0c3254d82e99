#pragma once
// An ordered list of phrases with its add, remove and arrow buttons, as the exceptions and the
// positioning pages show them: the row order is the order in which the engine tries them.

#include "configui/VYRListCtrlEx.h"

#include <QObject>

#include <string>
#include <vector>

class CVYRButton;
class QPushButton;
class QWidget;

class CPhraseListControls
{
public:
    // Builds the controls as children of the page; header is the column title (none: hidden).
    CPhraseListControls(QWidget* page, const QString& namePrefix, const QString& header);

    // Replaces the rows by the phrases that are not empty and selects the first.
    void Fill(const std::vector<std::string>& phrases);
    std::vector<std::string> Phrases() const;
    // Appends the phrase as the last row and selects it.
    void Append(const std::string& phrase);
    // Deletes the selected row and selects the row above it (the first when it was the first).
    void RemoveSelected();
    // Exchanges the selected row with its neighbour; the selection moves with the phrase.
    void MoveSelected(int offset);
    // The list and the add button follow the switch, remove also needs a selection; the arrows
    // follow the selection (and the switch when arrowsFollowSwitch).
    void UpdateEnabling(bool enabled, bool arrowsFollowSwitch);
    void LoadArrowBitmaps();

    CVYRListCtrlEx* list;
    QPushButton* add;
    QPushButton* remove;
    CVYRButton* up;
    CVYRButton* down;
};
