// The user picker and the container browser against an LDIF forest, a real slapd, a closed port
// and a server that never answers.

#include "DirectoryUiFixture.h"
#include "configui/AdUserPicker.h"
#include "configui/DlgContainerBrowser.h"
#include "configui/VYRMFCException.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/win32/MessageBox.h"
#include "tests/directory/SlapdServer.h"
#include "tests/directory/StallingServer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using ActiveDirectory::CADSelectionRecord;

namespace
{
// Copies the picker's current selection into a new vector.
std::vector<CADSelectionRecord> Picked(CAdUserPicker& picker)
{
    std::vector<CADSelectionRecord> records;
    picker.CopySelection(records);
    return records;
}

// Returns the first direct child whose column-0 text matches, or null when none does; callers use
// the result unchecked.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}
} // namespace

// Each test builds its own fixture and points it at the LDIF forest or at a server's URL before
// creating a picker or a browser.
class DirectoryPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void ChosenUsersComeBackInListOrder()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        // The names are chosen in the order Carla, Anna, Bernd, but the records come back in list
        // order: Anna, Bernd, Carla.
        ScriptPicker(fixture.ui, QString(), {"Carla Clever", "Anna Alt", "Bernd Berg"});
        CAdUserPicker picker;
        QVERIFY(picker.Invoke(nullptr));
        const auto records = Picked(picker);
        QCOMPARE(records.size(), 3u);
        QCOMPARE(records[0].name, std::string("Anna Alt"));
        QCOMPARE(records[0].path, std::string("LDAP://CN=Anna Alt,OU=Vertrieb,DC=firma,DC=local"));
        QCOMPARE(records[0].className, std::string("user"));
        QCOMPARE(records[0].userPrincipalName, std::string("anna@firma.local"));
        QCOMPARE(records[1].name, std::string("Bernd Berg"));
        // A user without a user principal name gets an empty string, not an error.
        QVERIFY(records[1].userPrincipalName.empty());
        QCOMPARE(records[2].name, std::string("Carla Clever"));
        QVERIFY(fixture.ui.Problems().isEmpty());
    }

    void CancelLeavesNoRecordsAndEveryInvocationStartsEmpty()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        // One picker is used for both calls, so the second call shows that an earlier selection
        // does not carry over.
        CAdUserPicker picker;
        ScriptPicker(fixture.ui, "Anna", {"Anna Alt"});
        QVERIFY(picker.Invoke(nullptr));
        QCOMPARE(Picked(picker).size(), 1u);
        ScriptPicker(fixture.ui, "Anna", {});
        // Choosing nothing makes Invoke return false and leaves the selection empty.
        QVERIFY(!picker.Invoke(nullptr));
        QVERIFY(Picked(picker).empty());
        QVERIFY(fixture.ui.Problems().isEmpty());
    }

    // Enter in the name searches and keeps the dialog open; Enter on the list picks its
    // selection, which no default button searches away.
    void EnterSearchesInTheNameAndPicksInTheList()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        fixture.ui.DriveDialog(
            [](QDialog& dialog)
            {
                QVERIFY(QTest::qWaitForWindowActive(&dialog));
                auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
                auto* users = dialog.findChild<QTreeWidget*>(QStringLiteral("users"));
                name->setFocus();
                QTest::keyClicks(name, QStringLiteral("Anna"));
                // Return in the name field runs the search, and the dialog stays visible.
                QTest::keyClick(name, Qt::Key_Return);
                QVERIFY(dialog.isVisible());
                QCOMPARE(users->topLevelItemCount(), 1);
                // Every column has room for its texts and the margin they are painted in.
                const QTreeWidgetItem* row = users->topLevelItem(0);
                for (int column = 0; column < users->columnCount(); ++column)
                    QVERIFY2(users->columnWidth(column) >=
                                 users->fontMetrics().horizontalAdvance(row->text(column)) +
                                     (column == 0 ? 4 : 12),
                             qPrintable(row->text(column)));
                // At most five Tabs are allowed to reach the list, so the test cannot loop
                // forever.
                for (int i = 0; i < 5 && !users->hasFocus(); ++i)
                    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
                QVERIFY(users->hasFocus());
                QTest::keyClick(users, Qt::Key_Space);
                QCOMPARE(users->selectedItems().size(), 1);
                // Return on the list accepts the selection and closes the dialog.
                QTest::keyClick(users, Qt::Key_Return);
                QVERIFY(!dialog.isVisible());
            });
        CAdUserPicker picker;
        QVERIFY(picker.Invoke(nullptr));
        QCOMPARE(Picked(picker).at(0).name, std::string("Anna Alt"));
        QVERIFY(fixture.ui.Problems().isEmpty());
    }

    // The search text is a value, never a part of the filter: the dialog stays usable.
    void FilterCharactersInTheSearchFindNothing()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        QString status;
        // This text finds nothing, so Invoke returns false, and the status line reports zero
        // users.
        ScriptPicker(fixture.ui, "*)(cn=*", {}, &status);
        // An unbalanced parenthesis in the search still finds the user whose name contains it.
        ScriptPicker(fixture.ui, "Admin (", {"Admin (IT)"});
        CAdUserPicker picker;
        QVERIFY(!picker.Invoke(nullptr));
        QCOMPARE(status, QStringLiteral("0 Benutzer gefunden."));
        QVERIFY(picker.Invoke(nullptr));
        QCOMPARE(Picked(picker).at(0).path,
                 std::string("LDAP://CN=Admin (IT),OU=Vertrieb,DC=firma,DC=local"));
    }

    // A name the code page cannot show reaches the records converted; the DN stays as given.
    void NameOutsideTheCodePageKeepsItsDistinguishedName()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        ScriptPicker(fixture.ui, "\u0141", {"\u0141ukasz Nowak"});
        CAdUserPicker picker;
        QVERIFY(picker.Invoke(nullptr));
        const CADSelectionRecord record = Picked(picker).at(0);
        // The character is shown as "?" in the name, while the UTF-16 distinguished name keeps it.
        QCOMPARE(record.name, std::string("?ukasz Nowak"));
        QCOMPARE(record.distinguishedName,
                 std::u16string(u"CN=\u0141ukasz Nowak,OU=Vertrieb,DC=firma,DC=local"));
    }

    void SearchesTheSlapdDirectory()
    {
        CDirectoryUiFixture fixture;
        fixture.UseUrl(CSlapdServer::Shared().Url());
        ScriptPicker(fixture.ui, "Mu", {"Muster, Max"});
        CAdUserPicker picker;
        QVERIFY(picker.Invoke(nullptr));
        // The comma inside the name is escaped with a backslash in the path.
        QCOMPARE(Picked(picker).at(0).path,
                 std::string("LDAP://CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local"));
    }

    // No directory behind the address: one stop box within the limit and a second, no dialog.
    void UnreachableDirectoryShowsOneBox_data()
    {
        QTest::addColumn<int>("mode");
        // Mode 0 uses a port with nothing listening; mode 1 uses a server that never answers.
        QTest::newRow("closed port") << 0;
        QTest::newRow("silent server") << 1;
    }
    void UnreachableDirectoryShowsOneBox()
    {
        QFETCH(int, mode);
        CDirectoryUiFixture fixture;
        CStallingServer silent(CStallingServer::Mode::Silent);
        fixture.UseUrl(mode == 0 ? "ldap://127.0.0.1:1" : silent.Url("ldap"), 2);
        // Only one answer is queued, so a second box would be reported as a problem.
        fixture.ui.AnswerBox();
        CAdUserPicker picker;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!picker.Invoke(nullptr));
        // The whole call must finish within 16 seconds for both modes.
        QVERIFY2(timer.elapsed() < 16000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(fixture.ui.boxes.size(), 1u);
        QVERIFY(
            fixture.ui.boxes[0].text.startsWith(QStringLiteral("Das ActiveDirectory ist nicht erreichbar:")));
        // The style is masked because the box may carry other flags beside the stop icon.
        QCOMPARE(fixture.ui.boxes[0].style & MB_ICONHAND, UINT(MB_ICONHAND));
        QVERIFY(fixture.ui.Problems().isEmpty());
    }

    void OtherBindFailuresThrowTheInterfaceException()
    {
        CDirectoryUiFixture fixture;
        fixture.UseUrl(CSlapdServer::Shared().Url());
        // A simple bind needs its password file: a setting the layer refuses, not a dead server.
        CRegistryKey key;
        key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
        key.SetString("BindMethod", "simple");
        CAdUserPicker picker;
        // Invoke must throw exactly this exception type; if it returns, QFAIL ends the test, and
        // any other exception escapes the test.
        try
        {
            picker.Invoke(nullptr);
            QFAIL("no exception");
        }
        catch (const CVYRMFCOLEException& error)
        {
            QCOMPARE(error.GetMessage(),
                     std::string("Failed to instantiate ActiveDirectory objects picker."));
        }
    }

    void BrowserReturnsANestedUnitAndListsHiddenContainers()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        QStringList rootChildren;
        fixture.ui.DriveDialog(
            [&](QDialog& dialog)
            {
                auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("containers"));
                QTreeWidgetItem* domain = tree->topLevelItem(0);
                QCOMPARE(domain->text(0), QStringLiteral("firma.local"));
                domain->setExpanded(true);
                for (int i = 0; i < domain->childCount(); ++i)
                    rootChildren << domain->child(i)->text(0);
                QTreeWidgetItem* sales = ChildNamed(domain, QStringLiteral("Vertrieb"));
                sales->setExpanded(true);
                ChildNamed(sales, QStringLiteral("Nord"))->setSelected(true);
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
            });
        CDlgContainerBrowser browser(QStringLiteral("title"));
        QCOMPARE(browser.DoModal(), IDOK);
        QCOMPARE(browser.GetDistinguishedName(), std::u16string(u"OU=Nord,OU=Vertrieb,DC=firma,DC=local"));
        // The System container is listed beside Vertrieb.
        QCOMPARE(rootChildren, QStringList({"System", "Vertrieb"}));
        QVERIFY(fixture.ui.Problems().isEmpty());
    }

    void TabFollowsWhatThePickerAndTheBrowserShow()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        QString problems;
        // Problems from both dialogs are collected, so one run reports them all.
        const auto check = [&](QDialog& dialog) { problems += TabOrderProblems(dialog); };
        fixture.ui.DriveDialog(check);
        CDlgContainerBrowser browser(QStringLiteral("title"));
        browser.DoModal();
        fixture.ui.DriveDialog(check);
        CAdUserPicker picker;
        picker.Invoke(nullptr);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void BrowserCancelAndOkWithoutChoice()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        bool okEnabled = true;
        fixture.ui.DriveDialog(
            [&](QDialog& dialog)
            { okEnabled = dialog.findChild<QPushButton*>(QStringLiteral("ok"))->isEnabled(); });
        CDlgContainerBrowser browser(QStringLiteral("title"));
        QCOMPARE(browser.DoModal(), IDCANCEL);
        QVERIFY(!okEnabled);
        // With no choice made, the result is IDCANCEL and the distinguished name stays empty.
        QVERIFY(browser.GetDistinguishedName().empty());
    }

    void FailedExpandShowsTheBoxAndStaysClosed()
    {
        CDirectoryUiFixture fixture;
        fixture.UseForest();
        fixture.ui.AnswerBox();
        bool expanded = true;
        fixture.ui.DriveDialog(
            [&](QDialog& dialog)
            {
                // The URL is switched while the dialog is open, so only the expand, not the
                // opening, meets the closed port.
                fixture.UseUrl("ldap://127.0.0.1:1");
                QTreeWidgetItem* domain =
                    dialog.findChild<QTreeWidget*>(QStringLiteral("containers"))->topLevelItem(0);
                domain->setExpanded(true);
                expanded = domain->isExpanded();
            });
        CDlgContainerBrowser browser(QStringLiteral("title"));
        QCOMPARE(browser.DoModal(), IDCANCEL);
        // A failed expand leaves the item collapsed, and exactly one box is shown.
        QVERIFY(!expanded);
        QCOMPARE(fixture.ui.boxes.size(), 1u);
        QVERIFY(
            fixture.ui.boxes[0].text.startsWith(QStringLiteral("Das ActiveDirectory ist nicht erreichbar:")));
    }
};

QTEST_MAIN(DirectoryPickerTest)
#include "DirectoryPickerTest.moc"
