// The wizard's pages inside the real wizard: what each page shows, refuses and stores, driven
// through its widgets; rules compared after Finish and Cancel.

#include "ConfigTestSupport.h"

#include "common/PlaceholderAttributeMap.h"
#include "common/PlaceholderCatalog.h"
#include "configui/DlgAddExceptionKeyword.h"
#include "configui/DlgAddExcludedDomains.h"
#include "configui/DlgAddPlaceholder.h"
#include "configui/DlgAddTextMarker.h"
#include "configui/JobPropertySheet.h"
#include "configui/PropPageValidDate.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
using Steps = std::function<void(CJobPropertySheet&)>;

// The values are indices into pageIds(), not the page ids themselves. Indices 2 and 3 are pages
// that no test here names.
enum Step
{
    Disclaimers = 0,
    Attachments = 1,
    Exceptions = 4,
    ValidDate = 5,
    Positioning = 6,
    Options = 7,
};

// Uses qFatal instead of QVERIFY, because QVERIFY expands to a bare return, which cannot compile
// in a function that returns a pointer. A missing widget therefore ends the whole run.
template <class T> T* Find(QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr)
        qFatal("no widget %s", name);
    return widget;
}

void Click(QWidget& parent, const char* name)
{
    QTest::mouseClick(Find<QAbstractButton>(parent, name), Qt::LeftButton);
}

void Next(CJobPropertySheet& wizard)
{
    PressNext(wizard);
}

// Types the text key by key; a character that has no key of its own comes as the text of a key
// event, as a keyboard layout or an input method gives it.
void TypeText(QWidget* widget, const QString& text)
{
    // An ASCII character is sent as a key click of its Latin-1 code. Any other, for example "名",
    // goes as a Key_unknown event that carries the character as its text.
    for (const QChar c : text)
    {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void Back(CJobPropertySheet& wizard)
{
    QTest::mouseClick(wizard.button(QWizard::BackButton), Qt::LeftButton);
}

// Advances only forward, comparing current ids with the step's id, so it relies on ids that grow
// with the step index. If Next leaves the page unchanged, the page refused, and the run stops
// naming the page as 1-based.
void GoTo(CJobPropertySheet& wizard, int step)
{
    while (wizard.currentId() < wizard.pageIds().at(step))
    {
        const int before = wizard.currentId();
        Next(wizard);
        if (wizard.currentId() == before)
            qFatal("the wizard stays on page %d", before + 1);
    }
}

// Opens the wizard at the page of the step, as the administrator sees it.
bool ShowAtStep(CJobPropertySheet& sheet, int step)
{
    // The start id must be set before OnInitDialog and show, so the wizard opens on that page. The
    // result tells whether the window actually got exposed.
    sheet.setStartId(sheet.pageIds().at(step));
    sheet.OnInitDialog();
    sheet.show();
    return QTest::qWaitForWindowExposed(&sheet);
}

void Finish(CJobPropertySheet& wizard)
{
    // Goes to the last page through every page's Next check, then clicks Finish, so every page
    // must accept its contents on the way.
    GoTo(wizard, CJobPropertySheet::PageCount - 1);
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
}

// Reads one column of every top-level row, in display order.
QStringList Rows(QTreeWidget& list, int column = 0)
{
    QStringList rows;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        rows << list.topLevelItem(row)->text(column);
    return rows;
}

// Clears the selection first, so exactly one row is selected.
void Select(QTreeWidget& list, int row)
{
    list.clearSelection();
    list.topLevelItem(row)->setSelected(true);
}

// Serialises a one-rule list, so two rules can be compared byte for byte, including fields the
// tests never read one by one.
std::string RuleBytes(const CRefCountPtr<CJob>& job)
{
    CJobs jobs;
    jobs.push_back(job);
    return RuleFileBytes(jobs);
}

// Copies into a plain std::vector<std::string>, so QCOMPARE gets two values of the same type from
// the rule's getters.
std::vector<std::string> Strings(const std::vector<std::string>& texts)
{
    return texts;
}

// The input dialog's edit gets the text, then OK.
std::function<void(QDialog&)> TypeAndConfirm(const char* editName, const QString& text)
{
    // The edit name is captured as a pointer, so it must be a string literal or another string
    // that outlives the dialog.
    return [editName, text](QDialog& dialog)
    {
        Find<QLineEdit>(dialog, editName)->setText(text);
        Click(dialog, "okButton");
    };
}

// The previous value is copied into a std::string, because the pointer from getenv may be
// invalidated by the setenv that follows. tzset makes the change visible to the C time functions,
// both here and in the destructor.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        m_had = previous != nullptr;
        m_previous = m_had ? previous : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_previous;
    bool m_had;
};

// Interprets the wall-clock time in the current TZ. The same call therefore yields different epoch
// seconds in Berlin and in New York, and it follows daylight saving for the given date.
LONGLONG LocalSeconds(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch();
}
} // namespace

Q_DECLARE_METATYPE(Steps)

class PagesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CConfigFolder> m_folder;
    // All three are rebuilt for each test by init and torn down by cleanup.
    std::unique_ptr<CFakeUiPlatform> m_ui;
    std::unique_ptr<CShellRecorder> m_shell;

    // Every rule is built on the folder's module, so its default template paths point into the
    // test folder.
    CRefCountPtr<CJob> NewRule() const { return CRefCountPtr<CJob>(new CJob(m_folder->Module())); }
    std::string File(const std::string& name) const { return (m_folder->Path() / name).string(); }

    // Runs the wizard on the rule; the steps end it (Finish or Cancel) or it is cancelled.
    // After Finish the pages are saved into the rule.
    // The input dialogs that the steps open are driven by the later steps, in order.
    int RunWizard(CJob& job, const Steps& steps,
                  std::initializer_list<std::function<void(QDialog&)>> later = {})
    {
        // The sheet's first modal dialog is the wizard itself, which is why its handler casts the
        // dialog back to the sheet. The later handlers are queued after it.
        CJobPropertySheet sheet(&job, "Caption");
        m_ui->DriveDialog([&](QDialog& dialog) { steps(static_cast<CJobPropertySheet&>(dialog)); });
        for (const auto& drive : later)
            m_ui->DriveDialog(drive);
        const int result = sheet.DoModal();
        // The rule is written only after Finish. Any other result, such as IDCANCEL, leaves the
        // job as it was.
        if (result == CJobPropertySheet::ID_WIZFINISH)
            sheet.SaveToJob(job);
        return result;
    }

