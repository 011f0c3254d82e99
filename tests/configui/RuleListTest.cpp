// The rule list and the wizard frame: rows against the rule file through OK and Cancel, the
// wizard's buttons and results, and the rule files that cannot be read or written whole.

#include "ConfigTestSupport.h"

#include "common/JobsStore.h"
#include "common/VYRMemoryArchive.h"
#include "configui/AboutDlg.h"
#include "configui/DlgJobs.h"
#include "configui/JobPropertyPage.h"
#include "configui/JobPropertySheet.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/win32/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

namespace
{
// Looks the list up by its object name; the result is null when no such child exists, and every
// caller dereferences it unchecked.
CVYRListCtrlEx* ListOf(QDialog& dialog)
{
    return dialog.findChild<CVYRListCtrlEx*>(QStringLiteral("rulesList"));
}

// The result is null when the dialog has no button of that name, and Click passes it straight to
// QTest.
QAbstractButton* Button(QDialog& dialog, const char* name)
{
    return dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

// A real mouse press and release through QTest, so the button's clicked signal and every slot
// behind it run as they would for a user.
void Click(QDialog& dialog, const char* name)
{
    QTest::mouseClick(Button(dialog, name), Qt::LeftButton);
}

// The selection is cleared first so that exactly the given row ends up selected; the row must
// exist, because Row's result is used unchecked.
void SelectRow(QDialog& dialog, int row)
{
    CVYRListCtrlEx* list = ListOf(dialog);
    list->clearSelection();
    list->Row(row)->setSelected(true);
}

// Collects the texts top to bottom, so tests can compare the visible order with the order of names
// stored in the file.
std::vector<std::string> RowNames(QDialog& dialog)
{
    std::vector<std::string> names;
    for (int row = 0; row < ListOf(dialog)->RowCount(); ++row)
        names.push_back(ListOf(dialog)->ItemText(row));
    return names;
}

// Goes through every page with Next and ends with Finish.
void FinishWizard(QDialog& dialog)
{
    // The dialog must really be a QWizard; static_cast does not check this.
    auto& wizard = static_cast<QWizard&>(dialog);
    // Starting at 1 presses Next one time fewer than there are pages, which moves from the first
    // page to the last; with three pages that is two presses.
    for (int step = 1; step < CJobPropertySheet::PageCount; ++step)
        PressNext(wizard);
    // Finish is pressed only after the loop, because the wizard shows it on the last page alone.
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
}

void CancelWizard(QDialog& dialog)
{
    // Cancels on whichever page is current, without visiting the others.
    QTest::mouseClick(static_cast<QWizard&>(dialog).button(QWizard::CancelButton), Qt::LeftButton);
}

using Steps = std::function<void(QDialog&)>;
} // namespace

// init gives each test a fresh folder and a fresh fake UI platform, and cleanup fails the test
// when that platform recorded problems, such as a box or a dialog that no queued answer or step
// was there for.
class RuleListTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CConfigFolder> m_folder;
    // Answers message boxes and drives modal dialogs from queues that each test fills before it
    // opens a dialog.
    std::unique_ptr<CFakeUiPlatform> m_ui;

    // Builds the rules in the given order and writes them as the whole rule file, replacing any
    // earlier one.
    void WriteRules(std::initializer_list<std::pair<const char*, bool>> rules)
    {
        CJobs jobs;
        for (const auto& [name, active] : rules)
            jobs.push_back(MakeRule(m_folder->Module(), name, active));
        m_folder->WriteFile("VYRDisclaimer.dat", RuleFileBytes(jobs));
    }

    // Opens the rule list and runs the steps on it: the hint and then the given boxes are
    // answered, and the dialogs that the steps open are driven by the later steps in order.
    int Open(const Steps& steps, std::initializer_list<int> answers = {},
             std::initializer_list<Steps> later = {})
    {
        // The answer for the hint is queued first because the hint comes before every other box;
        // the given answers then follow in the order their boxes appear.
        m_ui->AnswerBox();
        for (int answer : answers)
            m_ui->AnswerBox(answer);
        // The first dialog driven is the rule list itself; each later entry drives the next modal
        // dialog, such as a wizard or the about box, in the order they open.
        m_ui->DriveDialog(steps);
        for (const Steps& drive : later)
            m_ui->DriveDialog(drive);
        // DoModal returns only after the steps have closed the dialog; most tests ignore its
        // result and check the file or the recorded boxes instead.
        CDlgJobs dialog;
        return dialog.DoModal();
    }

