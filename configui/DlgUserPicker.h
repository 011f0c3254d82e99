#pragma once
// The dialog of the user picker: a name (or its beginning) is searched among the users of the
// forest's Global Catalog, by common name, display name, account name or mail address; the
// administrator chooses one or more rows. An empty name lists every user. At most
// MaxRows rows are shown, ordered by name; the status line says when more were found.

#include "configui/ADPickerCommon.h"
#include "platform/adsi/GlobalCatalogSearch.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CDlgUserPicker : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::size_t MaxRows = 1000;

    CDlgUserPicker(CGlobalCatalogSearch catalog, QWidget* parent = nullptr);

    // The chosen rows in list order.
    std::vector<ActiveDirectory::CADSelectionRecord> Selection() const;

    // The filter that finds the users whose names begin with the text (all users when empty).
    static std::u16string UserFilter(const QString& text);

    void OnSearch();

protected:
    // Enter on the list chooses its selected rows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateOkButton();

    CGlobalCatalogSearch m_catalog;
    QLineEdit* m_name;
    QPushButton* m_search;
    QTreeWidget* m_list;
    QLabel* m_status;
    QPushButton* m_ok;
    std::vector<ActiveDirectory::CADSelectionRecord> m_rows;
};
