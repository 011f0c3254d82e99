/*
 * Lets the administrator manage the ordered list of disclaimer rules held by the shared jobs
 * store. DoModal first runs OnInitDialog, which sets the version text and images, reloads the
 * store, and checks that the rule file reads whole. It then mirrors the rules into the list, each
 * row carrying its job pointer and a check box for its active state. Add, remove and properties
 * change jobs in the store, while moving rows changes the list only. OK writes the list's order
 * and check states back into the store and saves it, asking first when the file was not read
 * whole.
 */
#include "configui/DlgJobs.h"

#include "common/FileVersionInfo.h"
#include "common/JobsStore.h"
#include "common/VYRMemoryArchive.h"
#include "configui/AboutDlg.h"
#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/HyperLinkCopyright.h"
#include "configui/InstallerModule.h"
#include "configui/JobPropertySheet.h"
#include "configui/LayoutTabOrder.h"
#include "configui/PageTools.h"
#include "configui/StringTable.h"
#include "configui/UiImages.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"
#include "configui/VYRButton.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/SystemMessage.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <sys/stat.h>

namespace
{
const QColor kTransparentGreen(0, 255, 0);

// Whether the rule file can be read whole: no file, or every record it counts read. failure
// receives why not.
bool IsRuleFileWhole(const CJobsStore& store, std::string& failure)
{
    const std::string path = store.GetFilePath();
    struct stat status
    {
    };
    // A missing file counts as whole: stat failing with ENOENT returns true with no failure text.
    // Any other stat error reports the system text for it.
    if (::stat(CodePagePathToFileSystem(path).c_str(), &status) != 0)
    {
        if (errno == ENOENT)
            return true;
        failure = ToCodePage(CUiLanguageScope::SystemText(Win32ErrorFromErrno(errno)));
        return false;
    }
    CVYRMemoryArchive archive;
    // If the archive cannot be loaded, the reason is the system text for the last error.
    if (!archive.LoadFromFile(path))
    {
        failure = ToCodePage(CUiLanguageScope::SystemText(GetLastError()));
        return false;
    }
    // The rules are read into a scratch list that uses the store's job module, so the check leaves
    // the store untouched.
    CJobs scratch;
    scratch.SetJobModule(store.GetJobModule());
    if (!scratch.Read(archive))
    {
        // The bad record is numbered scratch.size() + 1, so with two records in scratch the text
        // names record 3.
        failure = ToCodePage(
            QCoreApplication::translate("StringTable", "Datensatz %1 ist ungültig.").arg(scratch.size() + 1));
        return false;
    }
    return true;
}
} // namespace

CDlgJobs::CDlgJobs(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("rulesDialog"));
    setWindowTitle(tr("Disclaimer-Verwaltung "));
    CreateControls();
}

void CDlgJobs::CreateControls()
{
    auto* intro = new QLabel(tr("Verwalten Sie hier unterschiedliche - regelbasierte - Disclaimer..."), this);
    intro->setObjectName(QStringLiteral("introText"));
    auto* listLabel =
        new QLabel(tr("Definierte Disclaimer (in der angezeigten Reihenfolge angewendet): "), this);
    listLabel->setObjectName(QStringLiteral("listLabel"));
    m_list = new CVYRListCtrlEx(this);
    m_list->setObjectName(QStringLiteral("rulesList"));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({QStringLiteral("Heading")});
    m_list->setHeaderHidden(true);

    m_add = new QPushButton(tr("Hinzufügen..."), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_remove = new QPushButton(tr("Entfernen"), this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_properties = new QPushButton(tr("Eigenschaften..."), this);
    m_properties->setObjectName(QStringLiteral("propertiesButton"));
    m_up = new CVYRButton(tr("nach oben"), this);
    m_up->setObjectName(QStringLiteral("upButton"));
    m_down = new CVYRButton(tr("nach unten"), this);
    m_down->setObjectName(QStringLiteral("downButton"));
    m_releaseNotes = new CVYRButton(QString(), this);
    m_releaseNotes->setObjectName(QStringLiteral("releaseNotesButton"));
    m_releaseNotes->setFixedSize(24, 24);
    m_releaseNotes->setToolTip(tr("Release Notes"));
    m_releaseText = new QLabel(QStringLiteral("Static"), this);
    m_releaseText->setObjectName(QStringLiteral("releaseText"));
    QPalette red = m_releaseText->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    m_releaseText->setPalette(red);
    m_copyright = new CHyperLinkCopyright(QStringLiteral("Copyrights"), this);
    m_copyright->setObjectName(QStringLiteral("copyrightLink"));
    m_copyright->setMinimumWidth(200);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_properties);
    buttons->addSpacing(16);
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    buttons->addStretch(1);
    // A window manager's menu cannot be extended: the about box has a button of its own as well.
    auto* aboutButton = new QPushButton(LoadUiString(IDS_ABOUT_ENTRY), this);
    aboutButton->setObjectName(QStringLiteral("aboutButton"));
    buttons->addWidget(aboutButton);
    buttons->addWidget(m_releaseNotes, 0, Qt::AlignRight);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_list, 1);
    middle->addLayout(buttons);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_releaseText);
    bottom->addSpacing(12);
    bottom->addWidget(m_copyright, 1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addSpacing(6);
    layout->addWidget(listLabel);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(500, 340);
    ApplyLayoutTabOrder(*this);

    // Each button runs its handler through RunGuarded; Cancel only rejects.
    ConnectGuarded(m_add, &CDlgJobs::OnAdd);
    ConnectGuarded(m_remove, &CDlgJobs::OnRemove);
    ConnectGuarded(m_properties, &CDlgJobs::OnProperties);
    ConnectGuarded(m_up, &CDlgJobs::OnMoveUp);
    ConnectGuarded(m_down, &CDlgJobs::OnMoveDown);
    ConnectGuarded(m_releaseNotes, &CDlgJobs::OnShowReleaseNotes);
    ConnectGuarded(aboutButton, &CDlgJobs::OnAbout);
    ConnectGuarded(ok, &CDlgJobs::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Selection changes keep Remove, Properties and the move buttons in step with the selected
    // row.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });

    // The about entry of the window's own menu, as the system menu had it.
    auto* about = new QAction(LoadUiString(IDS_ABOUT_ENTRY), this);
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, [this] { RunGuarded(this, [this] { OnAbout(); }); });
    addAction(about);
    // Actions added to the dialog form its context menu, so a right click offers the about entry.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Wraps a member handler so that a click runs it through RunGuarded with this dialog.
void CDlgJobs::ConnectGuarded(QPushButton* button, void (CDlgJobs::*handler)())
{
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); });
}

