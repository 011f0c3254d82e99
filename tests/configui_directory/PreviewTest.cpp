// The extended options page and the disclaimer preview: the logged-on administrator found in the
// directory, templates of every encoding joined and filled, the files it leaves behind.

#include "DirectoryUiFixture.h"
#include "configui/JobPropertySheet.h"
#include "configui/PreviewFiles.h"
#include "configui/PropPageExtendedOptions.h"
#include "configui/VYRMFCException.h"
#include "platform/adsi/ADSystemInfo.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/SystemMessage.h"
#include "tests/directory/SlapdServer.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace
{
// Index of the extended options page in the sheet's pageIds. RunPreview and
// WriterJoinsWhatItCanRead both open it through this index.
constexpr int ExtendedOptionsStep = 8;

std::string Utf16WithMark(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text)
    {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The viewer's file as text; it must begin with the UTF-8 mark.
QString ViewerText(const std::string& path)
{
    // Returns marker strings instead of failing, so a QCOMPARE shows which of the two problems
    // occurred.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("<no mark>");
    // mid(3) drops the three mark bytes before decoding.
    return QString::fromUtf8(bytes.mid(3));
}
} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a fresh fixture on the LDIF forest and a job bound to the folder's module.
    // The shell handler records requests instead of starting programs and returns success. The old
    // handler is kept for cleanup.
    void init()
    {
        m_fixture = std::make_unique<CDirectoryUiFixture>();
        m_fixture->UseForest();
        m_job = new CJob(m_fixture->folder.Module());
        m_opened.clear();
        m_previous = SetShellExecuteHandler(
            [this](const ShellExecuteRequest& request)
            {
                m_opened.push_back(request);
                return SHELL_EXECUTE_SUCCESS;
            });
        std::filesystem::create_directories(m_fixture->folder.Path() / "Templates");
    }
    // Restores the handler and removes preview files first. Problems are read while the fixture
    // still exists, and the job is released before the fixture that provides its module. The check
    // comes last because a failing QVERIFY2 returns at once and would skip the teardown.
    void cleanup()
    {
        SetShellExecuteHandler(m_previous);
        CPreviewFiles::Instance().RemoveAll();
        const QString problems = m_fixture->ui.Problems();
        m_job = nullptr;
        m_fixture.reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // A new job starts with all five switches on. Only inlineImages is clicked off, so the saved
    // job shows that one change and keeps the others.
    void NewRuleHasAllSwitchesAndFinishStoresAChange()
    {
        CJobPropertySheet sheet(m_job.Get(), "Test");
        sheet.setStartId(sheet.pageIds().at(ExtendedOptionsStep));
        sheet.show();
        const char* names[] = {"textLineBreak", "htmlLineBreak", "suppressEmptyLines", "inlineImages",
                               "htmlBreaksInValues"};
        for (const char* name : names)
            QVERIFY(sheet.currentPage()->findChild<QCheckBox*>(QString::fromLatin1(name))->isChecked());
        sheet.currentPage()->findChild<QCheckBox*>(QStringLiteral("inlineImages"))->click();
        sheet.button(QWizard::FinishButton)->click();
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        CRefCountPtr<CJob> saved(new CJob(m_fixture->folder.Module()));
        sheet.SaveToJob(*saved);
        QVERIFY(!saved->GetExtendedOptions().GetInlineImages());
        QVERIFY(saved->GetExtendedOptions().GetHtmlBreaksInValues());
    }

    // The administrator (his name holds parentheses) is found by his login name; templates in
    // UTF-16 and UTF-8 reach the viewer whole, the SpellE tag is repaired, attachments are none.
    void PreviewShowsFilledTemplatesOfEveryEncoding()
    {
        // The top text template is UTF-8 with a mark, the bottom one UTF-16 with a mark, and the
        // HTML ones carry no mark.
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate_top.txt", "\xEF\xBB\xBFOben \xC3\xBC");
        m_fixture->folder.WriteFile(
            "Templates/VYRDisclaimerTemplate.txt",
            Utf16WithMark(u"Gru\u00DF %%VORNAME%% %%NACHNAME%%, %%ATTACHMENT_ANZAHL%%"));
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate_top.html", "<p>oben</p>");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.html",
                                    "<p>%%<span class=SpellE>VORNAME%%</span> [%%ATTACHMENT_LISTE%%]</p>");
        // A link planted at the name an older version used is left alone.
        const auto planted = m_fixture->folder.Path() / "Templates/VYRTmpPreviewDisclaimer.txt";
        m_fixture->folder.WriteFile("victim", "keep");
        // The link points at a file whose content is checked at the end; the preview must write
        // elsewhere and leave it untouched.
        std::filesystem::create_symlink(m_fixture->folder.Path() / "victim", planted);

        RunPreview();

        // Exactly two requests are expected, text first, then HTML.
        QCOMPARE(m_opened.size(), 2u);
        for (const ShellExecuteRequest& request : m_opened)
        {
            QCOMPARE(request.verb, std::string("open"));
            QCOMPARE(request.show, SW_SHOWDEFAULT);
            const std::filesystem::path path(request.file);
            QCOMPARE(path.parent_path(), m_fixture->folder.Path() / "Templates");
            // Each preview file gets a fresh name with this prefix in the Templates folder. lstat
            // shows it is a regular file, not a link, readable and writable only by its owner.
            QVERIFY(path.filename().string().starts_with("VYRTmpPreviewDisclaimer-"));
            struct stat status
            {
            };
            QCOMPARE(lstat(request.file.c_str(), &status), 0);
            QVERIFY(S_ISREG(status.st_mode));
            QCOMPARE(status.st_mode & 0777, 0600u);
        }
        QVERIFY(m_opened[0].file.ends_with(".txt"));
        // Text parts are joined with CRLF around the "..." line. The placeholders take the given
        // name and surname of the entry found by the process login, and the attachment count is 0.
        QCOMPARE(ViewerText(m_opened[0].file),
                 QStringLiteral("Oben \u00FC\r\n\r\n...\r\n\r\nGru\u00DF Adam Admin, 0\r\n"));
        QVERIFY(m_opened[1].file.ends_with(".html"));
        QCOMPARE(ViewerText(m_opened[1].file),
                 QStringLiteral("<p>oben</p><br><br>...<br><br><p><span  class=SpellE>Adam</span> []</p>"));
        QCOMPARE(m_fixture->folder.ReadFile("victim"), std::string("keep"));
        // All four templates exist and the user was found, so no box appears.
        QVERIFY(m_fixture->ui.boxes.empty());
    }

    void EveryPreviewReplacesTheFilesOfTheOneBeforeAndTheCallRemovesAll()
    {
        // Only bottom templates exist, so each of the two previews raises one box about the
        // missing tops; one answer is queued per box.
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.txt", "unten");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.html", "unten");
        m_fixture->ui.AnswerBox(); // the missing top templates
        m_fixture->ui.AnswerBox();
        // The scope spans both previews. The second preview deletes the files of the first, and
        // ending the scope deletes the rest.
        std::unique_ptr<CPreviewFiles::CCallScope> call = std::make_unique<CPreviewFiles::CCallScope>();
        RunPreview();
        RunPreview();
        QCOMPARE(m_opened.size(), 4u);
        // Each preview writes under a new name rather than reusing the earlier one.
        QVERIFY(m_opened[0].file != m_opened[2].file);
        QVERIFY(!std::filesystem::exists(m_opened[0].file));
        QVERIFY(std::filesystem::exists(m_opened[2].file));
        call.reset();
        QVERIFY(!std::filesystem::exists(m_opened[2].file));
        QVERIFY(!std::filesystem::exists(m_opened[3].file));
        // One box names both missing top templates, each on its own line.
        QCOMPARE(m_fixture->ui.boxes.at(0).text,
                 QStringLiteral("Vorlage nicht gefunden:\n%1\n%2\n")
                     .arg(QString::fromStdString(m_job->GetTextTemplateTop()),
                          QString::fromStdString(m_job->GetHtmlTemplateTop())));
    }

    // Without a program to open them, both previews fail alike: one box says so, in the
    // interface's language, and names both files.
    void PreviewsThatNoProgramOpensAreReportedOnce()
    {
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate_top.txt", "oben");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.txt", "unten");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate_top.html", "oben");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.html", "unten");
        // This handler replaces the one from init for this test only; cleanup still restores
        // m_previous.
        SetShellExecuteHandler(
            [this](const ShellExecuteRequest& request)
            {
                m_opened.push_back(request);
                return SE_ERR_NOASSOC;
            });
        // One answer suffices because both failed opens are gathered into a single box.
        m_fixture->ui.AnswerBox();
        RunPreview();
        QCOMPARE(m_opened.size(), 2u);
        QCOMPARE(m_fixture->ui.boxes.size(), 1u);
        QCOMPARE(
            m_fixture->ui.boxes[0].text,
            QStringLiteral(
                "Es ist kein Programm eingerichtet, das Folgendes anzeigt:\n%1\n%2\n\n"
                "Bitte installieren Sie das Paket xdg-utils und einen Texteditor sowie einen Webbrowser.")
                .arg(QString::fromStdString(m_opened[0].file), QString::fromStdString(m_opened[1].file)));
        // MB_ICONHAND marks the box as an error.
        QCOMPARE(m_fixture->ui.boxes[0].style & MB_ICONHAND, UINT(MB_ICONHAND));
    }

    // A preview file that cannot be written carries the Win32 code of the cause.
    void UnwritablePreviewFileReportsItsWin32Code_data()
    {
        // A folder at the path gives ERROR_ACCESS_DENIED. A link to a victim file that this test
        // never creates dangles and gives ERROR_PATH_NOT_FOUND.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("code");
        QTest::newRow("a folder") << "folder" << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("a link") << "link" << uint(ERROR_PATH_NOT_FOUND);
    }
    void UnwritablePreviewFileReportsItsWin32Code()
    {
        QFETCH(QString, kind);
        QFETCH(uint, code);
        const std::filesystem::path path = m_fixture->folder.Path() / "Templates/preview.txt";
        if (kind == "folder")
            std::filesystem::create_directory(path);
        else
            std::filesystem::create_symlink(m_fixture->folder.Path() / "victim", path);
        try
        {
            WritePreviewText(path.string(), u"text");
            // Reached only if no exception was thrown.
            QFAIL("written");
        }
        catch (const CVYRMFCOLEException& error)
        {
            QCOMPARE(uint(error.GetErrorCode()), code);
        }
    }

    // Rows: the shared slapd with no DN set, where the login lookup finds no account; port 1 on
    // the loopback with a DN set, where the lookup fails; and port 1 without a DN. Each row names
    // how its one box must begin.
    void DirectoryAnswersReachTheAdministrator_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("userDn");
        QTest::addColumn<QString>("box");
        QTest::newRow("no account for the login") << "slapd"
                                                  << ""
                                                  << "Benutzerdaten konnten";
        QTest::newRow("lookup fails") << "ldap://127.0.0.1:1"
                                      << "CN=x"
                                      << "Error while quering AD container";
        QTest::newRow("directory unreachable") << "ldap://127.0.0.1:1"
                                               << ""
                                               << "Das ActiveDirectory ist nicht";
    }
    void DirectoryAnswersReachTheAdministrator()
    {
        QFETCH(QString, url);
        QFETCH(QString, userDn);
        QFETCH(QString, box);
        // The word "slapd" stands for the shared server's URL.
        m_fixture->UseUrl(url == "slapd" ? CSlapdServer::Shared().Url() : url.toStdString());
        if (!userDn.isEmpty())
            m_fixture->SetUserDn(userDn.toStdString());
        m_fixture->ui.AnswerBox();
        RunPreview();
        // A failed lookup stops the preview before any file is opened.
        QVERIFY(m_opened.empty());
        QCOMPARE(m_fixture->ui.boxes.size(), 1u);
        QVERIFY2(m_fixture->ui.boxes[0].text.startsWith(box), qPrintable(m_fixture->ui.boxes[0].text));
        QCOMPARE(m_fixture->ui.boxes[0].style & MB_ICONHAND, UINT(MB_ICONHAND));
    }

    void ConfiguredUserIsLookedUpInSlapd()
    {
        m_fixture->UseUrl(CSlapdServer::Shared().Url());
        // The escaped comma is part of the cn, so the DN must be passed to the lookup as written.
        // The text template takes the given name, the HTML one the surname.
        m_fixture->SetUserDn("CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.txt", "%%VORNAME%%");
        m_fixture->folder.WriteFile("Templates/VYRDisclaimerTemplate.html", "%%NACHNAME%%");
        // The single answer is for the box about the missing top templates.
        m_fixture->ui.AnswerBox();
        RunPreview();
        QCOMPARE(m_opened.size(), 2u);
        // A missing top template joins as empty, so the output begins with the separator.
        QCOMPARE(ViewerText(m_opened[0].file), QStringLiteral("\r\n\r\n...\r\n\r\nMax\r\n"));
        QCOMPARE(ViewerText(m_opened[1].file), QStringLiteral("<br><br>...<br><br>Muster"));
    }

    void LoginNamesLoseDomainAndRealm_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("plain") << "admin";
        QTest::newRow("domain prefix") << "FIRMA\\admin";
        QTest::newRow("realm suffix") << "admin@FIRMA.LOCAL";
    }
    void LoginNamesLoseDomainAndRealm()
    {
        QFETCH(QString, login);
        // A domain prefix before a backslash and a realm after an @ are both stripped; a plain
        // name passes unchanged.
        QCOMPARE(AccountNameOfLogin(login.toStdString()), std::string("admin"));
    }

    // The writer on its own: files that are missing, a bottom template without a folder.
    void WriterJoinsWhatItCanRead()
    {
        // The page is fetched with PageAt, without showing the sheet, so WritePreviewFile can be
        // called on its own.
        CJobPropertySheet sheet(m_job.Get(), "Test");
        auto* page = static_cast<CPropPageExtendedOptions*>(sheet.PageAt(ExtendedOptionsStep));
        const std::string folder = (m_fixture->folder.Path() / "Templates/").string();
        // With neither template readable, nothing is written and the returned path is empty.
        QVERIFY(page->WritePreviewFile(folder + "a", folder + "b", folder + "c", false).empty());

        m_fixture->folder.WriteFile("Templates/b.html", "unten");
        // With true the parts are joined as HTML. The unreadable top is joined as empty, so the
        // result starts with the separator.
        const std::string path = page->WritePreviewFile(folder + "a", folder + "b.html", "", true);
        QCOMPARE(ViewerText(path), QStringLiteral("<br><br>...<br><br>unten"));

        // No folder named: a private one, never the current folder of the process.
        const std::string alone = page->WritePreviewFile(folder + "b.html", "", "", true);
        QVERIFY(!alone.empty());
        QVERIFY(std::filesystem::path(alone).parent_path() != std::filesystem::current_path());
        struct stat status
        {
        };
        // stat, not lstat, on the created folder: it must be accessible by its owner only.
        QCOMPARE(stat(std::filesystem::path(alone).parent_path().c_str(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0700u);
    }

private:
    // The sheet lives only for this call, opens at the extended options page, and OnPreview is
    // called directly instead of clicking the button.
    void RunPreview()
    {
        CJobPropertySheet sheet(m_job.Get(), "Test");
        sheet.setStartId(sheet.pageIds().at(ExtendedOptionsStep));
        sheet.show();
        static_cast<CPropPageExtendedOptions*>(sheet.currentPage())->OnPreview();
    }

    std::unique_ptr<CDirectoryUiFixture> m_fixture;
    CRefCountPtr<CJob> m_job;
    // The requests the shell handler saw, in order; cleared in init.
    std::vector<ShellExecuteRequest> m_opened;
    // The handler that was active before init, restored in cleanup.
    ShellExecuteHandler m_previous;
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
