/*
 * Binds the Global Catalog, runs the picker dialog over it and keeps the dialog's selection in
 * m_records.
 */
#include "configui/ADPickerCommon.h"

#include "configui/DirectoryAction.h"
#include "configui/DlgUserPicker.h"
#include "configui/UiPlatform.h"
#include "configui/VYRMFCException.h"
#include "platform/adsi/GlobalCatalogSearch.h"
#include "platform/com/ComError.h"

#include <optional>

namespace ActiveDirectory
{
bool CADPickerCommon::Invoke(QWidget* parent)
{
    // Cleared first, so a cancelled or failed call leaves no records from an earlier one.
    m_records.clear();
    std::optional<CGlobalCatalogSearch> catalog;
    {
        CDirectoryAction action(parent);
        try
        {
            catalog = CGlobalCatalogSearch::BindCatalog();
        }
        catch (const CComError& error)
        {
            // When Check returns false the call ends with false. Otherwise the COM code is
            // rethrown as CVYRMFCOLEException.
            if (!action.Check(error.Error()))
                return false;
            throw CVYRMFCOLEException(static_cast<DWORD>(error.Error()),
                                      "Failed to instantiate ActiveDirectory objects picker.", __FILE__,
                                      __LINE__);
        }
    }
    // The optional is only dereferenced here, after a bind that did not throw.
    CDlgUserPicker dialog(*catalog, parent);
    if (CUiPlatform::Current().RunModal(dialog) != QDialog::Accepted)
        return false;
    m_records = dialog.Selection();
    return true;
}
} // namespace ActiveDirectory