int CDlgJobs::DoModal()
{
    // Everything is set up on each run, just before the dialog shows. The result is the platform's
    // modal result unchanged, not IDOK or IDCANCEL.
    OnInitDialog();
    return CUiPlatform::Current().RunModal(*this);
}

void CDlgJobs::OnInitDialog()
{
    setWindowIcon(LoadUiIcon(IDI_APPLICATION_ICON));
    // This hint box appears every time the dialog opens, before the rules are loaded.
    CUiPlatform::Current().MessageBox(this, LoadUiString(IDS_EXTERNAL_ONLY_HINT), ApplicationName(),
                                      MB_ICONINFORMATION);
    m_copyright->InitLink();

    std::string release = "Rel. ";
    CFileVersionInfo version;
    version.CreateForModule(InstallerModuleHandle());
    version.FormatVersion(release, 3);
    m_releaseText->setText(QString::fromStdString(release));

    m_releaseNotes->SetImageIcons(LoadUiIcon(IDI_RELEASE_NOTES));
    m_up->LoadImageBitmaps(IDB_ARROW_UP, kTransparentGreen);
    m_down->LoadImageBitmaps(IDB_ARROW_DOWN, kTransparentGreen);
    m_up->SetFlatLook(false);
    m_down->SetFlatLook(false);

    // Rules load before the list is filled, and the buttons update last so they match the empty
    // selection.
    LoadRules();
    FillList();
    UpdateButtons();
}

void CDlgJobs::LoadRules()
{
    CJobsStore& store = GetJobsStore();
    // Rules of a cancelled earlier session must not come back when there is no rule file.
    store.clear();
    store.Init(InstallerModuleHandle());
    m_readFailure.clear();
    // m_readFailure is cleared first so that a whole file leaves no stale reason. The flag decides
    // whether OK asks before saving.
    m_ruleFileWhole = IsRuleFileWhole(store, m_readFailure);
    if (!m_ruleFileWhole)
        CUiPlatform::Current().MessageBox(this, IncompleteFileText(), ApplicationName(), MB_ICONEXCLAMATION);
}

QString CDlgJobs::IncompleteFileText() const
{
    // Fills the incomplete-file text with the file path and the read failure. Both the load
    // warning and OK's question use it.
    return LoadUiString(IDS_RULE_FILE_INCOMPLETE)
        .arg(FromCodePage(GetJobsStore().GetFilePath()), FromCodePage(m_readFailure));
}

void CDlgJobs::FillList()
{
    m_list->clear();
    for (const CRefCountPtr<CJob>& job : GetJobsStore())
        InsertRow(m_list->RowCount(), job, job->GetActive() != 0);
    m_list->header()->setStretchLastSection(true);
}