private slots:
    // Runs before each test, so each one starts with a fresh folder holding the default templates,
    // no queued answers and no recorded shell requests.
    void init()
    {
        m_folder = std::make_unique<CConfigFolder>();
        m_folder->CreateDefaultTemplates();
        m_ui = std::make_unique<CFakeUiPlatform>();
        m_shell = std::make_unique<CShellRecorder>();
    }
    // The problems are read first, and the objects are destroyed in reverse order of creation. The
    // check comes last because QVERIFY2 returns on failure and must not skip the teardown.
    void cleanup()
    {
        const QString problems = m_ui->Problems();
        m_shell.reset();
        m_ui.reset();
        m_folder.reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void CancelLeavesTheRuleAsItWas()
    {
        CRefCountPtr<CJob> job = NewRule();
        job->SetName("Vertrieb");
        const std::string before = RuleBytes(job);
        QCOMPARE(RunWizard(*job,
                           [](CJobPropertySheet& wizard)
                           {
                               Find<QLineEdit>(wizard, "descriptionEdit")->setText("Anders");
                               // Moving to Options passes every page's Next check with the default
                               // templates. The description and the option changed on the way must
                               // still not reach the rule.
                               GoTo(wizard, Options);
                               Find<QCheckBox>(wizard, "textUmlautsCheck")->setChecked(true);
                               Back(wizard);
                               QTest::mouseClick(wizard.button(QWizard::CancelButton), Qt::LeftButton);
                           }),
                 IDCANCEL);
        // Equal bytes show that neither the description nor the umlaut option leaked into the
        // rule.
        QCOMPARE(RuleBytes(job), before);
    }

    // Templates page.

    void TemplateChecksOnNext_data()
    {
        // An empty message column means Next must move on with no box. Otherwise the wizard stays
        // on the first page and shows that box.
        QTest::addColumn<bool>("useText");
        QTest::addColumn<bool>("useHtml");
        QTest::addColumn<QString>("textTop");
        QTest::addColumn<QString>("textBottom");
        QTest::addColumn<QString>("htmlBottom");
        QTest::addColumn<QString>("message"); // empty: Next goes on
        // Nothing is ticked, so not even missing paths are checked.
        QTest::newRow("both clear, any paths") << false << false << "/missing/a"
                                               << "/missing/b"
                                               << ""
                                               << "";
        QTest::newRow("text ticked, paths empty") << true << false << ""
                                                  << ""
                                                  << ""
                                                  << "Es ist keine Nur-Text (PlainText) Vorlage definiert!";
        // Paths of blanks count as empty.
        QTest::newRow("paths of blanks are empty") << true << false << "   "
                                                   << " "
                                                   << ""
                                                   << "Es ist keine Nur-Text (PlainText) Vorlage definiert!";
        // When both text paths are missing, only the bottom one is named.
        QTest::newRow("bottom and top missing: only bottom")
            << true << false << "/missing/top.txt"
            << "/missing/bottom.txt"
            << ""
            << "Vorlage nicht gefunden:\n/missing/bottom.txt";
        // FOLDER is replaced by the test folder: an existing folder passes the check.
        QTest::newRow("a folder passes") << true << false << ""
                                         << "FOLDER"
                                         << ""
                                         << "";
        // After a text failure, the HTML paths are not checked, so only one box appears.
        QTest::newRow("text failure hides the HTML checks") << true << true << ""
                                                            << "/missing/b.txt"
                                                            << ""
                                                            << "Vorlage nicht gefunden:\n/missing/b.txt";
        QTest::newRow("HTML ticked, paths empty") << false << true << ""
                                                  << ""
                                                  << ""
                                                  << "Es ist keine HTML oder RTF Vorlage definiert!";
    }
    void TemplateChecksOnNext()
    {
        QFETCH(bool, useText);
        QFETCH(bool, useHtml);
        QFETCH(QString, textTop);
        QFETCH(QString, textBottom);
        QFETCH(QString, htmlBottom);
        QFETCH(QString, message);
        // The folder path is known only at run time, hence the placeholder in the data.
        textBottom.replace(QStringLiteral("FOLDER"), QString::fromStdString(m_folder->Path().string()));
        // A box answer is queued only when the row expects a box.
        if (!message.isEmpty())
            m_ui->AnswerBox();
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      Find<QCheckBox>(wizard, "useTextCheck")->setChecked(useText);
                      Find<QCheckBox>(wizard, "useHtmlCheck")->setChecked(useHtml);
                      Find<QLineEdit>(wizard, "textTopEdit")->setText(textTop);
                      Find<QLineEdit>(wizard, "textBottomEdit")->setText(textBottom);
                      // The HTML top path is always cleared, and every row keeps the bottom path
                      // empty, so ticking HTML alone shows the HTML message.
                      Find<QLineEdit>(wizard, "htmlTopEdit")->setText(QString());
                      Find<QLineEdit>(wizard, "htmlBottomEdit")->setText(htmlBottom);
                      Next(wizard);
                      // The first page has id 0. Staying there must go with an expected message,
                      // and moving on with none.
                      QCOMPARE(wizard.currentId() == 0, !message.isEmpty());
                  });
        if (message.isEmpty())
        {
            QVERIFY(m_ui->boxes.empty());
            return;
        }
        QCOMPARE(m_ui->boxes.size(), std::size_t(1));
        QCOMPARE(m_ui->boxes[0].text, message);
        QCOMPARE(m_ui->boxes[0].style, UINT(MB_ICONEXCLAMATION));
    }

    // Both the description and the template path are stored without their surrounding blanks.
    void TemplatesAreStoredTrimmed()
    {
        const std::string top = File("Templates/VYRDisclaimerTemplate_top.txt");
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(
            *job,
            [&](CJobPropertySheet& wizard)
            {
                Find<QLineEdit>(wizard, "descriptionEdit")->setText("  Vertrieb  ");
                Find<QLineEdit>(wizard, "textTopEdit")->setText(QString::fromStdString("  " + top + " "));
                Finish(wizard);
            });
        QCOMPARE(job->GetName(), std::string("Vertrieb"));
        QCOMPARE(job->GetTextTemplateTop(), top);
    }

    // Every shell request is answered with SE_ERR_FNF, and two box answers are queued, one for
    // each failed open.
    void TemplateButtonsUseTheirVerbs()
    {
        m_shell.reset();
        m_shell = std::make_unique<CShellRecorder>(SE_ERR_FNF);
        m_ui->AnswerBox();
        m_ui->AnswerBox();
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      // The Open button asks for the verb "open" on the text top template. The
                      // HTML Edit button asks for "edit" on the HTML template.
                      Click(wizard, "textTopOpen");
                      Click(wizard, "htmlBottomEditButton");
                  });
        QCOMPARE(m_shell->requests.size(), std::size_t(2));
        QCOMPARE(m_shell->requests[0].verb, std::string("open"));
        QCOMPARE(m_shell->requests[0].file, job->GetTextTemplateTop());
        QCOMPARE(m_shell->requests[1].verb, std::string("edit"));
        QCOMPARE(m_shell->requests[1].file, job->GetHtmlTemplate());
        // The box for the failed open shows the system's message for SE_ERR_FNF.
        QCOMPARE(m_ui->boxes[0].text, QStringLiteral("Das System kann die angegebene Datei nicht finden."));
        QCOMPARE(m_ui->boxes[0].style, UINT(MB_ICONHAND));
    }

    // A file that no program opens (no xdg-open, no program for its type) is said so once, in the
    // interface's language, with the file and what to install; other failures show the system's
    // text.
    void OpenFailuresShowTheirSystemText_data()
    {
        // The first two rows expect the interface's own text, with FILE replaced by the template
        // path. The last row expects the system's text for access denied.
        QTest::addColumn<qintptr>("answer");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::newRow("no program") << qintptr(SE_ERR_NOASSOC) << false
                                    << "Es ist kein Programm eingerichtet, das Folgendes anzeigt:\nFILE\n\n"
                                       "Bitte installieren Sie das Paket xdg-utils und einen Webbrowser.";
        QTest::newRow("no program, English") << qintptr(SE_ERR_NOASSOC) << true
                                             << "No program is set up to show this:\nFILE\n\n"
                                                "Please install the package xdg-utils and a web browser.";
        QTest::newRow("access denied, English")
            << qintptr(SE_ERR_ACCESSDENIED) << true << "Access is denied.";
    }
    void OpenFailuresShowTheirSystemText()
    {
        QFETCH(qintptr, answer);
        QFETCH(bool, english);
        QFETCH(QString, text);
        m_shell.reset();
        m_shell = std::make_unique<CShellRecorder>(answer);
        m_ui->english = english;
        // The English translator is installed only for English rows. It is removed again before
        // the checks, so no failing check can leave it in place.
        QTranslator translator;
        if (english)
        {
            QVERIFY(translator.load(QStringLiteral(VYR_ENGLISH_TEXTS_PATH)));
            QCoreApplication::installTranslator(&translator);
        }
        m_ui->AnswerBox();
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job, [](CJobPropertySheet& wizard) { Click(wizard, "htmlBottomEditButton"); });
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(m_shell->requests.size(), std::size_t(1));
        QCOMPARE(m_ui->boxes.size(), std::size_t(1));
        // FILE stands for the template path, which is known only from the rule.
        QCOMPARE(m_ui->boxes[0].text,
                 text.replace(QStringLiteral("FILE"), QString::fromStdString(job->GetHtmlTemplate())));
    }

    // An executable is used as a template path: no shell request may be made for it, and a box
    // refuses it instead.
    void ProgramsAreNeverStartedFromATemplatePath()
    {
        const std::string script = File("run.sh");
        m_folder->WriteFile("run.sh", "#!/bin/sh\n");
        // The owner-execute bit is added, so the file is a program the shell could start.
        std::filesystem::permissions(script, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        m_ui->AnswerBox();
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      Find<QLineEdit>(wizard, "textTopEdit")->setText(QString::fromStdString(script));
                      Click(wizard, "textTopOpen");
                  });
        QVERIFY(m_shell->requests.empty());
        QCOMPARE(m_ui->boxes.at(0).text, QStringLiteral("Zugriff verweigert"));
    }

    // The first click finds no help file and shows a box. The file is then written, so the second
    // click opens it with the verb "open".
    void PlaceholderHelpPage()
    {
        const std::string help = File("VYRDisclaimerPlatzhalter.html");
        m_ui->AnswerBox();
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      Click(wizard, "placeholderButton");
                      m_folder->WriteFile("VYRDisclaimerPlatzhalter.html", "<html></html>");
                      Click(wizard, "placeholderButton");
                  });
        QCOMPARE(m_ui->boxes.at(0).text, QString::fromStdString(help + " existiert nicht!"));
        QCOMPARE(m_shell->requests.size(), std::size_t(1));
        QCOMPARE(m_shell->requests[0].file, help);
        QCOMPARE(m_shell->requests[0].verb, std::string("open"));
    }

    void HelpPageListsEveryPlaceholder()
    {
        // The page is read whole as raw bytes, and must not be empty.
        std::ifstream in(VYR_PLACEHOLDER_HELP, std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(in)), {});
        QVERIFY(!page.empty());
        std::vector<std::string> placeholders;
        // Collects the attribute map's keys, the catalog's values and the placeholders computed at
        // send time. Each must occur somewhere in the help page.
        for (const auto& entry : GetPlaceholderAttributeMap())
            placeholders.push_back(entry.first);
        for (const auto& entry : CPlaceholderCatalog())
            placeholders.push_back(entry.second);
        for (const char* computed : {"%%canonicalName%%", "%%Domain%%", "%%ATTACHMENT_ANZAHL%%",
                                     "%%ATTACHMENT_LISTE%%", "%%DATUMZEIT%%", "%%VALIDATION-CODE%%",
                                     "%%VORNAMEKURZ%%", "%%E-MAILLINK%%", "%%WEBSEITELINK%%"})
            placeholders.push_back(computed);
        for (const std::string& placeholder : placeholders)
            QVERIFY2(page.find(placeholder) != std::string::npos, placeholder.c_str());
    }

    // The file dialog must start at the rule's current HTML path, and the answer queued here
    // becomes the stored path.
    void BrowsingOffersTheCurrentPath()
    {
        const QString chosen = QString::fromStdString(File("Templates/VYRDisclaimerTemplate_top.html"));
        m_ui->AnswerFile(chosen);
        CRefCountPtr<CJob> job = NewRule();
        const std::string before = job->GetHtmlTemplate();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      Click(wizard, "htmlBottomBrowse");
                      Finish(wizard);
                  });
        QCOMPARE(m_ui->fileRequests.at(0).initialFile, QString::fromStdString(before));
        QCOMPARE(m_ui->fileRequests.at(0).defaultSuffix, QStringLiteral("htm"));
        // The filter string is compared as given, including its ";;" separator and the All files
        // entry.
        QCOMPARE(m_ui->fileRequests.at(0).filter, QStringLiteral("HTML files (*.htm *.html);;All files (*)"));
        QCOMPARE(job->GetHtmlTemplate(), chosen.toStdString());
    }

    // File names beyond ASCII, typed and chosen: found under their own names, stored in the
    // system code page, and refused with a box when the code page cannot hold them.
    void FileNamesBeyondAsciiAreFoundAndStoredInTheCodePage()
    {
        // Grüße and Übersicht € fit code page 1252, while 名前 does not. Answers are queued in the
        // order of the trace: a box for the typed 名前.txt, the file 名前.png, a box for it, then the
        // PDF.
        m_folder->WriteFile("Grüße.txt", "Gruß\r\n");
        m_folder->WriteFile("Übersicht €.pdf", "pdf");
        m_folder->WriteFile("名前.png", "png");
        m_folder->WriteFile("名前.txt", "text");
        m_ui->AnswerBox();
        m_ui->AnswerFile(QString::fromStdString(File("名前.png")));
        m_ui->AnswerBox();
        m_ui->AnswerFile(QString::fromStdString(File("Übersicht €.pdf")));
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      auto* bottom = Find<QLineEdit>(wizard, "textBottomEdit");
                      bottom->setFocus();
                      bottom->selectAll();
                      // Typed character by character, so the CJK characters arrive as key events
                      // with text. The selectAll makes them replace the existing path.
                      TypeText(bottom, QString::fromStdString(File("名前.txt")));
                      Next(wizard);
                      // The 名前 path is refused with a box, so Next stays on the first page.
                      QCOMPARE(wizard.currentId(), wizard.pageIds().at(Disclaimers));
                      bottom->selectAll();
                      TypeText(bottom, QString::fromStdString(File("Grüße.txt")));
                      Next(wizard);
                      QCOMPARE(wizard.currentId(), wizard.pageIds().at(Attachments));
                      Find<QCheckBox>(wizard, "attachCheck")->click();
                      Click(wizard, "addButton");
                      Click(wizard, "addButton");
                      // The first add chose 名前.png and was refused with the second box. Only the
                      // PDF became a row.
                      QCOMPARE(Rows(*Find<QTreeWidget>(wizard, "attachmentList")),
                               QStringList{QString::fromStdString(File("Übersicht €.pdf"))});
                      Finish(wizard);
                  });
        QCOMPARE(m_ui->boxes.size(), std::size_t(2));
        for (const BoxCall& box : m_ui->boxes)
        {
            QVERIFY2(box.text.contains(QStringLiteral("名前")), qPrintable(box.text));
            QVERIFY2(box.text.contains(QStringLiteral("Codepage 1252")), qPrintable(box.text));
        }
        QCOMPARE(job->GetTextTemplate(), Utf8ToAnsi(File("Grüße.txt")));
        // Grüße.txt takes 9 bytes in code page 1252, one per character: "Gr", ü, ß, then "e.txt".
        QCOMPARE(job->GetTextTemplate().substr(job->GetTextTemplate().size() - 9), std::string("Gr\xFC\xDF"
                                                                                               "e.txt"));
        QCOMPARE(Strings(job->GetAttachments()),
                 std::vector<std::string>{Utf8ToAnsi(File("Übersicht €.pdf"))});
    }

    // Attachments page.

    void AttachmentRowsAreSortedAndAddedOnce()
    {
        // The stored list holds c.pdf and b.pdf. Adding A.pdf and b.pdf should give three rows,
        // because b.pdf is not added twice and is selected instead.
        m_folder->WriteFile("b.pdf", "b");
        m_folder->WriteFile("A.pdf", "a");
        CRefCountPtr<CJob> job = NewRule();
        job->SetAttachments(CStrVector<0>(std::vector<std::string>{File("c.pdf"), File("b.pdf")}));
        m_ui->AnswerFile(QString::fromStdString(File("A.pdf")));
        m_ui->AnswerFile(QString::fromStdString(File("b.pdf")));
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Attachments);
                      auto* list = Find<QTreeWidget>(wizard, "attachmentList");
                      // Add stays disabled until attaching is ticked.
                      QVERIFY(!Find<QAbstractButton>(wizard, "addButton")->isEnabled());
                      Find<QCheckBox>(wizard, "attachCheck")->click();
                      Click(wizard, "addButton");
                      Click(wizard, "addButton");
                      QCOMPARE(Rows(*list).size(), 3);
                      QCOMPARE(list->selectedItems().size(), 1);
                      QCOMPARE(list->selectedItems().at(0)->text(0), QString::fromStdString(File("b.pdf")));
                      // Unticked, the rows stay and are stored.
                      Find<QCheckBox>(wizard, "attachCheck")->click();
                      Finish(wizard);
                  });
        // Attachments are browsed with the all-files filter only.
        QCOMPARE(m_ui->fileRequests.at(0).filter, QStringLiteral("All files (*)"));
        // The tick was cleared again, so the attach flag is 0, yet all three sorted rows are
        // stored.
        QCOMPARE(job->GetAttachFile(), 0);
        QCOMPARE(Strings(job->GetAttachments()),
                 (std::vector<std::string>{File("A.pdf"), File("b.pdf"), File("c.pdf")}));
    }

    // The edit button follows the path: a path of blanks leaves it disabled, and any other text
    // enables it.
    void DynamicPathsAreStoredAsTyped()
    {
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Attachments);
                      auto* edit = Find<QAbstractButton>(wizard, "dynamicTextEditButton");
                      QVERIFY(!Find<QLineEdit>(wizard, "dynamicTextEdit")->isEnabled());
                      Find<QCheckBox>(wizard, "useDynamicCheck")->click();
                      Find<QLineEdit>(wizard, "dynamicTextEdit")->setText("   ");
                      QVERIFY(!edit->isEnabled());
                      Find<QLineEdit>(wizard, "dynamicTextEdit")->setText(" /srv/dyn.txt ");
                      QVERIFY(edit->isEnabled());
                      Find<QLineEdit>(wizard, "dynamicHtmlEdit")->setText("/srv/dyn.htm");
                      Find<QCheckBox>(wizard, "useDynamicCheck")->click();
                      Finish(wizard);
                  });
        // Clearing the tick keeps both paths, and the text path is stored with its blanks exactly
        // as typed.
        QCOMPARE(job->GetUseDynamicFiles(), 0);
        QCOMPARE(job->GetDynamicTextFile(), std::string(" /srv/dyn.txt "));
        QCOMPARE(job->GetDynamicHtmlFile(), std::string("/srv/dyn.htm"));
    }

    // Exceptions page.

    void PhrasesAreAddedAgainstTheCurrentRows()
    {
        CRefCountPtr<CJob> job = NewRule();
        // The empty stored phrase is not shown, so the list starts with two rows.
        job->SetSubjectPhrases(CStrVector<1>(std::vector<std::string>{"Abc", "", "Newsletter"}));
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Exceptions);
                      auto* list = Find<QTreeWidget>(wizard, "subjectList");
                      QCOMPARE(Rows(*list), (QStringList{"Abc", "Newsletter"}));
                      Find<QCheckBox>(wizard, "subjectCheck")->click();
                      Click(wizard, "subjectAdd");    // "abc": differs in case, added
                      Click(wizard, "subjectAdd");    // "Abc": listed, nothing
                      Click(wizard, "subjectAdd");    // leading blanks kept
                      Select(*list, 1);               // "Newsletter"
                      Click(wizard, "subjectRemove"); // removed in this visit ...
                      Click(wizard, "subjectAdd");    // ... can come back at once
                      QCOMPARE(Rows(*list), (QStringList{"Abc", "abc", "  Vertraulich", "Newsletter"}));
                      Finish(wizard);
                  },
                  {TypeAndConfirm("phraseEdit", "abc"), TypeAndConfirm("phraseEdit", "Abc"),
                   TypeAndConfirm("phraseEdit", "  Vertraulich"),
                   TypeAndConfirm("phraseEdit", "Newsletter")});
        // The stored list equals the rows after Finish, so the empty phrase is gone from the rule
        // too.
        QCOMPARE(job->GetExcludeBySubject(), 1);
        QCOMPARE(Strings(job->GetSubjectPhrases()),
                 (std::vector<std::string>{"Abc", "abc", "  Vertraulich", "Newsletter"}));
    }

    void MovedPhrasesKeepTheirOrderAndLength()
    {
        // 2000 characters, so the move must keep the phrase at full length.
        const std::string longPhrase(2000, 'x');
        CRefCountPtr<CJob> job = NewRule();
        job->SetBodyPhrases(CStrVector<1>(std::vector<std::string>{"erste", longPhrase}));
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Exceptions);
                      auto* list = Find<QTreeWidget>(wizard, "bodyList");
                      // With the last row selected, Down is disabled and Up moves the row to the
                      // top.
                      Select(*list, 1);
                      QVERIFY(!Find<QAbstractButton>(wizard, "bodyDown")->isEnabled());
                      Click(wizard, "bodyUp");
                      // Left by Back: the page takes the rows with it.
                      Back(wizard);
                      Finish(wizard);
                  });
        QCOMPARE(Strings(job->GetBodyPhrases()), (std::vector<std::string>{longPhrase, "erste"}));
    }

    // Tab order and focus.

    void TabFollowsWhatEachPageShows_data()
    {
        // One row per page index, from 0 to PageCount - 1, named with 1-based page numbers.
        QTest::addColumn<int>("step");
        for (int step = 0; step < CJobPropertySheet::PageCount; ++step)
            QTest::addRow("page %d", step + 1) << step;
    }
    void TabFollowsWhatEachPageShows()
    {
        QFETCH(int, step);
        CRefCountPtr<CJob> job = NewRule();
        CJobPropertySheet sheet(job.Get(), "Caption");
        QVERIFY(ShowAtStep(sheet, step));
        // Checks the tab order of the shown page only.
        const QString problems = TabOrderProblems(*sheet.currentPage());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // Every text of every page shows whole, in both languages (the test runs at 96 and at 144
    // dots per inch).
    void TextsFitEachPage_data()
    {
        // Each page is checked once in German and once in English, giving 2 * PageCount rows.
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("english");
        for (bool english : {false, true})
            for (int step = 0; step < CJobPropertySheet::PageCount; ++step)
                QTest::addRow("page %d, %s", step + 1, english ? "English" : "German") << step << english;
    }
    void TextsFitEachPage()
    {
        QFETCH(int, step);
        QFETCH(bool, english);
        QTranslator translator;
        if (english)
        {
            QVERIFY(translator.load(QStringLiteral(VYR_ENGLISH_TEXTS_PATH)));
            QCoreApplication::installTranslator(&translator);
        }
        m_ui->english = english;
        CRefCountPtr<CJob> job = NewRule();
        CJobPropertySheet sheet(job.Get(), "Caption");
        QVERIFY(ShowAtStep(sheet, step));
        // Where the screen is too small for the page, its contents scroll: they must show whole there.
        const QString problems = CutTexts(*sheet.currentPage()->findChild<QScrollArea*>()->widget());
        // Removed before the check, because QVERIFY2 returns on failure.
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void TabFollowsWhatEachInputDialogShows()
    {
        // All four input dialogs are shown one after another, and each is checked while it is
        // visible.
        CDlgAddExceptionKeyword phrase;
        CDlgAddTextMarker marker;
        CDlgAddPlaceholder replacement;
        CDlgAddExcludedDomains domains;
        for (QDialog* dialog : std::initializer_list<QDialog*>{&phrase, &marker, &replacement, &domains})
        {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QString problems = TabOrderProblems(*dialog);
            QVERIFY2(problems.isEmpty(), qPrintable(dialog->objectName() + QStringLiteral(": ") + problems));
        }
    }

    // The wizard opens in the rule's description with its text selected: what is typed first
    // names the rule and touches no template path.
    void FirstPageStartsInTheDescription()
    {
        CRefCountPtr<CJob> job = NewRule();
        job->SetName("Vertrieb");
        const std::string textTop = job->GetTextTemplateTop();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      // Focus is reliable only once the window is active.
                      QVERIFY(QTest::qWaitForWindowActive(&wizard));
                      auto* description = Find<QLineEdit>(wizard, "descriptionEdit");
                      QCOMPARE(QApplication::focusWidget(), description);
                      QCOMPARE(description->selectedText(), QStringLiteral("Vertrieb"));
                      // The focused description had its text selected, so typing replaces
                      // "Vertrieb" and leaves the template path untouched.
                      QTest::keyClicks(QApplication::focusWidget(), "Neue Regel");
                      Finish(wizard);
                  });
        QCOMPARE(job->GetName(), std::string("Neue Regel"));
        QCOMPARE(job->GetTextTemplateTop(), textTop);
    }

    // Input dialogs.

    void PhraseDialogOffersOkForMoreThanBlanks()
    {
        CDlgAddExceptionKeyword dialog;
        auto* edit = Find<QLineEdit>(dialog, "phraseEdit");
        auto* ok = Find<QAbstractButton>(dialog, "okButton");
        // OK needs at least one character that is not a blank.
        QVERIFY(!ok->isEnabled());
        edit->setText("  a  ");
        QVERIFY(ok->isEnabled());
        edit->setText("   ");
        QVERIFY(!ok->isEnabled());
        m_ui->DriveDialog(
            [](QDialog& shown)
            {
                auto* field = Find<QLineEdit>(shown, "phraseEdit");
                field->setText("  ab  ");
                // After setText the cursor is at the end of "  ab  ". Four backspaces remove the
                // two trailing blanks, then "b" and "a", leaving two blanks, so OK is disabled
                // again.
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClick(field, Qt::Key_Backspace);
                QVERIFY(!Find<QAbstractButton>(shown, "okButton")->isEnabled());
                QTest::keyClicks(field, "a  ");
                Click(shown, "okButton");
            });
        QCOMPARE(dialog.DoModal(), IDOK);
        // Typing "a  " after the two blanks gives "  a  ", which is stored with its blanks.
        QCOMPARE(dialog.GetPhrase(), std::string("  a  "));
    }

    void ReplacementDialogNeedsASearchText()
    {
        CDlgAddPlaceholder dialog;
        auto* ok = Find<QAbstractButton>(dialog, "okButton");
        // The search text alone decides OK. A replacement without it is not enough, while a single
        // blank as search is.
        QVERIFY(!ok->isEnabled());
        Find<QLineEdit>(dialog, "replacementEdit")->setText("x");
        QVERIFY(!ok->isEnabled());
        Find<QLineEdit>(dialog, "searchEdit")->setText(" ");
        QVERIFY(ok->isEnabled());
        m_ui->DriveDialog([](QDialog& shown) { Click(shown, "okButton"); });
        QCOMPARE(dialog.DoModal(), IDOK);
        // Both texts are kept exactly as typed, the blank search included.
        QCOMPARE(dialog.m_search, std::string(" "));
        QCOMPARE(dialog.m_replacement, std::string("x"));
    }

    void DomainDialogNormalisesTheDomains_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<std::string>>("domains");
        // Traced for " A.DE ;; @B.de ;Ü.de": split at semicolons, blanks trimmed, empty parts
        // skipped, lower-cased, and "@" prefixed once. Ü is stored as its code-page byte.
        QTest::newRow("mixed") << QStringLiteral(" A.DE ;; @B.de ;Ü.de")
                               << std::vector<std::string>{"@a.de", "@b.de", "@\xFC.de"};
        // Only separators and blanks give an empty list.
        QTest::newRow("only separators") << QStringLiteral(" ; ;  ;") << std::vector<std::string>{};
        // Line breaks, CR LF included, separate domains just as semicolons do, and an empty line
        // adds nothing.
        QTest::newRow("one a line") << QStringLiteral(
                                           "partner.example\nNeu.example \r\n\n@drei.example;vier.example")
                                    << std::vector<std::string>{"@partner.example", "@neu.example",
                                                                "@drei.example", "@vier.example"};
    }
    void DomainDialogNormalisesTheDomains()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<std::string>, domains);
        CDlgAddExcludedDomains dialog;
        m_ui->DriveDialog(
            [&](QDialog& shown)
            {
                Find<QPlainTextEdit>(shown, "domainsEdit")->setPlainText(text);
                Click(shown, "okButton");
            });
        QCOMPARE(dialog.DoModal(), IDOK);
        QCOMPARE(Strings(dialog.GetDomains()), domains);
    }

    // Enter in the text confirms the dialog as its default button; Ctrl+Enter makes a new line.
    void DomainDialogTakesEnterForOk()
    {
        CDlgAddExcludedDomains dialog;
        m_ui->DriveDialog(
            [&](QDialog& shown)
            {
                auto* edit = Find<QPlainTextEdit>(shown, "domainsEdit");
                QTest::keyClicks(edit, "partner.example");
                // Ctrl+Return inserts a line break in the text, and the dialog stays open.
                QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
                QTest::keyClicks(edit, "neu.example");
                QVERIFY(shown.isVisible());
                // Plain Return triggers the default OK button and closes the dialog.
                QTest::keyClick(edit, Qt::Key_Return);
                QVERIFY(!shown.isVisible());
            });
        QCOMPARE(dialog.DoModal(), IDOK);
        QCOMPARE(Strings(dialog.GetDomains()),
                 (std::vector<std::string>{"@partner.example", "@neu.example"}));
    }

    // Validity page.

    void ValidityStartsTodayForANewRule_data()
    {
        // Two zones on either side of UTC, so "today" is taken from local time in both.
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("New York") << QByteArray("America/New_York");
    }
    void ValidityStartsTodayForANewRule()
    {
        QFETCH(QByteArray, zone);
        ScopedTimeZone timeZone(zone.constData());
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, ValidDate);
                      auto* picker = Find<QDateEdit>(wizard, "validUntilPicker");
                      // A new rule starts at today's local date, with the picker disabled while
                      // validity is not ticked.
                      QCOMPARE(picker->date(), QDate::currentDate());
                      QVERIFY(!picker->isEnabled());
                      Finish(wizard);
                  });
        QCOMPARE(job->GetUseValidity(), 0);
        // Even though validity is not used, the shown date is stored.
        QCOMPARE(QDateTime::fromSecsSinceEpoch(job->GetValidUntil(), Qt::LocalTime).date(),
                 QDate::currentDate());
    }

    void StoredValidityDates_data()
    {
        QTest::addColumn<LONGLONG>("stored");
        // One time beyond 2038 and one late in the evening of 31.12.2039. Both must come back as
        // the same seconds after Finish.
        QTest::newRow("2045 is kept") << LocalSeconds(2045, 6, 30, 12);
        QTest::newRow("31.12.2039") << LocalSeconds(2039, 12, 31, 23, 30);
    }
    void StoredValidityDates()
    {
        QFETCH(LONGLONG, stored);
        ScopedTimeZone timeZone("Europe/Berlin");
        CRefCountPtr<CJob> job = NewRule();
        job->SetUseValidity(1);
        job->SetValidUntil(stored);
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, ValidDate);
                      QCOMPARE(Find<QDateEdit>(wizard, "validUntilPicker")->date(),
                               QDateTime::fromSecsSinceEpoch(stored, Qt::LocalTime).date());
                      Finish(wizard);
                  });
        QCOMPARE(job->GetValidUntil(), stored);
    }

    // The locale's short date with all four digits of the year; the calendar drops down with
    // its right edge under the picker's.
    void ValidityDateShowsTheFullYearAndDropsDownRightAligned_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("31.12.2026");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QStringLiteral("12/31/2026");
    }
    void ValidityDateShowsTheFullYearAndDropsDownRightAligned()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // The default locale is captured before the change and restored after the run.
        const QLocale previous;
        QLocale::setDefault(locale);
        CRefCountPtr<CJob> job = NewRule();
        job->SetUseValidity(1);
        job->SetValidUntil(LocalSeconds(2026, 12, 31, 12));
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, ValidDate);
                      auto* picker = Find<QDateEdit>(wizard, "validUntilPicker");
                      QCOMPARE(picker->text(), shown);
                      // The click lands 4 pixels inside the picker's right edge, half-way down, to
                      // drop the calendar down.
                      QTest::mouseClick(picker, Qt::LeftButton, {},
                                        QPoint(picker->width() - 4, picker->height() / 2));
                      QWidget* calendar = picker->calendarWidget()->window();
                      QTRY_VERIFY(calendar->isVisible());
                      QVERIFY(calendar->width() > picker->width());
                      // QRect::right() is left + width - 1, so it is compared with the picker's
                      // own last pixel column, width - 1, in global coordinates.
                      QCOMPARE(calendar->geometry().right(),
                               picker->mapToGlobal(QPoint(picker->width() - 1, 0)).x());
                      calendar->close();
                  });
        QLocale::setDefault(previous);
    }

    // The date typed whole, as the administrator writes it, after Space ticks the box and Tab
    // moves into the date; a day before its month is not cut to the month shown meanwhile.
    void TypedValidityDateIsTaken_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // The rows cover full and short parts, a leap day and both locale orders of day and month.
        QTest::newRow("German") << german << QStringLiteral("31.03.2027") << QDate(2027, 3, 31);
        QTest::newRow("German, short parts") << german << QStringLiteral("1.4.2027") << QDate(2027, 4, 1);
        QTest::newRow("German, leap day") << german << QStringLiteral("29.02.2028") << QDate(2028, 2, 29);
        QTest::newRow("English") << english << QStringLiteral("3/31/2027") << QDate(2027, 3, 31);
        QTest::newRow("English, leading zeros")
            << english << QStringLiteral("02/29/2028") << QDate(2028, 2, 29);
    }
    void TypedValidityDateIsTaken()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        const QLocale previous;
        QLocale::setDefault(locale);
        CRefCountPtr<CJob> job = NewRule();
        // December is shown while typing starts, so a day such as 31 must survive until its month
        // is typed.
        job->SetValidUntil(LocalSeconds(2026, 12, 15, 12));
        RunWizard(*job,
                  [&](CJobPropertySheet& wizard)
                  {
                      QVERIFY(QTest::qWaitForWindowActive(&wizard));
                      GoTo(wizard, ValidDate);
                      auto* check = Find<QCheckBox>(wizard, "useValidityCheck");
                      check->setFocus();
                      // Space ticks the box, which enables the picker. Only then can Tab move the
                      // focus into it.
                      QTest::keyClick(check, Qt::Key_Space);
                      QTest::keyClick(check, Qt::Key_Tab);
                      auto* picker = Find<QDateEdit>(wizard, "validUntilPicker");
                      QVERIFY(picker->hasFocus());
                      // Typed into whatever has the focus, which is the picker or its inner edit.
                      QTest::keyClicks(QApplication::focusWidget(), typed);
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                      QCOMPARE(picker->date(), date);
                      Finish(wizard);
                  });
        QLocale::setDefault(previous);
        QCOMPARE(job->GetUseValidity(), 1);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(job->GetValidUntil(), Qt::LocalTime).date(), date);
    }

    void PickedDateKeepsTheTimeOfDayAndSurvivesTheSwitch()
    {
        ScopedTimeZone timeZone("Europe/Berlin");
        CRefCountPtr<CJob> job = NewRule();
        job->SetUseValidity(1);
        // 17:45 in March is standard time in Berlin, while the new date in July is summer time.
        job->SetValidUntil(LocalSeconds(2030, 3, 1, 17, 45));
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, ValidDate);
                      Find<QDateEdit>(wizard, "validUntilPicker")->setDate(QDate(2030, 7, 15));
                      Find<QCheckBox>(wizard, "useValidityCheck")->click();
                      QVERIFY(!Find<QDateEdit>(wizard, "validUntilPicker")->isEnabled());
                      Finish(wizard);
                  });
        QCOMPARE(job->GetUseValidity(), 0);
        // The date changes but the local 17:45 stays, so the seconds reflect the summer offset.
        // Unticking keeps the picked date.
        QCOMPARE(job->GetValidUntil(), LocalSeconds(2030, 7, 15, 17, 45));
    }

    void StartTimeOfTheValidityPage()
    {
        ScopedTimeZone timeZone("America/New_York");
        // A stored time of 0, or of 864000 (ten days after the epoch), gives back the second
        // argument. The first of January 2041 is returned as stored.
        QCOMPARE(CPropPageValidDate::StartTime(0, 1000000), LONGLONG(1000000));
        QCOMPARE(CPropPageValidDate::StartTime(86400 * 10, 1000000), LONGLONG(1000000));
        const LONGLONG later = LocalSeconds(2041, 1, 1);
        QCOMPARE(CPropPageValidDate::StartTime(later, 1000000), later);
    }

    // Positioning page.

    void PlaceholderModeDisablesTheListsAndKeepsTheirRows()
    {
        CRefCountPtr<CJob> job = NewRule();
        // The default markers are read before the run, to show that they survive unchanged.
        const auto markers = job->GetTextMarkers();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Positioning);
                      // Placeholder mode disables both marker lists and their buttons.
                      Find<QRadioButton>(wizard, "atPlaceholderRadio")->click();
                      for (const char* name :
                           {"textList", "textAdd", "textRemove", "textUp", "textDown", "htmlList", "htmlAdd"})
                          QVERIFY2(!Find<QWidget>(wizard, name)->isEnabled(), name);
                      Finish(wizard);
                  });
        // The mode is stored, and the marker rows are kept as they were.
        QCOMPARE(job->GetInsertAtText(), 0);
        QCOMPARE(Strings(job->GetTextMarkers()), Strings(markers));
    }

    void MarkersAddedWithoutCaseAndReset()
    {
        CRefCountPtr<CJob> job = NewRule();
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Positioning);
                      auto* list = Find<QTreeWidget>(wizard, "textList");
                      QVERIFY(!Find<QAbstractButton>(wizard, "textUp")->isEnabled());
                      // Neither " von: " nor "VON:" is added, because "Von:" is already listed, so
                      // the list stays at four rows. "Gesendet:" then makes five.
                      Click(wizard, "textAdd"); // " von: " while "Von:" is listed
                      Next(wizard);
                      Back(wizard);
                      Click(wizard, "textAdd"); // also after Back and Next
                      QCOMPARE(Rows(*list).size(), 4);
                      Click(wizard, "textAdd");
                      QCOMPARE(Rows(*list).size(), 5);
                      // Down is disabled after the last add, since the new last row is the
                      // selected one.
                      QVERIFY(!Find<QAbstractButton>(wizard, "textDown")->isEnabled());
                      // Reset brings back the default markers that the stored list below is
                      // compared with.
                      Click(wizard, "textReset");
                      Finish(wizard);
                  },
                  {TypeAndConfirm("phraseEdit", " von: "), TypeAndConfirm("phraseEdit", "VON:"),
                   TypeAndConfirm("phraseEdit", "Gesendet:")});
        QCOMPARE(Strings(job->GetTextMarkers()),
                 (std::vector<std::string>{"-----Urspr\xFCngliche Nachricht-----",
                                           "-----Original Message-----", std::string(32, '_'), "Von:"}));
    }

    void RemovingTheOnlyMarkerDisablesItsButtons()
    {
        CRefCountPtr<CJob> job = NewRule();
        job->SetHtmlMarkers(CStrVector<0>(std::vector<std::string>{"<BLOCKQUOTE"}));
        RunWizard(*job,
                  [](CJobPropertySheet& wizard)
                  {
                      GoTo(wizard, Positioning);
                      // Removing the only marker leaves nothing selected, so Remove, Up and Down
                      // all turn disabled.
                      Click(wizard, "htmlRemove");
                      for (const char* name : {"htmlRemove", "htmlUp", "htmlDown"})
                          QVERIFY2(!Find<QWidget>(wizard, name)->isEnabled(), name);
                      Finish(wizard);
                  });
        QVERIFY(job->GetHtmlMarkers().empty());
    }

    // Replacements page.

    void ReplacementRowsAgainstTheTables()
    {
        CRefCountPtr<CJob> job = NewRule();
        CReplacements text = job->GetTextReplacements();
        text["x"] = ""; // no flag: dropped
        job->SetTextReplacements(text);
        // Answers the first input dialog with "ö" as search text, built from its Latin-1 byte, and
        // an empty replacement.
        const auto addEmptyReplacement = [](QDialog& dialog)
        {
            Find<QLineEdit>(dialog, "searchEdit")->setText(QString::fromLatin1("\xF6"));
            Find<QLineEdit>(dialog, "replacementEdit")->setText("");
            Click(dialog, "okButton");
        };
        RunWizard(
            *job,
            [](CJobPropertySheet& wizard)
            {
                GoTo(wizard, Options);
                auto* list = Find<CVYRListCtrlEx>(wizard, "textReplacements");
                auto* html = Find<CVYRListCtrlEx>(wizard, "htmlReplacements");
                // The defaults give seven rows in each table. The text rows start unchecked, the
                // HTML rows checked.
                QCOMPARE(list->RowCount(), 7);
                for (int row = 0; row < 7; ++row)
                {
                    QCOMPARE(list->Row(row)->checkState(0), Qt::Unchecked);
                    QCOMPARE(html->Row(row)->checkState(0), Qt::Checked);
                }
                // "ö" is already listed, so its row is replaced and checked instead of a new row
                // being added.
                Click(wizard, "textReplacementAdd"); // "ö" again: replaces its row, checked
                QCOMPARE(list->RowCount(), 7);
                Click(wizard, "textReplacementAdd"); // "a"
                Click(wizard, "textReplacementAdd"); // "A" beside "a": search texts compare with case
                QCOMPARE(list->RowCount(), 9);
                // This uncheck of HTML row 0 is what makes ß inactive in the checks below.
                html->Row(0)->setCheckState(0, Qt::Unchecked);
                Finish(wizard);
            },
            {addEmptyReplacement, TypeAndConfirm("searchEdit", "a"), TypeAndConfirm("searchEdit", "A")});
        std::string replacement;
        bool active = false;
        // Get reports whether the search text is present and fills in the replacement and its
        // active flag.
        QVERIFY(job->GetTextReplacements().Get("\xF6", replacement, active));
        QCOMPARE(replacement, std::string());
        QVERIFY(active);
        QVERIFY(job->GetTextReplacements().Get("A", replacement, active));
        QVERIFY(job->GetTextReplacements().Get("a", replacement, active));
        // Ö, the upper-case form of ö, keeps its own row, still inactive.
        QVERIFY(job->GetTextReplacements().Get("\xD6", replacement, active));
        QVERIFY(!active);
        QVERIFY(job->GetTextReplacements().find("x") == job->GetTextReplacements().end());
        QVERIFY(job->GetHtmlReplacements().Get("\xDF", replacement, active));
        QVERIFY(!active);
    }

    void FinishWritesEveryPage()
    {
        CRefCountPtr<CJob> original = NewRule();
        original->SetName("Alle");
        original->SetExcludeByBody(1);
        original->SetBodyPhrases(CStrVector<1>(std::vector<std::string>{"intern"}));
        original->SetTextUmlauts(1);
        original->SetValidUntil(LocalSeconds(2030, 5, 1, 8));
        CRefCountPtr<CJob> target = NewRule();
        CJobPropertySheet sheet(original.Get(), "Caption");
        // SaveToJob copies every page's initial contents into another rule without showing the
        // wizard. Equal bytes then show that no field is lost.
        sheet.SaveToJob(*target);
        QCOMPARE(RuleBytes(target), RuleBytes(original));
    }
};

QTEST_MAIN(PagesTest)
#include "PagesTest.moc"
