/*
 * Supplies named factories for pictures of the user picker and the container browser. Each factory
 * drives its dialog into a filled state with a selection, then shows it. Before either dialog is
 * built, a temporary platform root is made once per process, and the directory settings key of its
 * registry is written to point at the example LDIF file and schema. That root is removed when
 * static objects are destroyed at exit.
 */
#include "configui/render/DirectoryPictures.h"

#include "configui/DlgContainerBrowser.h"
#include "configui/DlgUserPicker.h"
#include "configui/StringTable.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

namespace
{
// A platform root of its own whose registry names the example directory; removed at exit.
class CExampleDirectory
{
public:
    CExampleDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-render-root-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place. When it fails, m_root stays empty, so no variable
        // or key is set and the destructor removes nothing.
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        // Set before the key is created, so the key is written in the registry of this new root.
        setenv("VYR_PLATFORM_ROOT", m_root.c_str(), 1);
        CRegistryKey key;
        key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
        key.SetString("Url", "ldif://" VYR_PRODUCT_FOLDER "/Directory/directory.ldif");
        key.SetString("SchemaFile", VYR_PRODUCT_FOLDER "/Directory/directory.schema");
    }
    ~CExampleDirectory()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    CExampleDirectory(const CExampleDirectory&) = delete;
    CExampleDirectory& operator=(const CExampleDirectory&) = delete;

private:
    std::string m_root;
};

void UseExampleDirectory()
{
    // A function-local static: the first picture that needs it creates it, both pictures share it,
    // and it is destroyed at exit.
    static CExampleDirectory directory;
}

QWidget* Shown(QWidget* widget)
{
    widget->show();
    // Runs the pending events, so the layout and painting that follow show() are done before the
    // caller grabs the widget.
    QApplication::processEvents();
    return widget;
}
} // namespace

std::vector<std::pair<std::string, std::function<QWidget*()>>> DirectoryPictures()
{
    return {{"user_picker",
             []() -> QWidget*
             {
                 UseExampleDirectory();
                 auto* dialog = new CDlgUserPicker(CGlobalCatalogSearch::BindCatalog());
                 dialog->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("M"));
                 // Searching for the one-letter name fills the users list from the example
                 // directory. findChild relies on the dialog's children being named "name" and
                 // "users".
                 dialog->OnSearch();
                 auto* users = dialog->findChild<QTreeWidget*>(QStringLiteral("users"));
                 // Selects a user only when the search found any, so an empty result still gives a
                 // picture.
                 if (users->topLevelItemCount() > 0)
                     users->topLevelItem(0)->setSelected(true);
                 return Shown(dialog);
             }},
            {"container_browser",
             []() -> QWidget*
             {
                 UseExampleDirectory();
                 auto* dialog = new CDlgContainerBrowser(LoadUiString(IDS_CHOOSE_UNIT));
                 dialog->LoadDomains();
                 auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("containers"));
                 // Expands the first domain and selects its first child when there is one, so the
                 // picture shows a nested level.
                 if (tree->topLevelItemCount() > 0)
                 {
                     tree->topLevelItem(0)->setExpanded(true);
                     if (tree->topLevelItem(0)->childCount() > 0)
                         tree->topLevelItem(0)->child(0)->setSelected(true);
                 }
                 return Shown(dialog);
             }}};
}
