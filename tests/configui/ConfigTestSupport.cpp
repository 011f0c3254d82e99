/*
 * Implements the helpers for the configuration interface's tests. A fake UI platform answers
 * message boxes, modal dialogs and file dialogs from queues that the test fills, and a recorder
 * takes over shell execution. A temporary folder loads a copy of a test module as the installer
 * module, other helpers build and read rule files, and layout checks look for tab-order faults and
 * cut labels. The fake platform and the recorder install themselves in their constructors and
 * restore whatever they replaced in their destructors, so nested instances must end in reverse
 * order of creation. Calls that no script covered are collected in unexpected, and Problems
 * reports them together with scripts that were never used.
 */
#include "ConfigTestSupport.h"

#include "common/VYRMemoryArchive.h"
#include "configui/InstallerModule.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ServiceControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <QWizardPage>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Replace installs this object and returns the platform it displaced; that platform is kept so the
// destructor can put it back.
CFakeUiPlatform::CFakeUiPlatform() : m_previous(CUiPlatform::Replace(this)) {}

CFakeUiPlatform::~CFakeUiPlatform()
{
    CUiPlatform::Replace(m_previous);
}

int CFakeUiPlatform::MessageBox(QWidget*, const QString& text, const QString& caption, UINT style)
{
    boxes.push_back({text, caption, style});
    // An unscripted box still gets the style's default answer, so the code under test keeps
    // running, and the test learns of the box through Problems.
    if (m_answers.empty())
    {
        unexpected.push_back(QStringLiteral("box: ") + text);
        return DefaultMessageBoxAnswer(style);
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    // A queued 0 means the box's default button, so AnswerBox() with no argument scripts a plain
    // confirmation of whatever the box offers.
    return answer != 0 ? answer : DefaultMessageBoxAnswer(style);
}

int CFakeUiPlatform::RunModal(QDialog& dialog)
{
    if (m_drives.empty())
    {
        unexpected.push_back(QStringLiteral("dialog: ") + dialog.objectName());
        // With no script the dialog is never shown, and the caller sees it as cancelled.
        return QDialog::Rejected;
    }
    auto drive = std::move(m_drives.front());
    m_drives.pop_front();
    // Showing the dialog non-modally lets the script click its controls directly, and this call
    // returns without running a modal loop.
    dialog.show();
    drive(dialog);
    // A dialog the script left open is cancelled, as closing its window would.
    if (dialog.isVisible())
        dialog.reject();
    // The result is whatever the script's accept or reject set, or the reject above.
    return dialog.result();
}

QString CFakeUiPlatform::GetOpenFileName(QWidget*, const QString& initialFile, const QString& filter,
                                         const QString& defaultSuffix)
{
    fileRequests.push_back({initialFile, filter, defaultSuffix});
    if (m_files.empty())
    {
        unexpected.push_back(QStringLiteral("file dialog"));
        // After recording the request as unexpected, an empty path is returned.
        return {};
    }
    const QString answer = m_files.front();
    m_files.pop_front();
    return answer;
}

// The lambda captures this, so the handler must not outlive the recorder; the destructor
// reinstalls the previous handler, and copying is deleted so that no second object restores it
// twice.
CShellRecorder::CShellRecorder(intptr_t answer)
    : m_previous(SetShellExecuteHandler(
          [this, answer](const ShellExecuteRequest& request)
          {
              requests.push_back(request);
              return answer;
          }))
{
}

CShellRecorder::~CShellRecorder()
{
    SetShellExecuteHandler(m_previous);
}

QString CFakeUiPlatform::Problems() const
{
    // Unexpected calls come first, followed by one entry for each queue that still holds scripts;
    // for example, two unused box answers add "2 box answers unused". Entries are joined with ";
    // ", so the result is empty only when nothing is wrong.
    QStringList problems(unexpected.begin(), unexpected.end());
    if (!m_answers.empty())
        problems << QStringLiteral("%1 box answers unused").arg(m_answers.size());
    if (!m_files.empty())
        problems << QStringLiteral("%1 file answers unused").arg(m_files.size());
    if (!m_drives.empty())
        problems << QStringLiteral("%1 dialog scripts unused").arg(m_drives.size());
    return problems.join(QStringLiteral("; "));
}

CConfigFolder::CConfigFolder()
{
    const auto makeTemp = [](const char* name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / name).string();
        // mkdtemp replaces the XXXXXX in place and returns null on failure; throwing here stops
        // the setup before any path is used.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        return std::filesystem::path(pattern);
    };
    m_path = makeTemp("vyr-config-XXXXXX");
    m_root = makeTemp("vyr-config-root-XXXXXX");
    // The third argument, 1, overwrites any existing value; the destructor unsets the variable
    // again.
    setenv("VYR_PLATFORM_ROOT", m_root.c_str(), 1);
    const std::filesystem::path copy = m_path / "config_module.so";
    // The module is loaded from a copy in the fresh folder rather than from its build location, so
    // the loaded file lies inside this folder.
    std::filesystem::copy_file(VYR_CONFIG_TEST_MODULE_PATH, copy);
    m_library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
        throw std::runtime_error(dlerror());
    // The module exports ConfigTestModuleHandle; its result becomes the handle that the installer
    // code is given as its own module.
    auto handleOf = reinterpret_cast<HMODULE (*)()>(dlsym(m_library, "ConfigTestModuleHandle"));
    m_module = handleOf();
    SetInstallerModuleHandle(m_module);
}