void CDlgJobs::InsertRow(int index, const CRefCountPtr<CJob>& job, bool checked)
{
    // RowJob later reads the job back from this item's Qt::UserRole data.
    const int row = m_list->InsertOrSetItem(index, 0, job->GetName(), QVariant::fromValue(job));
    QTreeWidgetItem* item = m_list->Row(row);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

CRefCountPtr<CJob> CDlgJobs::RowJob(int row) const
{
    const QTreeWidgetItem* item = m_list->Row(row);
    return item != nullptr ? item->data(0, Qt::UserRole).value<CRefCountPtr<CJob>>() : CRefCountPtr<CJob>();
}

int CDlgJobs::SelectedRow() const
{
    std::vector<int> rows;
    m_list->GetSelectedItems(rows);
    // Returns -1 when nothing is selected, otherwise the first selected row.
    return rows.empty() ? -1 : rows.front();
}

void CDlgJobs::UpdateButtons()
{
    const int row = SelectedRow();
    m_remove->setEnabled(row >= 0);
    m_properties->setEnabled(row >= 0);
    // Up needs a row above and Down a row below. With three rows, row 0 enables only Down and row
    // 2 only Up.
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row < m_list->RowCount() - 1);
}

void CDlgJobs::OnAdd()
{
    CRefCountPtr<CJob> job(new CJob(InstallerModuleHandle()));
    job->SetActive(1);
    CJobPropertySheet sheet(job.Get(), "Caption", this);
    // A cancelled sheet leaves the store and the list as they were.
    if (sheet.DoModal() != CJobPropertySheet::ID_WIZFINISH)
        return;
    // The store gets it at the end, the list at the top: after OK it is the first rule.
    GetJobsStore().push_back(job);
    sheet.SaveToJob(*job);
    // The row starts checked because the new job was set active above.
    InsertRow(0, job, true);
}

void CDlgJobs::OnProperties()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    CRefCountPtr<CJob> job = RowJob(row);
    CJobPropertySheet sheet(job.Get(), "Caption", this);
    if (sheet.DoModal() != CJobPropertySheet::ID_WIZFINISH)
        return;
    sheet.SaveToJob(*job);
    m_list->Row(row)->setText(0, FromCodePage(job->GetName()));
}

void CDlgJobs::OnRemove()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The job leaves the store and its row is deleted from the list. The buttons then follow
    // whatever selection remains.
    GetJobsStore().Remove(RowJob(row).Get());
    delete m_list->takeTopLevelItem(row);
    UpdateButtons();
}

void CDlgJobs::OnMoveUp()
{
    MoveSelectedRow(-1);
}

void CDlgJobs::OnMoveDown()
{
    MoveSelectedRow(+1);
}

void CDlgJobs::MoveSelectedRow(int offset)
{
    const int row = SelectedRow();
    if (row < 0 || row + offset < 0)
        return;
    QTreeWidgetItem* item = m_list->takeTopLevelItem(row);
    // The target is clamped to the row count after the item is taken out. With 3 rows, moving row
    // 2 down gives min(3, 2) = 2, its old place.
    const int target = std::min(row + offset, m_list->RowCount());
    m_list->insertTopLevelItem(target, item);
    // The moved row is selected and made current again, so the user can keep moving it.
    m_list->clearSelection();
    item->setSelected(true);
    m_list->setCurrentItem(item);
    UpdateButtons();
}

void CDlgJobs::OnShowReleaseNotes()
{
    m_releaseNotes->SetCheckState(0, true);
    // A value of 32 or below from ShellExecute means failure, which is reported with the last
    // error and the link.
    if (ShellExecuteA(this, "open", ReleaseNotesUrl, nullptr, nullptr, SW_SHOW) <= 32)
        PageTools::ReportOpenFailure(this, GetLastError(), {ReleaseNotesUrl});
}

void CDlgJobs::OnAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

void CDlgJobs::OnOK()
{
    // After an incomplete read, saving would overwrite the rule file, so the user must confirm. No
    // is the default and keeps the dialog open.
    if (!m_ruleFileWhole)
    {
        const QString question =
            IncompleteFileText() + QStringLiteral("\n\n") + LoadUiString(IDS_OVERWRITE_ANYWAY);
        if (CUiPlatform::Current().MessageBox(this, question, ApplicationName(),
                                              MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
            return;
    }
    // The list's order, not the store's, becomes the saved order. Each job's active flag is taken
    // from its row's check box at this point.
    CJobs rows;
    for (int row = 0; row < m_list->RowCount(); ++row)
    {
        CRefCountPtr<CJob> job = RowJob(row);
        job->SetActive(m_list->Row(row)->checkState(0) == Qt::Checked ? 1 : 0);
        rows.push_back(job);
    }
    CJobsStore& store = GetJobsStore();
    // Assigning through the std::list base replaces only the store's rule list; the rest of the
    // store's state is kept.
    static_cast<std::list<CRefCountPtr<CJob>>&>(store) = rows;
    // On a failed save, the box names the file and the system error, and the dialog stays open
    // with the store already holding the new rows.
    if (!store.Save())
    {
        const QString text =
            LoadUiString(IDS_RULES_NOT_SAVED)
                .arg(FromCodePage(store.GetFilePath()), CUiLanguageScope::SystemText(GetLastError()));
        CUiPlatform::Current().MessageBox(this, text, ApplicationName(), MB_ICONHAND);
        return;
    }
    accept();
}
