/*
 * Widens the scope types of the common picker and copies its records out.
 */
#include "configui/AdUserPicker.h"

CAdUserPicker::CAdUserPicker()
{
    m_scopeTypes = 0x6E;
}

void CAdUserPicker::CopySelection(std::vector<ActiveDirectory::CADSelectionRecord>& records) const
{
    records.insert(records.end(), m_records.begin(), m_records.end());
}