CConfigFolder::~CConfigFolder()
{
    // The handle is cleared before dlclose, so the installer code keeps no handle into a library
    // that is already unloaded.
    SetInstallerModuleHandle(nullptr);
    if (m_library != nullptr)
        dlclose(m_library);
    unsetenv("VYR_PLATFORM_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    std::filesystem::remove_all(m_root, ignored);
}

std::string CConfigFolder::ReadFile(const std::string& name) const
{
    std::ifstream in(m_path / name, std::ios::binary);
    // Reads the whole file as bytes; if the file cannot be opened, the stream fails and the result
    // is an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CConfigFolder::WriteFile(const std::string& name, const std::string& bytes) const
{
    // The temporary stream is closed, and so flushed, at the end of this statement.
    std::ofstream(m_path / name, std::ios::binary) << bytes;
}

void CConfigFolder::CreateDefaultTemplates() const
{
    std::filesystem::create_directories(m_path / "Templates");
    for (const char* name : {"VYRDisclaimerTemplate_top.txt", "VYRDisclaimerTemplate.txt",
                             "VYRDisclaimerTemplate_top.html", "VYRDisclaimerTemplate.html"})
        WriteFile(std::string("Templates/") + name, "%%VORNAME%%\r\n");
}

void CConfigFolder::InstallSmtpService() const
{
    SetServiceInstalled("SmtpSvc", true);
}

CRefCountPtr<CJob> MakeRule(HMODULE module, const std::string& name, bool active)
{
    CRefCountPtr<CJob> job(new CJob(module));
    job->SetName(name);
    job->SetActive(active ? 1 : 0);
    return job;
}

std::string RuleFileBytes(const CJobs& jobs)
{
    CVYRMemoryArchive archive;
    jobs.Write(archive);
    // The bytes are copied out while the archive, which owns them, still exists.
    return std::string(reinterpret_cast<const char*>(archive.GetData()), archive.GetSize());
}

CJobs ReadRuleFile(HMODULE module, const std::string& path)
{
    CVYRMemoryArchive archive;
    CJobs jobs;
    // A file that cannot be loaded gives an empty list, and no module is set on it.
    if (!archive.LoadFromFile(path))
        return jobs;
    jobs.SetJobModule(module);
    jobs.Read(archive);
    return jobs;
}

std::vector<std::string> RuleNames(const CJobs& jobs)
{
    std::vector<std::string> names;
    for (const CRefCountPtr<CJob>& job : jobs)
        names.push_back(job->GetName());
    return names;
}

namespace
{
// The controls that Tab reaches inside the container, in the order Tab reaches them.
std::vector<QWidget*> TabStops(QWidget& container)
{
    std::vector<QWidget*> stops;
    // Follows the focus chain once around, from the container back to itself, and keeps only the
    // visible descendants that accept Tab, in the chain's order.
    for (QWidget* widget = container.nextInFocusChain(); widget != &container;
         widget = widget->nextInFocusChain())
        if (container.isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->isVisibleTo(&container))
            stops.push_back(widget);
    return stops;
}

bool Overlap(int firstLow, int firstHigh, int secondLow, int secondHigh)
{
    // The ranges are closed, so a shared edge counts: 0..10 and 10..20 overlap, while 0..10 and
    // 11..20 do not.
    return firstLow <= secondHigh && secondLow <= firstHigh;
}

QString Describe(const QWidget& widget)
{
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    // An unnamed button is described by its caption, so the message still identifies it.
    const QString name =
        widget.objectName().isEmpty() && button != nullptr ? button->text() : widget.objectName();
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget.metaObject()->className()), name);
}
} // namespace

