// The configuration entry: the service check, the rule list's results, exceptions leaving the
// call, the English texts, and the library as a host loads it.

#include "ConfigTestSupport.h"

#include "configui/InstallerDLLApp.h"
#include "configui/JobPropertySheet.h"
#include "configui/VYRMFCException.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace
{
constexpr UINT kTopmostStop = 0x40010;
const QString kCaption = QStringLiteral("VYRDisclaimer Devoz");

// Builds a throwaway button box only to read Qt's current Cancel text. That text depends on
// whichever Qt translators are installed at the moment of the call, so it is read inside the call
// and again after it.
QString CancelText()
{
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    return buttons.button(QDialogButtonBox::Cancel)->text();
}

// Looks the button up by object name. QVERIFY2 returns from this helper only; the failure is still
// recorded for the running test.
void ClickNamed(QDialog& dialog, const char* name)
{
    auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

class EntryTest : public QObject
{
    Q_OBJECT

private slots:
    // No service is installed in the folder, so the entry refuses at once with -1 and a single
    // stop box, without showing any dialog.
    void MissingServiceIsATopmostStopBox()
    {
        CConfigFolder folder;
        CFakeUiPlatform ui;
        ui.AnswerBox();
        // The host path lies inside the test folder, so files copied into the folder sit beside
        // the host.
        CInstallerDLLApp app(folder.Path().string() + "/host");
        QCOMPARE(app.ConfigureSink(), -1);
        QCOMPARE(ui.boxes.size(), std::size_t(1));
        QVERIFY(ui.boxes[0].text.startsWith(QStringLiteral("VYRDisclaimer Devoz kann nur auf Computern")));
        QCOMPARE(ui.boxes[0].caption, kCaption);
        QCOMPARE(ui.boxes[0].style, kTopmostStop);
        QVERIFY2(ui.Problems().isEmpty(), qPrintable(ui.Problems()));
    }

    // Both buttons of the rule list end the call with 0.
    void StoppedServiceOpensTheRuleList_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("OK") << QByteArray("okButton");
        QTest::newRow("Cancel") << QByteArray("cancelButton");
    }
    void StoppedServiceOpensTheRuleList()
    {
        QFETCH(QByteArray, button);
        CConfigFolder folder;
        // With the service installed, a notice box comes first and then the rule list. The single
        // box answer covers the notice.
        folder.InstallSmtpService();
        CFakeUiPlatform ui;
        ui.AnswerBox();
        ui.DriveDialog([&](QDialog& dialog) { ClickNamed(dialog, button.constData()); });
        CInstallerDLLApp app(folder.Path().string() + "/host");
        QCOMPARE(app.ConfigureSink(), 0);
        QCOMPARE(ui.boxes.size(), std::size_t(1));
        QVERIFY(ui.boxes[0].text.startsWith(QStringLiteral("Hinweis:\nDer Devoz verarbeitet")));
        QVERIFY2(ui.Problems().isEmpty(), qPrintable(ui.Problems()));
    }

    // One row throws the interface's own exception type and the other throws anything else. The
    // boxes differ only in text.
    void ExceptionsEndTheCallWithABox_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("shown");
        QTest::newRow("interface exception") << true << QStringLiteral("Vorschau fehlgeschlagen");
        QTest::newRow("any other") << false << QStringLiteral("Fatal error !");
    }
    void ExceptionsEndTheCallWithABox()
    {
        QFETCH(bool, own);
        QFETCH(QString, shown);
        CConfigFolder folder;
        folder.InstallSmtpService();
        CFakeUiPlatform ui;
        ui.AnswerBox();
        // Two answers are queued: the first for the notice box, the second for the box that
        // reports the exception.
        ui.AnswerBox();
        // The handler throws while the rule list is open, that is, inside ConfigureSink. The call
        // must catch the exception, show a box and return -1.
        ui.DriveDialog(
            [own](QDialog&)
            {
                if (own)
                    throw CVYRMFCTextException("Vorschau fehlgeschlagen", __FILE__, __LINE__);
                throw std::runtime_error("boom");
            });
        CInstallerDLLApp app(folder.Path().string() + "/host");
        QCOMPARE(app.ConfigureSink(), -1);
        QCOMPARE(ui.boxes.size(), std::size_t(2));
        // Box 0 is the notice, so box 1 is the one that reports the exception. The own exception
        // shows its message; any other shows the fixed text.
        QCOMPARE(ui.boxes[1].text, shown);
        QCOMPARE(ui.boxes[1].caption, kCaption);
        QCOMPARE(ui.boxes[1].style, kTopmostStop);
    }

    // Traced: an empty message shows empty, and 5000 'x' are cut to the first 4095.
    void ReportErrorShowsAtMost4095Characters_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("long") << QString(5000, QLatin1Char('x')) << QString(4095, QLatin1Char('x'));
    }
    void ReportErrorShowsAtMost4095Characters()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        CFakeUiPlatform ui;
        ui.AnswerBox();
        CVYRMFCTextException(message.toStdString(), "x", 1).ReportError(kTopmostStop, 0);
        QCOMPARE(ui.boxes.at(0).text, shown);
        QCOMPARE(ui.boxes.at(0).caption, kCaption);
        QCOMPARE(ui.boxes.at(0).style, kTopmostStop);
    }

    // English texts are used only when the user is English and the translation file lies beside
    // the host. Every other combination falls back to German.
    void EnglishTextsComeFromBesideTheHost_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("translationBesideHost");
        QTest::addColumn<QString>("start");
        QTest::newRow("English with texts")
            << true << true << QStringLiteral("VYRDisclaimer Devoz can only run");
        QTest::newRow("English without texts")
            << true << false << QStringLiteral("VYRDisclaimer Devoz kann nur");
        QTest::newRow("German with texts") << false << true << QStringLiteral("VYRDisclaimer Devoz kann nur");
    }
    void EnglishTextsComeFromBesideTheHost()
    {
        QFETCH(bool, english);
        QFETCH(bool, translationBesideHost);
        QFETCH(QString, start);
        CConfigFolder folder;
        if (translationBesideHost)
            std::filesystem::copy_file(VYR_ENGLISH_TEXTS_PATH, folder.Path() / "InstallerDllENU.qm");
        CFakeUiPlatform ui;
        ui.english = english;
        ui.AnswerBox();
        CInstallerDLLApp app(folder.Path().string() + "/host");
        // Traced: English with the file gives true, English without the file gives false, and
        // German with the file gives false.
        QCOMPARE(app.HasEnglishTexts(), english && translationBesideHost);
        // No service is installed, so the missing-service box appears, and its first words reveal
        // which language was chosen.
        QCOMPARE(app.ConfigureSink(), -1);
        // The missing service's box is the only one: missing texts are not reported.
        QCOMPARE(ui.boxes.size(), std::size_t(1));
        QVERIFY2(ui.boxes[0].text.startsWith(start), qPrintable(ui.boxes[0].text));
    }

    // Qt's own texts (standard buttons, the file dialog) follow the interface's language during
    // the call: German from Qt's German translation, the one beside the library first; Qt's
    // English once the call has ended.
    void QtTextsFollowTheInterfaceLanguage_data()
    {
        // The expected values show that a qtbase_de.qm beside the library takes the place of Qt's
        // own German translation. Its Cancel text is shown, and the file-name label it leaves
        // untranslated stays English.
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("besideLibrary");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("German") << false << false << "Abbrechen"
                                << "Datei&name:";
        QTest::newRow("German, translation beside the library")
            << false << true << "Abbrechen (neben der Bibliothek)"
            << "File &name:";
        QTest::newRow("English") << true << true << "Cancel"
                                 << "File &name:";
    }
    void QtTextsFollowTheInterfaceLanguage()
    {
        QFETCH(bool, english);
        QFETCH(bool, besideLibrary);
        QFETCH(QString, cancel);
        QFETCH(QString, fileName);
        CConfigFolder folder;
        folder.InstallSmtpService();
        if (besideLibrary)
            std::filesystem::copy_file(VYR_QT_TEXTS_BESIDE_LIBRARY, folder.Path() / "qtbase_de.qm");
        CFakeUiPlatform ui;
        ui.english = english;
        ui.AnswerBox();
        QString shownCancel;
        QString shownFileName;
        ui.DriveDialog(
            [&](QDialog& dialog)
            {
                shownCancel = CancelText();
                // A non-native file dialog creates Qt's own widgets, so the label named
                // fileNameLabel exists and its translated text can be read.
                QFileDialog files;
                files.setOption(QFileDialog::DontUseNativeDialog);
                shownFileName = files.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
                ClickNamed(dialog, "cancelButton");
            });
        CInstallerDLLApp app(folder.Path().string() + "/host");
        QCOMPARE(app.ConfigureSink(), 0);
        QCOMPARE(shownCancel, cancel);
        QCOMPARE(shownFileName, fileName);
        // Read after ConfigureSink has returned: Qt's English must be back, so no translator
        // installed for the call may outlive it.
        QCOMPARE(CancelText(), QStringLiteral("Cancel"));
    }

    // No translation file is in the folder, yet an English user must still get English wizard
    // buttons.
    void WizardButtonsAreEnglishForEnglishUsersWithoutTexts()
    {
        CConfigFolder folder;
        CFakeUiPlatform ui;
        ui.english = true;
        // The reference-counted pointer owns the new rule for the test's lifetime.
        CRefCountPtr<CJob> job(new CJob(folder.Module()));
        CJobPropertySheet sheet(job.Get(), "Caption");
        // OnInitDialog is called directly, so the button texts are set without showing the wizard.
        sheet.OnInitDialog();
        QCOMPARE(sheet.buttonText(QWizard::BackButton), QStringLiteral("< Back"));
        QCOMPARE(sheet.buttonText(QWizard::NextButton), QStringLiteral("Next >"));
        QCOMPARE(sheet.buttonText(QWizard::FinishButton), QStringLiteral("Finish"));
        QCOMPARE(sheet.buttonText(QWizard::CancelButton), QStringLiteral("Cancel"));
    }

    // nm -D --defined-only lists each defined dynamic symbol as "address type name". The third
    // space-separated field is the name, and the only one expected is VYRConfigureSink.
    void LibraryExportsOnlyTheEntry()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QStringLiteral(VYR_INSTALLER_LIBRARY)});
        QVERIFY(nm.waitForFinished());
        QStringList names;
        for (const QString& line :
             QString::fromLatin1(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            names << line.section(' ', 2);
        QCOMPARE(names, QStringList{QStringLiteral("VYRConfigureSink")});
    }

    // All display variables are removed, so Qt in the child process cannot reach a display.
    // Running the host as a separate process keeps the test runner alive whatever the library does
    // there.
    void HostWithoutDisplayGetsMinusOneAndSurvives()
    {
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(VYR_CONFIGURE_HOST), {QStringLiteral(VYR_INSTALLER_LIBRARY)});
        // Waits up to 30000 ms. The host must end on its own, with a normal exit, exit code 9 and
        // "no display" on stderr.
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 9);
        QVERIFY(host.readAllStandardError().contains("no display"));
    }
};

QTEST_MAIN(EntryTest)
#include "EntryTest.moc"
