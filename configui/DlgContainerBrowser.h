#pragma once
// The container browser: the forest's domains as a tree whose units and containers (hidden ones
// too) are read from the Global Catalog when a node is opened, one level at a time. OK, enabled
// only while a node is chosen, returns IDOK with that node's distinguished name.

#include "platform/win32/WinTypes.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgContainerBrowser : public QDialog
{
    Q_OBJECT

public:
    CDlgContainerBrowser(const QString& title, QWidget* parent = nullptr);

    // Reads the domains; false when the directory failed (the box has then been shown).
    bool LoadDomains();
    // IDOK or IDCANCEL; runs through the interface's platform.
    int DoModal();
    // The distinguished name of the chosen node, as the directory gave it.
    std::u16string GetDistinguishedName() const { return m_distinguishedName; }

private:
    void OnExpand(QTreeWidgetItem* item);
    void OnAccept();
    // Reports a failed directory call: the directory rule for an unreachable directory, the
    // directory's text otherwise.
    void ReportFailure(HRESULT result, const QString& description);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::u16string& distinguishedName,
                             const QString& text);

    QTreeWidget* m_tree;
    QPushButton* m_ok;
    std::u16string m_distinguishedName;
};