QString TabOrderProblems(QWidget& container)
{
    const std::vector<QWidget*> stops = TabStops(container);
    std::vector<QRect> rects;
    for (QWidget* stop : stops)
        rects.emplace_back(stop->mapTo(&container, QPoint(0, 0)), stop->size());
    QStringList problems;
    for (std::size_t first = 0; first < stops.size(); ++first)
        for (std::size_t later = first + 1; later < stops.size(); ++later)
        {
            const QRect& a = rects[first];
            const QRect& b = rects[later];
            const bool sameColumn = Overlap(a.left(), a.right(), b.left(), b.right());
            const bool sameRow = Overlap(a.top(), a.bottom(), b.top(), b.bottom());
            // A later stop is reported when it shares a column with an earlier stop and ends above
            // its top, or shares a row and ends left of it. For example, with stop 1 at y 50..70
            // and stop 2 at y 10..30 in the same column, the message says stop 2 lies above stop
            // 1; the stop numbers are 1-based.
            const bool above = sameColumn && b.bottom() < a.top();
            const bool leftOf = sameRow && b.right() < a.left();
            if (above || leftOf)
                problems << QStringLiteral("%1 (stop %2) comes after %3 (stop %4) but lies %5 it")
                                .arg(Describe(*stops[later]))
                                .arg(later + 1)
                                .arg(Describe(*stops[first]))
                                .arg(first + 1)
                                .arg(above ? QStringLiteral("above") : QStringLiteral("left of"));
        }
    return problems.join(QStringLiteral("; "));
}

QString CutTexts(QWidget& container)
{
    QStringList problems;
    for (QLabel* label : container.findChildren<QLabel*>())
    {
        // Hidden labels, empty labels and rich-text labels are skipped, so only plain text is
        // measured.
        if (!label->isVisibleTo(&container) || label->text().isEmpty() || Qt::mightBeRichText(label->text()))
            continue;
        const QRect inContainer(label->mapTo(&container, QPoint(0, 0)), label->size());
        const QRect content = label->contentsRect();
        const QString shown = label->text().left(40);
        if (!container.rect().contains(inContainer))
            problems << QStringLiteral("'%1' lies outside, at %2,%3 %4x%5")
                            .arg(shown)
                            .arg(inContainer.x())
                            .arg(inContainer.y())
                            .arg(inContainer.width())
                            .arg(inContainer.height());
        else if (!label->wordWrap())
        {
            const int needed =
                label->fontMetrics()
                    .boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, label->text())
                    .width();
            // The text is compared with the contents rectangle, which is the room left inside the
            // label's frame and margins.
            if (needed > content.width())
                problems << QStringLiteral("'%1' needs %2 pixels, has %3")
                                .arg(shown)
                                .arg(needed)
                                .arg(content.width());
        }
        else if (label->heightForWidth(label->width()) > label->height())
            problems << QStringLiteral("'%1' needs %2 pixels of height, has %3")
                            .arg(shown)
                            .arg(label->heightForWidth(label->width()))
                            .arg(label->height());
    }
    return problems.join(QStringLiteral("; "));
}

void PressNext(QWizard& wizard)
{
    QWizardPage* page = wizard.currentPage();
    if (page != nullptr && page->objectName() == QLatin1String("pageSenders"))
    {
        auto* units = page->findChild<QAbstractButton*>(QStringLiteral("radioUnits"));
        auto* senders = page->findChild<QTreeWidget*>(QStringLiteral("senders"));
        // Only a new rule with the units option checked and an empty senders tree is switched to
        // all senders; a page that already lists senders keeps its choice.
        if (units != nullptr && units->isChecked() && senders != nullptr && senders->topLevelItemCount() == 0)
            page->findChild<QAbstractButton*>(QStringLiteral("radioAll"))->click();
    }
    // The real Next button is clicked, so the wizard runs the same checks it runs for a user.
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
}
