// The senders page and the excluded-senders page inside the real wizard, adding users through
// the picker over an LDIF forest.

#include "DirectoryUiFixture.h"
#include "configui/JobPropertySheet.h"
#include "configui/PropPageExceptionsAddresses.h"
#include "configui/PropPageSenders.h"
#include "configui/VYRListCtrlEx.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

#include <memory>

namespace
{
// Indices in the sheet's pageIds of the senders page and the excluded-senders page.
constexpr int SendersStep = 2;
constexpr int ExclusionsStep = 3;

// The wizard opened at a page, as the rule list opens it.
class CWizardAt
{
public:
    // OnInitDialog runs before show, as the wizard is opened from the rule list. The start id is
    // taken after show, so Next can tell whether the page was left.
    CWizardAt(CJob* job, int step) : m_sheet(std::make_unique<CJobPropertySheet>(job, "Test"))
    {
        m_sheet->setStartId(m_sheet->pageIds().at(step));
        m_sheet->OnInitDialog();
        m_sheet->show();
        m_startId = m_sheet->currentId();
    }
    // An unchecked cast of the current page; the caller must name the page type that is shown.
    template <class TPage> TPage* Page() const { return static_cast<TPage*>(m_sheet->currentPage()); }
    template <class TWidget> TWidget* Child(const char* name) const
    {
        return m_sheet->currentPage()->findChild<TWidget*>(QString::fromLatin1(name));
    }
    // Next; true when the wizard went on.
    bool Next()
    {
        // When the page refuses, for example after a validation box, next() stays on the page and
        // the id is unchanged, so this returns false.
        m_sheet->next();
        return m_sheet->currentId() != m_startId;
    }
    void Click(const char* name) const { Child<QAbstractButton>(name)->click(); }
    // Column 0 texts of the named tree in row order.
    QStringList Rows(const char* list) const
    {
        QStringList rows;
        auto* tree = Child<QTreeWidget>(list);
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
            rows << tree->topLevelItem(row)->text(0);
        return rows;
    }
    void Select(const char* list, const QStringList& texts) const
    {
        auto* tree = Child<QTreeWidget>(list);
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
            tree->topLevelItem(row)->setSelected(texts.contains(tree->topLevelItem(row)->text(0)));
    }
    // Writes the sheet's state into a new job, so the test's own job is left unchanged.
    CRefCountPtr<CJob> Saved(HMODULE module) const
    {
        CRefCountPtr<CJob> saved(new CJob(module));
        m_sheet->SaveToJob(*saved);
        return saved;
    }
    CJobPropertySheet& Sheet() const { return *m_sheet; }

private:
    std::unique_ptr<CJobPropertySheet> m_sheet;
    int m_startId = -1;
};

// Builds a user set from key and mail pairs; an empty key stands for a user known only by address.
CRefCountPtr<CUsers> UsersOf(std::initializer_list<std::pair<const char*, const char*>> users)
{
    CRefCountPtr<CUsers> set(new CUsers);
    for (const auto& [key, mail] : users)
        set->insert(CRefCountPtr<CUser>(new CUser(key, mail)));
    return set;
}

// Each user becomes "key|second string", so a user with an empty key shows as "|address".
QStringList Keys(const CUsers& users)
{
    QStringList keys;
    for (const auto& user : users)
        keys << QString::fromStdString(user->Key() + "|" + user->SecondString());
    return keys;
}
} // namespace

class SenderPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // A fresh fixture on the LDIF forest and a new job for each test.
    void init()
    {
        m_fixture = std::make_unique<CDirectoryUiFixture>();
        m_fixture->UseForest();
        m_job = new CJob(m_fixture->folder.Module());
    }
    // Problems are read before the fixture goes, and the job is released first; the check comes
    // last so a failure does not skip teardown.
    void cleanup()
    {
        const QString problems = m_fixture->ui.Problems();
        m_job = nullptr;
        m_fixture.reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // Choosing all senders passes with nothing chosen. The saved job still gets both sets,
    // non-null and empty.
    void AllSendersPassWithEmptySets()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionAll);
        CWizardAt wizard(m_job.Get(), SendersStep);
        QVERIFY(wizard.Next());
        const auto saved = wizard.Saved(m_fixture->folder.Module());
        QCOMPARE(saved->GetSenderSelection(), LONG(CJob::SenderSelectionAll));
        QVERIFY(saved->GetOrgUnits() && saved->GetOrgUnits()->empty());
        QVERIFY(saved->GetSenders() && saved->GetSenders()->empty());
    }

    // With neither units nor senders, one box is answered and Next refuses. The inner scope closes
    // that wizard before the second one opens with a unit set, which passes.
    void ChosenUnitsNeedOneUnitOrSender()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
        {
            CWizardAt wizard(m_job.Get(), SendersStep);
            m_fixture->ui.AnswerBox();
            QVERIFY(!wizard.Next());
            QCOMPARE(
                m_fixture->ui.boxes.back().text,
                QStringLiteral("Bitte wählen Sie zumindest eine Organisationseinheit oder einen Absender!"));
        }
        CRefCountPtr<COrgUnits> units(new COrgUnits);
        units->insert(
            CRefCountPtr<COrgUnit>(new COrgUnit("firma.local/Vertrieb", "OU=Vertrieb,DC=firma,DC=local")));
        m_job->SetOrgUnits(units);
        CWizardAt wizard(m_job.Get(), SendersStep);
        QVERIFY(wizard.Next());
    }

    // A domain of blanks only is refused, and focus returns to the field. Blanks around a real
    // value are trimmed when saved.
    void DomainOfBlanksIsRefusedAndTrimmedOnSave()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionDomain);
        CWizardAt wizard(m_job.Get(), SendersStep);
        auto* domain = wizard.Child<QLineEdit>("domain");
        domain->setText(QStringLiteral("   "));
        m_fixture->ui.AnswerBox();
        QVERIFY(!wizard.Next());
        QCOMPARE(m_fixture->ui.boxes.back().text,
                 QStringLiteral("Bitte definieren Sie einen Vergleichswert für die Absender-Domain!"));
        QCOMPARE(wizard.Sheet().focusWidget(), domain);
        domain->setText(QStringLiteral("  *.firma.local "));
        QVERIFY(wizard.Next());
        QCOMPARE(wizard.Saved(m_fixture->folder.Module())->GetSenderDomain(), std::string("*.firma.local"));
    }

    // Rows: a stale name leaves no entry selected and saves empty. A prefix in other case selects
    // a matching entry. An empty name selects the first entry, which is then saved.
    void FieldNameSelectsByBeginningWithoutCase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("selected");
        QTest::newRow("stale name") << "Gibt es nicht" << false;
        QTest::newRow("beginning in other case") << "ABTEI" << true;
        QTest::newRow("empty: first entry") << "" << true;
    }
    void FieldNameSelectsByBeginningWithoutCase()
    {
        QFETCH(QString, stored);
        QFETCH(bool, selected);
        m_job->SetSenderSelection(CJob::SenderSelectionAll);
        m_job->SetSenderFieldName(stored.toStdString());
        CWizardAt wizard(m_job.Get(), SendersStep);
        auto* field = wizard.Child<QComboBox>("field");
        QCOMPARE(field->currentIndex() >= 0, selected);
        if (!stored.isEmpty() && selected)
            QVERIFY(field->currentText().startsWith(stored, Qt::CaseInsensitive));
        QVERIFY(wizard.Next());
        const std::string saved = wizard.Saved(m_fixture->folder.Module())->GetSenderFieldName();
        QCOMPARE(saved.empty(), !selected);
    }

    // The English interface shows the field names in English; the rule stores the catalogue's
    // German name, as rule files written in either language hold it.
    void EnglishFieldNamesStoreTheCataloguesNames()
    {
        // The translator is installed before the wizard is built and removed once the shown texts
        // are collected, since the combo box receives its labels when the page is created.
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(VYR_ENGLISH_TEXTS_PATH)));
        QCoreApplication::installTranslator(&translator);
        m_job->SetSenderSelection(CJob::SenderSelectionDirectoryField);
        m_job->SetSenderFieldName("B\xFCro");
        CWizardAt wizard(m_job.Get(), SendersStep);
        auto* field = wizard.Child<QComboBox>("field");
        QStringList shown;
        for (int i = 0; i < field->count(); ++i)
            shown << field->itemText(i);
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(shown.contains(QStringLiteral("Department")), qPrintable(shown.join(u',')));
        QVERIFY(shown.contains(QStringLiteral("Custom attribute 07")));
        QVERIFY(!shown.contains(QStringLiteral("Abteilung")));
        // The stored catalogue name is shown selected under its English label.
        QCOMPARE(field->currentText(), QStringLiteral("Office"));
        field->setFocus();
        // Typing a prefix into the focused combo box moves the choice to the first entry that
        // starts with it.
        QTest::keyClicks(field, QStringLiteral("Dep"));
        QCOMPARE(field->currentText(), QStringLiteral("Department"));
        wizard.Child<QLineEdit>("fieldValue")->setText(QStringLiteral("Vertrieb"));
        QVERIFY(wizard.Next());
        // Although the English label was chosen, the catalogue's German name is stored.
        QCOMPARE(wizard.Saved(m_fixture->folder.Module())->GetSenderFieldName(), std::string("Abteilung"));
    }

    // Tab lands on the chosen option, not on the first, so Space keeps the choice; the arrow
    // keys move it.
    void TabLandsOnTheChosenOption()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionDirectoryField);
        m_job->SetSenderFieldName("Abteilung");
        m_job->SetSenderFieldPattern("Vertrieb");
        CWizardAt wizard(m_job.Get(), SendersStep);
        // Waits until the window is active, so that focus and key presses reach it.
        QVERIFY(QTest::qWaitForWindowActive(&wizard.Sheet()));
        wizard.Sheet().button(QWizard::CancelButton)->setFocus();
        QAbstractButton* landed = nullptr;
        // Tabs from the Cancel button until a radio button gains focus, for at most 40 presses.
        for (int i = 0; i < 40 && landed == nullptr; ++i)
        {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            landed = qobject_cast<QRadioButton*>(QApplication::focusWidget());
        }
        QVERIFY(landed != nullptr);
        QCOMPARE(landed->objectName(), QStringLiteral("radioField"));
        // Space keeps the field option checked. Up then moves both check and focus to the domain
        // option, which lies before it.
        QTest::keyClick(landed, Qt::Key_Space);
        QVERIFY(wizard.Child<QRadioButton>("radioField")->isChecked());
        QTest::keyClick(landed, Qt::Key_Up);
        QVERIFY(wizard.Child<QRadioButton>("radioDomain")->isChecked());
        QVERIFY(wizard.Child<QRadioButton>("radioDomain")->hasFocus());
    }

    // The stored sender's key is lower case. Picking the same user again adds nothing because keys
    // compare without case, and the second pick does not add the other user twice.
    void SameUserAgainOrInOtherCaseAddsNothing()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
        m_job->SetSenders(UsersOf({{"firma.local/vertrieb/anna alt", "anna@firma.local"}}));
        CWizardAt wizard(m_job.Get(), SendersStep);
        ScriptPicker(m_fixture->ui, QString(), {"Anna Alt", "Bernd Berg"});
        wizard.Page<CPropPageSenders>()->OnAddSender();
        ScriptPicker(m_fixture->ui, QString(), {"Bernd Berg"});
        wizard.Page<CPropPageSenders>()->OnAddSender();
        QCOMPARE(wizard.Rows("senders"),
                 QStringList({"firma.local/vertrieb/anna alt", "firma.local/Vertrieb/Bernd Berg"}));
    }

    // Users without mail are left out silently; a name outside the code page still binds.
    void PickedUsersAreBoundByTheirOwnName()
    {
        // The user without mail is dropped with no box. The name outside the code page is stored
        // with "?" in its key but still takes its own address. The nested unit's user keeps the
        // full unit path.
        m_job->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
        CWizardAt wizard(m_job.Get(), SendersStep);
        ScriptPicker(m_fixture->ui, QString(), {"Ohne Mail", "\u0141ukasz Nowak", "Carla Clever"});
        wizard.Page<CPropPageSenders>()->OnAddSender();
        QVERIFY(wizard.Next());
        QCOMPARE(Keys(*wizard.Saved(m_fixture->folder.Module())->GetSenders()),
                 QStringList({"firma.local/Vertrieb/?ukasz Nowak|lukasz@firma.local",
                              "firma.local/Vertrieb/Nord/Carla Clever|carla@firma.local"}));
        QVERIFY(m_fixture->ui.boxes.empty());
    }

    void UnreachableDirectoryStopsAddingWithOneBox()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
        CWizardAt wizard(m_job.Get(), SendersStep);
        // The lambda captures a plain pointer to the fixture, which outlives the dialog.
        CDirectoryUiFixture* fixture = m_fixture.get();
        // The directory goes away between the choice and the reading of the addresses.
        fixture->ui.DriveDialog(
            [fixture](QDialog& dialog)
            {
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("search")), Qt::LeftButton);
                dialog.findChild<QTreeWidget*>(QStringLiteral("users"))->selectAll();
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
                // The URL changes only after OK, so the search works but the later reading of
                // addresses meets an unreachable directory.
                fixture->UseUrl("ldap://127.0.0.1:1");
            });
        fixture->ui.AnswerBox();
        wizard.Page<CPropPageSenders>()->OnAddSender();
        // The failure adds no rows at all, and exactly one box reports it.
        QVERIFY(wizard.Rows("senders").isEmpty());
        QCOMPARE(fixture->ui.boxes.size(), 1u);
        QVERIFY(fixture->ui.boxes[0].text.startsWith(
            QStringLiteral("Das ActiveDirectory ist nicht erreichbar:")));
    }

    // The list holds the unit and two senders, one of which has the unit's text. Rows 0 and 2 are
    // the unit and the other user. What remains carries the removed unit's text, so removal
    // follows each row's own object, not its text.
    void RemoveErasesEachRowsOwnObjectLastFirst()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
        CRefCountPtr<COrgUnits> units(new COrgUnits);
        units->insert(
            CRefCountPtr<COrgUnit>(new COrgUnit("firma.local/Vertrieb", "OU=Vertrieb,DC=firma,DC=local")));
        m_job->SetOrgUnits(units);
        m_job->SetSenders(UsersOf({{"firma.local/Vertrieb", "vertrieb@firma.local"},
                                   {"firma.local/Vertrieb/Anna Alt", "anna@firma.local"}}));
        CWizardAt wizard(m_job.Get(), SendersStep);
        // The unit's row comes first: its text is the sender's too.
        auto* list = wizard.Child<CVYRListCtrlEx>("senders");
        list->Row(0)->setSelected(true);
        list->Row(2)->setSelected(true);
        wizard.Click("remove");
        QCOMPARE(wizard.Rows("senders"), QStringList({"firma.local/Vertrieb"}));
        QVERIFY(wizard.Next());
        const auto saved = wizard.Saved(m_fixture->folder.Module());
        QVERIFY(saved->GetOrgUnits()->empty());
        QCOMPARE(Keys(*saved->GetSenders()), QStringList({"firma.local/Vertrieb|vertrieb@firma.local"}));
        // The test's job still holds both senders, since the page worked on its own sets.
        QCOMPARE(m_job->GetSenders()->size(), 2u);
    }

    void ChosenUnitIsAddedOnce()
    {
        m_job->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
        CWizardAt wizard(m_job.Get(), SendersStep);
        // The same script is queued twice, once for each click on addUnit; it expands the domain
        // at the top and selects only the child named Vertrieb.
        for (int pass = 0; pass < 2; ++pass)
            m_fixture->ui.DriveDialog(
                [](QDialog& dialog)
                {
                    QTreeWidgetItem* domain =
                        dialog.findChild<QTreeWidget*>(QStringLiteral("containers"))->topLevelItem(0);
                    domain->setExpanded(true);
                    for (int i = 0; i < domain->childCount(); ++i)
                        domain->child(i)->setSelected(domain->child(i)->text(0) ==
                                                      QStringLiteral("Vertrieb"));
                    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
                });
        wizard.Click("addUnit");
        wizard.Click("addUnit");
        // The second add of the same unit leaves a single row.
        QCOMPARE(wizard.Rows("senders"), QStringList({"firma.local/Vertrieb"}));
        QVERIFY(wizard.Next());
        const auto units = wizard.Saved(m_fixture->folder.Module())->GetOrgUnits();
        // The saved unit keeps the DN of the chosen container.
        QCOMPARE((*units->begin())->SecondString(), std::string("OU=Vertrieb,DC=firma,DC=local"));
    }

    // One user is already excluded by an address that differs only in case, another by key with a
    // different address. Of the three picked users, only the third is added.
    void ExcludedSenderListedByAddressOrNameAddsNothing()
    {
        m_job->SetExcludeSenders(1);
        m_job->SetExcludedSenders(
            UsersOf({{"", "ANNA@FIRMA.LOCAL"}, {"firma.local/Vertrieb/Bernd Berg", "alt@firma.local"}}));
        CWizardAt wizard(m_job.Get(), ExclusionsStep);
        ScriptPicker(m_fixture->ui, QString(), {"Anna Alt", "Bernd Berg", "Carla Clever"});
        wizard.Click("addSender");
        QCOMPARE(wizard.Rows("excludedSenders"),
                 QStringList({"ANNA@FIRMA.LOCAL", "firma.local/Vertrieb/Bernd Berg",
                              "firma.local/Vertrieb/Nord/Carla Clever"}));
    }

    // All three users have empty keys, so rows show their addresses. Removing two rows removes
    // exactly their own users and keeps the first.
    void RemovingAMigratedSenderRemovesOnlyItsOwnUser()
    {
        m_job->SetExcludeSenders(1);
        m_job->SetExcludedSenders(
            UsersOf({{"", "a@firma.local"}, {"", "b@firma.local"}, {"", "c@firma.local"}}));
        CWizardAt wizard(m_job.Get(), ExclusionsStep);
        wizard.Select("excludedSenders", {"b@firma.local", "c@firma.local"});
        wizard.Click("removeSender");
        QVERIFY(wizard.Next());
        QCOMPARE(Keys(*wizard.Saved(m_fixture->folder.Module())->GetExcludedSenders()),
                 QStringList({"|a@firma.local"}));
    }

    // Unticking both boxes disables adding, but the lists are kept and saved. The domains come
    // back sorted.
    void UntickedBoxesKeepRowsAndDomainsComeBackSorted()
    {
        m_job->SetExcludeSenders(1);
        m_job->SetExcludeRecipientDomains(1);
        m_job->SetExcludedSenders(UsersOf({{"firma.local/Vertrieb/Anna Alt", "anna@firma.local"}}));
        m_job->SetExcludedDomains(CStrVector<0>(std::vector<std::string>{"@b.de", "@a.de"}));
        CWizardAt wizard(m_job.Get(), ExclusionsStep);
        wizard.Click("excludeSenders");
        wizard.Click("excludeDomains");
        QVERIFY(!wizard.Child<QPushButton>("addSender")->isEnabled());
        QVERIFY(wizard.Next());
        const auto saved = wizard.Saved(m_fixture->folder.Module());
        QCOMPARE(saved->GetExcludeSenders(), 0);
        QCOMPARE(saved->GetExcludeRecipientDomains(), 0);
        QCOMPARE(saved->GetExcludedSenders()->size(), 1u);
        QCOMPARE(saved->GetExcludedDomains(), CStrVector<0>(std::vector<std::string>{"@a.de", "@b.de"}));
    }

    // The typed text is split at semicolons, blanks are trimmed, and entries are lower-cased and
    // given a leading @. Entries already listed or typed twice are dropped, and the rows are
    // sorted.
    void TypedDomainsBecomeSortedLowerCaseRowsOnce()
    {
        m_job->SetExcludeRecipientDomains(1);
        m_job->SetExcludedDomains(CStrVector<0>(std::vector<std::string>{"@b.de"}));
        CWizardAt wizard(m_job.Get(), ExclusionsStep);
        m_fixture->ui.DriveDialog(
            [](QDialog& dialog)
            {
                dialog.findChild<QPlainTextEdit*>(QStringLiteral("domainsEdit"))
                    ->setPlainText(QStringLiteral(" C.DE ; @B.de;a.de;c.de"));
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
            });
        wizard.Click("addDomains");
        QCOMPARE(wizard.Rows("excludedDomains"), QStringList({"@a.de", "@b.de", "@c.de"}));
    }

private:
    // Recreated in init and released in cleanup, as in the preview tests.
    std::unique_ptr<CDirectoryUiFixture> m_fixture;
    CRefCountPtr<CJob> m_job;
};

QTEST_MAIN(SenderPagesTest)
#include "SenderPagesTest.moc"
