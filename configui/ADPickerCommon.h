#pragma once
// The directory user picker of the wizard pages: shows our picker dialog over the Global Catalog
// and keeps the records of the users chosen, in the dialog's list order.

#include <string>
#include <vector>

class QWidget;

namespace ActiveDirectory
{
// One chosen object: its texts in the system code page, and its distinguished name as the
// directory gave it, so that a name the code page cannot show still binds.
struct CADSelectionRecord
{
    std::string name;
    std::string path; // "LDAP://<dn>"
    std::string className;
    std::string userPrincipalName;
    std::u16string distinguishedName;
};

class CADPickerCommon
{
public:
    CADPickerCommon() = default;
    virtual ~CADPickerCommon() = default;

    // True when the administrator confirmed a selection; the records then hold it. False when
    // he cancelled or the directory could not be reached (the box has then been shown). Any
    // other failure to reach the Global Catalog is thrown as the interface's COM exception.
    bool Invoke(QWidget* parent);

protected:
    // Object types offered: users only (uplevel and downlevel filters of the picker).
    unsigned int m_uplevelFilter = 2;
    unsigned int m_downlevelFilter = 0x80000001;
    // Which scopes the picker offers; our picker always searches the forest's Global Catalog.
    unsigned int m_scopeTypes = 6;
    std::vector<CADSelectionRecord> m_records;
};
} // namespace ActiveDirectory
