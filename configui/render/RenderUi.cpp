// Renders every dialog and wizard page of the configuration interface offscreen as PNG, for
// reviewing the layout in both languages:
//   vyr-render-ui OUT_FOLDER          renders (the language follows LC_ALL/LC_MESSAGES/LANG) and
//                                     fails when a window does not fit its screen
//   vyr-render-ui --check OUT_FOLDER  checks that every picture is there and not blank

#include "common/Job.h"
#include "common/JobsStore.h"
#include "common/Replacements.h"
#include "common/StrVector.h"
#include "configui/AboutDlg.h"
#include "configui/DlgAddExceptionKeyword.h"
#include "configui/DlgAddExcludedDomains.h"
#include "configui/DlgAddPlaceholder.h"
#include "configui/DlgAddTextMarker.h"
#include "configui/DlgJobs.h"
#include "configui/InstallerModule.h"
#include "configui/JobPropertySheet.h"
#include "configui/PageTools.h"
#include "configui/ResourcesLoader.h"
#include "configui/ScreenFit.h"
#include "configui/StringTable.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiMessageBox.h"
#include "configui/UiPlatform.h"
#include "configui/VYRListCtrlEx.h"
#include "configui/render/DirectoryPictures.h"
#include "platform/win32/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QTreeWidget>

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Boxes are answered with their default button; dialogs are only shown, never run.
class CRenderPlatform : public CUiPlatform
{
public:
    // Answers with the result of the box's default button, so code that asks a question goes on
    // without anyone at the screen.
    int MessageBox(QWidget*, const QString&, const QString&, UINT style) override
    {
        return DefaultMessageBoxAnswer(style);
    }
    // A modal run ends at once as cancelled, so no nested event loop stops the rendering.
    int RunModal(QDialog&) override { return IDCANCEL; }
};

// One picture: name is the base name of its PNG file in the output folder.
struct Picture
{
    std::string name;
    std::function<QWidget*()> make; // returns a shown top-level widget, deleted after grabbing
};

// A copy of the installer library in a folder of its own holds a small rule file, so the rule
// list shows rows and the version of the real library.
class CSampleFolder
{
public:
    // Makes a temporary folder, copies the installer library into it and loads that copy. The
    // address of its export is handed over as the installer module handle before WriteRules runs,
    // because WriteRules passes that handle to the store and to each rule.
    CSampleFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-render-XXXXXX").string();
        // When the folder cannot be made, no library is loaded and no rules are written.
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_path = pattern;
        const std::filesystem::path copy = m_path / "VYRDisclaimerInstaller.so";
        std::filesystem::copy_file(VYR_INSTALLER_LIBRARY, copy);
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the copy's symbols out
        // of the global namespace.
        m_library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library != nullptr)
            SetInstallerModuleHandle(reinterpret_cast<HMODULE>(dlsym(m_library, "VYRConfigureSink")));
        WriteRules();
    }
    // Undoes the constructor in reverse order: the handle and the store are cleared before
    // dlclose, so nothing still refers to the unloaded copy. The folder is then removed and any
    // errors are ignored.
    ~CSampleFolder()
    {
        SetInstallerModuleHandle(nullptr);
        GetJobsStore().clear();
        if (m_library != nullptr)
            dlclose(m_library);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CSampleFolder(const CSampleFolder&) = delete;
    CSampleFolder& operator=(const CSampleFolder&) = delete;

private:
    void WriteRules()
    {
        // The store is emptied first, so only the rules below are saved.
        CJobsStore& store = GetJobsStore();
        store.clear();
        store.Init(InstallerModuleHandle());
        const char* names[] = {"Vertrieb",
                               "Gesch\xE4"
                               "ftsleitung",
                               "\xD6sterreich \xDC"
                               "bersee",
                               "Alle Mitarbeiter"};
        for (const char* name : names)
        {
            CRefCountPtr<CJob> job(new CJob(InstallerModuleHandle()));
            job->SetName(name);
            // Compares pointers, not texts: only the rule of the second name is inactive, so the
            // list shows both states.
            job->SetActive(name != names[1]);
            store.push_back(job);
        }
        store.Save();
    }

    std::filesystem::path m_path;
    void* m_library = nullptr;
};