    // Reads the file back from disk, so the result is what was saved, not what the list showed.
    std::vector<std::string> StoredNames() const
    {
        return RuleNames(ReadRuleFile(m_folder->Module(), m_folder->RuleFile()));
    }

private slots:
    void init()
    {
        // The default templates must exist before a dialog opens; clearing the store keeps rules
        // held in memory from one test out of the next.
        m_folder = std::make_unique<CConfigFolder>();
        m_folder->CreateDefaultTemplates();
        m_ui = std::make_unique<CFakeUiPlatform>();
        GetJobsStore().clear();
    }
    void cleanup()
    {
        // Problems are taken before the fake platform is destroyed, and the check comes last,
        // because a failing QVERIFY returns at once and would otherwise skip the resets.
        const QString problems = m_ui->Problems();
        m_ui.reset();
        m_folder.reset();
        GetJobsStore().clear();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void TabFollowsWhatTheRuleListAndTheAboutBoxShow()
    {
        // One rule keeps the list from being empty while its tab order is checked.
        WriteRules({{"Vertrieb", true}});
        Open(
            [](QDialog& dialog)
            {
                const QString problems = TabOrderProblems(dialog);
                QVERIFY2(problems.isEmpty(), qPrintable(problems));
            });
        // The about box is built and initialised by hand, then shown and waited for, because tab
        // order can only be checked on a visible window.
        CAboutDlg about;
        about.OnInitDialog();
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QString problems = TabOrderProblems(about);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // The about box has a button of the window's own, reached by Tab; the release notes without a
    // browser say so in one box that names the address and what to install.
    void AboutBoxAndReleaseNotesByKeyboard()
    {
        // Records each shell request and answers it with SE_ERR_NOASSOC, which makes the dialog
        // show its box about the missing program.
        CShellRecorder shell(SE_ERR_NOASSOC);
        QString aboutTitle;
        Open(
            [](QDialog& dialog)
            {
                // Presses Tab at most 40 times until the named widget has focus; the QCOMPARE
                // fails the test when it is never reached, so a tab loop cannot hang it.
                const auto tabTo = [&](const char* name)
                {
                    for (int i = 0;
                         i < 40 && QApplication::focusWidget()->objectName() != QLatin1String(name); ++i)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
                };
                // Key presses go to the focus widget, so the window must be active before any of
                // them are sent.
                QVERIFY(QTest::qWaitForWindowActive(&dialog));
                // Starting from OK gives the Tab walk a fixed starting point.
                dialog.findChild<QWidget*>(QStringLiteral("okButton"))->setFocus();
                tabTo("aboutButton");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                tabTo("releaseNotesButton");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            },
            {0}, {[&](QDialog& about) { aboutTitle = about.windowTitle(); }});
        QCOMPARE(aboutTitle, QStringLiteral("About..."));
        QCOMPARE(shell.requests.size(), std::size_t(1));
        // There are two boxes: the hint and the release notes box.
        QCOMPARE(m_ui->boxes.size(), std::size_t(2));
        QCOMPARE(m_ui->boxes[1].text,
                 QStringLiteral("Es ist kein Programm eingerichtet, das Folgendes anzeigt:\n%1\n\n"
                                "Bitte installieren Sie das Paket xdg-utils und einen Webbrowser.")
                     .arg(QString::fromLatin1(CDlgJobs::ReleaseNotesUrl)));
    }

    void EmptyListDisablesEverythingButAdd()
    {
        // No rule file is written, so the list opens empty.
        Open(
            [](QDialog& dialog)
            {
                QCOMPARE(ListOf(dialog)->RowCount(), 0);
                QVERIFY(Button(dialog, "addButton")->isEnabled());
                for (const char* name : {"removeButton", "propertiesButton", "upButton", "downButton"})
                    QVERIFY2(!Button(dialog, name)->isEnabled(), name);
            });
        // The first box is always the hint.
        QCOMPARE(m_ui->boxes.at(0).style, MB_ICONINFORMATION);
    }

    void UpAndDownFollowTheSelection()
    {
        WriteRules({{"A", true}, {"B", true}, {"C", true}});
        Open(
            [](QDialog& dialog)
            {
                // The first row cannot move up, the last cannot move down, and the middle row can
                // move either way.
                const struct
                {
                    int row;
                    bool up;
                    bool down;
                } cases[] = {{0, false, true}, {1, true, true}, {2, true, false}};
                for (const auto& expected : cases)
                {
                    SelectRow(dialog, expected.row);
                    QCOMPARE(Button(dialog, "upButton")->isEnabled(), expected.up);
                    QCOMPARE(Button(dialog, "downButton")->isEnabled(), expected.down);
                }
            });
    }

    // Each row gives the edit, the name of the button that closes the dialog, and the names and
    // active flags expected on disk afterwards.
    void RowsBecomeTheRuleFileOnOkOnly_data()
    {
        QTest::addColumn<Steps>("edit");
        QTest::addColumn<QByteArray>("close");
        QTest::addColumn<std::vector<std::string>>("stored");
        QTest::addColumn<std::vector<BOOL>>("active");
        const Steps remove = [](QDialog& dialog)
        {
            SelectRow(dialog, 1);
            Click(dialog, "removeButton");
        };
        const Steps moveDown = [](QDialog& dialog)
        {
            SelectRow(dialog, 0);
            Click(dialog, "downButton");
        };
        const Steps moveUp = [](QDialog& dialog)
        {
            SelectRow(dialog, 2);
            Click(dialog, "upButton");
        };
        // Down on the last row moves nothing, but the unchecked box must still reach the file on
        // OK.
        const Steps downOnLast = [](QDialog& dialog)
        {
            SelectRow(dialog, 2);
            ListOf(dialog)->Row(2)->setCheckState(0, Qt::Unchecked);
            Click(dialog, "downButton");
        };
        const Steps uncheck = [](QDialog& dialog)
        { ListOf(dialog)->Row(0)->setCheckState(0, Qt::Unchecked); };
        // The file starts as A, B and C, all active, so every Cancel row expects exactly that
        // back.
        const std::vector<std::string> unchanged{"A", "B", "C"};
        const std::vector<BOOL> allActive{1, 1, 1};
        QTest::newRow("remove, OK") << remove << QByteArray("okButton") << std::vector<std::string>{"A", "C"}
                                    << std::vector<BOOL>{1, 1};
        QTest::newRow("remove, Cancel") << remove << QByteArray("cancelButton") << unchanged << allActive;
        QTest::newRow("down, OK") << moveDown << QByteArray("okButton")
                                  << std::vector<std::string>{"B", "A", "C"} << allActive;
        QTest::newRow("up, OK") << moveUp << QByteArray("okButton") << std::vector<std::string>{"A", "C", "B"}
                                << allActive;
        QTest::newRow("down, Cancel") << moveDown << QByteArray("cancelButton") << unchanged << allActive;
        QTest::newRow("down on the last row keeps its check")
            << downOnLast << QByteArray("okButton") << unchanged << std::vector<BOOL>{1, 1, 0};
        QTest::newRow("uncheck, OK") << uncheck << QByteArray("okButton") << unchanged
                                     << std::vector<BOOL>{0, 1, 1};
        QTest::newRow("uncheck, Cancel") << uncheck << QByteArray("cancelButton") << unchanged << allActive;
    }
    void RowsBecomeTheRuleFileOnOkOnly()
    {
        QFETCH(Steps, edit);
        QFETCH(QByteArray, close);
        QFETCH(std::vector<std::string>, stored);
        QFETCH(std::vector<BOOL>, active);
        WriteRules({{"A", true}, {"B", true}, {"C", true}});
        Open(
            [&](QDialog& dialog)
            {
                edit(dialog);
                // The closing button comes from the data row, so one set of steps is checked
                // against both OK and Cancel.
                Click(dialog, close.constData());
            });
        // Read from disk, so an edit that only changed the list and was never saved shows up as a
        // failure.
        const CJobs jobs = ReadRuleFile(m_folder->Module(), m_folder->RuleFile());
        QCOMPARE(RuleNames(jobs), stored);
        std::vector<BOOL> flags;
        for (const CRefCountPtr<CJob>& job : jobs)
            flags.push_back(job->GetActive());
        QCOMPARE(flags, active);
    }

    void AddedRuleIsFirstAfterOk()
    {
        // B is inactive so the test can check that the added row does not change the other rows'
        // flags.
        WriteRules({{"A", true}, {"B", false}});
        Open(
            [](QDialog& dialog)
            {
                Click(dialog, "addButton");
                // Add runs the wizard modally, and the later step finishes it, so the new row is
                // already there when Add returns.
                QCOMPARE(ListOf(dialog)->RowCount(), 3);
                QCOMPARE(ListOf(dialog)->Row(0)->checkState(0), Qt::Checked);
                Click(dialog, "okButton");
            },
            {}, {FinishWizard});
        const CJobs jobs = ReadRuleFile(m_folder->Module(), m_folder->RuleFile());
        // FinishWizard enters no description, so the new rule's name is empty; it becomes the
        // first row, ahead of A and B.
        QCOMPARE(RuleNames(jobs), (std::vector<std::string>{"", "A", "B"}));
        QCOMPARE(jobs.front()->GetActive(), 1);
        QCOMPARE(jobs.back()->GetActive(), 0);
    }

    void CancelledWizardAddsNothing()
    {
        WriteRules({{"A", true}});
        Open(
            [](QDialog& dialog)
            {
                Click(dialog, "addButton");
                // A cancelled wizard leaves the list as it was, and OK then saves only A.
                QCOMPARE(RowNames(dialog), std::vector<std::string>{"A"});
                Click(dialog, "okButton");
            },
            {}, {CancelWizard});
        QCOMPARE(StoredNames(), std::vector<std::string>{"A"});
    }

    void PropertiesRenamesTheRowAndKeepsItsCheck()
    {
        WriteRules({{"A", true}, {"B", false}});
        const Steps renameInWizard = [](QDialog& wizard)
        {
            auto* description = wizard.findChild<QLineEdit*>(QStringLiteral("descriptionEdit"));
            QCOMPARE(description->text(), QStringLiteral("B"));
            // The spaces around the new text check that the name is trimmed: the row shows "B2".
            description->setText(QStringLiteral("  B2 "));
            FinishWizard(wizard);
        };
        Open(
            [](QDialog& dialog)
            {
                SelectRow(dialog, 1);
                Click(dialog, "propertiesButton");
                QCOMPARE(ListOf(dialog)->ItemText(1), std::string("B2"));
                QCOMPARE(ListOf(dialog)->Row(1)->checkState(0), Qt::Unchecked);
                // Cancel ends the session, so the rename is checked only in the list, not in the
                // file.
                Click(dialog, "cancelButton");
            },
            {}, {renameInWizard});
    }

    void CancelledSessionLeavesNoRulesBehind()
    {
        Open(
            [](QDialog& dialog)
            {
                Click(dialog, "addButton");
                Click(dialog, "cancelButton");
            },
            {}, {FinishWizard});
        // The second opening shows an empty list and no file exists, so nothing from the cancelled
        // session was kept, either in memory or on disk.
        Open([](QDialog& dialog) { QCOMPARE(ListOf(dialog)->RowCount(), 0); });
        QVERIFY(!std::filesystem::exists(m_folder->RuleFile()));
    }

    void HintIsShownAtEveryOpening()
    {
        // Each Open queues one answer for the hint, and both openings show the same hint text.
        Open([](QDialog& dialog) { Click(dialog, "cancelButton"); });
        Open([](QDialog& dialog) { Click(dialog, "cancelButton"); });
        QCOMPARE(m_ui->boxes.size(), std::size_t(2));
        QCOMPARE(m_ui->boxes[1].text, m_ui->boxes[0].text);
    }

    void FileNotReadWholeIsOverwrittenOnlyWhenConfirmed_data()
    {
        // The answer given to the question whether to overwrite the damaged file.
        QTest::addColumn<int>("answer");
        QTest::newRow("No keeps the file") << IDNO;
        QTest::newRow("Yes replaces it") << IDYES;
    }
    void FileNotReadWholeIsOverwrittenOnlyWhenConfirmed()
    {
        QFETCH(int, answer);
        WriteRules({{"A", true}, {"B", true}});
        // The second record's magic number is damaged: reading stops before it.
        std::string bytes = m_folder->ReadFile("VYRDisclaimer.dat");
        CVYRMemoryArchive record;
        MakeRule(m_folder->Module(), "B")->Write(record);
        const std::string recordBytes(reinterpret_cast<const char*>(record.GetData()), record.GetSize());
        // The record starts with its magic number (0x4545).
        bytes[bytes.size() - recordBytes.size() + recordBytes.find('\x45')] = 0x46;
        m_folder->WriteFile("VYRDisclaimer.dat", bytes);

        bool stayedOpen = false;
        Open(
            [&](QDialog& dialog)
            {
                QCOMPARE(RowNames(dialog), std::vector<std::string>{"A"});
                Click(dialog, "okButton");
                // Read right after the OK click, so the test sees whether OK closed the dialog.
                stayedOpen = dialog.isVisible();
            },
            {0 /* not read whole */, answer});
        // The three boxes are the hint, the report of the file not read in full, and the overwrite
        // question.
        QCOMPARE(m_ui->boxes.size(), std::size_t(3));
        QVERIFY(m_ui->boxes[1].text.startsWith(
            QStringLiteral("Die Regeldatei konnte nicht vollständig gelesen werden:\n") +
            QString::fromStdString(m_folder->RuleFile())));
        QVERIFY(m_ui->boxes[2].text.endsWith(QStringLiteral("Trotzdem überschreiben?")));
        // The overwrite question is a yes/no box with No as the default button.
        QCOMPARE(m_ui->boxes[2].style, UINT(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
        QCOMPARE(stayedOpen, answer == IDNO);
        // No leaves the file byte for byte as it was; Yes saves the rows that were read, so B is
        // gone.
        if (answer == IDNO)
            QCOMPARE(m_folder->ReadFile("VYRDisclaimer.dat"), bytes);
        else
            QCOMPARE(StoredNames(), std::vector<std::string>{"A"});
    }

    void FailedSaveIsReportedAndTheDialogStays()
    {
        // A folder where the rule file should be: it can be neither read nor replaced.
        std::filesystem::create_directory(m_folder->RuleFile());
        bool stayedOpen = false;
        // The queued answers are, in order, for the hint, the report of the file not read in full,
        // the overwrite question and the report of the failed save.
        Open(
            [&](QDialog& dialog)
            {
                Click(dialog, "okButton");
                stayedOpen = dialog.isVisible();
            },
            {0 /* not read whole */, IDYES, 0 /* not saved */});
        QVERIFY(stayedOpen);
        // The fourth box reports the failed save, naming the file path followed by a new line.
        QCOMPARE(m_ui->boxes.size(), std::size_t(4));
        QVERIFY(
            m_ui->boxes[3].text.startsWith(QStringLiteral("Die Regeln konnten nicht gespeichert werden:\n") +
                                           QString::fromStdString(m_folder->RuleFile()) + "\n"));
        QCOMPARE(m_ui->boxes[3].style, MB_ICONHAND);
    }

    void WizardOffersBackAfterTheFirstPageAndFinishOnTheLast()
    {
        // The sheet is built directly on a new rule, without the rule list.
        CRefCountPtr<CJob> job(new CJob(m_folder->Module()));
        CJobPropertySheet sheet(job.Get(), "Caption");
        m_ui->DriveDialog(
            [](QDialog& dialog)
            {
                auto& wizard = static_cast<CJobPropertySheet&>(dialog);
                for (int step = 0; step < CJobPropertySheet::PageCount; ++step)
                {
                    const bool last = step == CJobPropertySheet::PageCount - 1;
                    // The window title follows the title of the page being shown.
                    QCOMPARE(wizard.windowTitle(), wizard.PageAt(step)->PageTitle());
                    QCOMPARE(wizard.button(QWizard::BackButton)->isEnabled(), step > 0);
                    QCOMPARE(wizard.button(QWizard::FinishButton)->isVisible(), last);
                    if (!last)
                        PressNext(wizard);
                }
                // One Back from the last page leads to the page with this title.
                QTest::mouseClick(wizard.button(QWizard::BackButton), Qt::LeftButton);
                QCOMPARE(wizard.windowTitle(), QStringLiteral("Globale Ersetzungen"));
                QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
                QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
            });
        QCOMPARE(sheet.DoModal(), CJobPropertySheet::ID_WIZFINISH);
        // Queued before the second DoModal, so the cancel drives the second sheet, which is built
        // on the same rule.
        m_ui->DriveDialog(CancelWizard);
        CJobPropertySheet second(job.Get(), "Caption");
        QCOMPARE(second.DoModal(), IDCANCEL);
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init before it and
// cleanup after it.
QTEST_MAIN(RuleListTest)
#include "RuleListTest.moc"
