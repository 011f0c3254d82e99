#pragma once
// The picker for directory users, over every domain of the forest. Domains outside the forest
// (external trusts, downlevel domains) have no counterpart in the Global Catalog it searches.

#include "configui/ADPickerCommon.h"

class CAdUserPicker : public ActiveDirectory::CADPickerCommon
{
public:
    CAdUserPicker();

    // Appends a copy of every record, in order.
    void CopySelection(std::vector<ActiveDirectory::CADSelectionRecord>& records) const;
};