// A rule whose lists hold rows with capitals that carry marks above them (Windows-1252), so the
// pictures show whether the rows keep the marks.
CRefCountPtr<CJob> SampleRule()
{
    // Puts one or two entries into each list the wizard pages show, and sets the flag beside each
    // list to TRUE, so that no page renders with an empty list.
    CRefCountPtr<CJob> job(new CJob(InstallerModuleHandle()));
    job->SetName("\xD6sterreich \xDC"
                 "bersee");
    job->SetAttachFile(TRUE);
    CStrVector<0> attachments;
    attachments.push_back("/srv/vorlagen/\xDC"
                          "bersicht \xD6sterreich.pdf");
    job->SetAttachments(attachments);
    job->SetExcludeBySubject(TRUE);
    job->SetExcludeByBody(TRUE);
    CStrVector<1> phrases;
    phrases.push_back("\xDC"
                      "berweisung \xD6"
                      "ffentlich");
    job->SetSubjectPhrases(phrases);
    job->SetBodyPhrases(phrases);
    job->SetInsertAtText(TRUE);
    CStrVector<0> markers;
    markers.push_back("-----Urspr\xFCngliche Nachricht-----");
    markers.push_back("\xDC"
                      "bersee \xD6sterreich");
    job->SetTextMarkers(markers);
    job->SetHtmlMarkers(markers);
    CReplacements replacements;
    replacements.Set("\xD6sterreich",
                     "\xDC"
                     "bersee",
                     1);
    replacements.Set("\xC4nderung", "\xC5ngstr\xF6m", 0);
    job->SetTextReplacements(replacements);
    job->SetHtmlReplacements(replacements);
    job->SetExcludeRecipientDomains(TRUE);
    CStrVector<0> domains;
    domains.push_back("@\xF6sterreich.example");
    job->SetExcludedDomains(domains);
    return job;
}

// Shows the widget and runs pending events, so it is laid out before it is grabbed.
QWidget* Shown(QWidget* widget)
{
    widget->show();
    QApplication::processEvents();
    return widget;
}

// Builds the list afresh on each call. Render and Check both call it, so both see the same names
// in the same order. No widget is built until Render calls make.
std::vector<Picture> Pictures()
{
    std::vector<Picture> pictures;
    pictures.push_back({"rules", []
                        {
                            auto* dialog = new CDlgJobs;
                            // The dialog is only shown and never run, so its initialisation is
                            // called directly before showing.
                            dialog->OnInitDialog();
                            auto* list = dialog->findChild<CVYRListCtrlEx*>(QStringLiteral("rulesList"));
                            // Selects the second row when there are at least two, so the picture
                            // shows a highlighted row among plain ones.
                            if (list->RowCount() > 1)
                                list->Row(1)->setSelected(true);
                            return Shown(dialog);
                        }});
    pictures.push_back({"about", []
                        {
                            auto* dialog = new CAboutDlg;
                            dialog->OnInitDialog();
                            return Shown(dialog);
                        }});
    pictures.push_back({"dialog_exception_phrase", [] { return Shown(new CDlgAddExceptionKeyword); }});
    pictures.push_back({"dialog_text_marker", [] { return Shown(new CDlgAddTextMarker); }});
    pictures.push_back({"dialog_replacement", [] { return Shown(new CDlgAddPlaceholder); }});
    pictures.push_back({"dialog_domains", [] { return Shown(new CDlgAddExcludedDomains); }});
    // One picture per wizard page, named wizard_page1 upward. Each one builds a fresh sample rule
    // and a fresh sheet that starts at that page's id.
    for (int step = 0; step < CJobPropertySheet::PageCount; ++step)
    {
        pictures.push_back({"wizard_page" + std::to_string(step + 1), [step]
                            {
                                CRefCountPtr<CJob> job = SampleRule();
                                auto* sheet = new CJobPropertySheet(job.Get(), "Caption");
                                // at() throws std::out_of_range when the sheet has fewer pages
                                // than PageCount.
                                sheet->setStartId(sheet->pageIds().at(step));
                                sheet->OnInitDialog();
                                return Shown(sheet);
                            }});
    }
    // The box for previews that no program shows, and Qt's file dialog: both in the interface's
    // language.
    pictures.push_back({"message_box", []
                        {
                            // The text names two sample preview paths, one of a text file and one
                            // of an HTML file.
                            const QString text = PageTools::NoViewerText(
                                {"/srv/vorlagen/VYRTmpPreviewDisclaimer-a1B2c3.txt",
                                 "/srv/vorlagen/VYRTmpPreviewDisclaimer-d4E5f6.html"});
                            return Shown(new CUiMessageBox(nullptr, text, ApplicationName(), MB_ICONHAND,
                                                           CUiPlatform::Current().IsUserLanguageEnglish()));
                        }});
    pictures.push_back({"file_dialog", []
                        {
                            // Opens at the product folder with the installer's text filter and
                            // accepts only an existing file. It is shown, not executed, so no file
                            // is chosen.
                            auto* dialog =
                                new QFileDialog(nullptr, QString(), QStringLiteral(VYR_PRODUCT_FOLDER),
                                                QString::fromLatin1(PageTools::TextFilter));
                            dialog->setFileMode(QFileDialog::ExistingFile);
                            return Shown(dialog);
                        }});
    // The directory pictures come last, in the order DirectoryPictures gives them.
    for (auto& [name, make] : DirectoryPictures())
        pictures.push_back({name, make});
    return pictures;
}

// Offscreen windows have no frame; a bar with the window title stands in for it, since the
// wizard shows each page's title there.
QImage WithTitleBar(QWidget& widget)
{
    // grab() renders the widget into a pixmap without a frame or a real screen.
    const QPixmap content = widget.grab();
    const int barHeight = 24;
    // Above 96 dots per inch the grab has more pixels than the widget has logical ones.
    const qreal ratio = content.devicePixelRatio();
    // The width comes from the grab, and the height adds the bar in device pixels. With a ratio of
    // 1.5, the 24 logical rows of the bar become qRound(36.0) = 36 image rows.
    QImage image(content.width(), content.height() + qRound(barHeight * ratio), QImage::Format_RGB32);
    // With the ratio set, the painter works in logical pixels, so the bar, the title and the
    // content below all use widget coordinates.
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    const int width = widget.width();
    painter.fillRect(0, 0, width, barHeight, QColor(0, 84, 153));
    painter.setPen(Qt::white);
    QFont bold = QApplication::font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(8, 0, width - 16, barHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     widget.windowTitle());
    // The content starts under the bar. Because the pixmap carries its own ratio, it is drawn at
    // its logical size.
    painter.drawPixmap(0, barHeight, content);
    return image;
}

// Why the window does not fit its screen, or empty: it is larger than the room there, or cannot
// be made small enough for it.
QString Misfit(const QWidget& window)
{
    const QSize room = RoomOnScreen(window);
    // The smallest the window can become is the larger of its minimum size and minimum size hint
    // in each dimension. For example, 0x0 and 400x300 give 400x300. If even that exceeds the room,
    // shrinking cannot help.
    const QSize smallest = window.minimumSize().expandedTo(window.minimumSizeHint());
    // The current size is tested first, so a window that is both too large and too rigid reports
    // its current size.
    for (const QSize& size : {window.size(), smallest})
        if (size.width() > room.width() || size.height() > room.height())
            return QStringLiteral("%1x%2 does not fit the %3x%4 that the screen has room for")
                .arg(size.width())
                .arg(size.height())
                .arg(room.width())
                .arg(room.height());
    return {};
}

// A blank picture has one colour only.
bool IsBlank(const QImage& image)
{
    // Reads pixel (0, 0), so the image must not be null. Check tests isNull before calling.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Needs neither the sample folder nor translators, because it only takes the names from Pictures()
// and reads the files back. A file that does not load counts as missing, and one of a single
// colour as blank.
int Check(const QString& folder)
{
    int failures = 0;
    for (const Picture& picture : Pictures())
    {
        const QString path = QDir(folder).filePath(QString::fromStdString(picture.name) + ".png");
        QImage image(path);
        if (image.isNull() || IsBlank(image))
        {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), image.isNull() ? "missing" : "blank");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int Render(const QString& folder)
{
    // mkpath also creates missing parent folders. Its result is not checked, so a failure shows up
    // as write errors below.
    QDir().mkpath(folder);
    CResourcesLoader texts("InstallerDllENU.qm");
    // Only the translators that the loader actually produced are installed, so a missing one is
    // skipped rather than installed as null.
    for (QTranslator* translator : {texts.Translator(), texts.QtTranslator()})
        if (translator != nullptr)
            QCoreApplication::installTranslator(translator);
    // Lives for the whole loop: the rules and the loaded copy must exist while each picture is
    // made. They are torn down only after the last widget has been deleted.
    CSampleFolder sample;
    int failures = 0;
    for (const Picture& picture : Pictures())
    {
        QWidget* widget = picture.make();
        // A misfit is reported and counted, but the picture is still saved so that its layout can
        // be inspected.
        if (const QString misfit = Misfit(*widget); !misfit.isEmpty())
        {
            std::fprintf(stderr, "%s: %s\n", picture.name.c_str(), qPrintable(misfit));
            ++failures;
        }
        const QString path = QDir(folder).filePath(QString::fromStdString(picture.name) + ".png");
        if (!WithTitleBar(*widget).save(path))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
        // Each widget is deleted before the next one is made, so windows do not accumulate.
        delete widget;
    }
    return failures == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The Fusion style and a fixed font make the pictures independent of the desktop's style and
    // fonts.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    CRenderPlatform platform;
    // Installed before any picture is made, so every message box and modal run goes through
    // CRenderPlatform. The object lives until main returns.
    CUiPlatform::Replace(&platform);
    const QStringList arguments = QApplication::arguments();
    // --check takes exactly one folder. Any argument count other than that, or a single folder,
    // prints the usage and exits with 2.
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--check"))
        return Check(arguments[2]);
    if (arguments.size() != 2)
    {
        std::fprintf(stderr, "usage: vyr-render-ui OUT_FOLDER | --check OUT_FOLDER\n");
        return 2;
    }
    return Render(arguments[1]);
}
