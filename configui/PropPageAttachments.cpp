/*
 * Builds the wizard page for dynamic file content and constant attachments, and moves its values
 * between a CJob, member fields and the widgets. The constructor copies the job's values into the
 * members, and CreateControls ends by copying them into the widgets. OnInitDialog fills the
 * attachment list and the icons. Clicks and typing run UpdateData(true) before UpdateControls.
 * OnWizardNext checks the paths and copies the list rows into m_attachments, and SaveToJob writes
 * the members into the job.
 */
#include "configui/PropPageAttachments.h"

#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/PageTools.h"
#include "configui/UiImages.h"
#include "configui/UiPlatform.h"
#include "configui/VYRListCtrlEx.h"

#include <QBitmap>
#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Makes a label whose text is drawn in a fixed grey by setting the WindowText colour of the
// label's own palette.
QLabel* Hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(100, 102, 100));
    label->setPalette(palette);
    return label;
}

// Makes a label in the bold variant of its default font, used as a section heading.
QLabel* Heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}
} // namespace

// The job's values are only copied into members here; nothing is written back until SaveToJob.
CPropPageAttachments::CPropPageAttachments(const CJob& job)
    : CJobPropertyPage(tr("Dynamischer Dateiinhalt / Konstante Dateianlagen...")),
      m_attachFiles(job.GetAttachFile()), m_attachments(job.GetAttachments()),
      m_useDynamic(job.GetUseDynamicFiles()), m_dynamicText(job.GetDynamicTextFile()),
      m_dynamicHtml(job.GetDynamicHtmlFile())
{
    setObjectName(QStringLiteral("pageAttachments"));
    CreateControls();
}

void CPropPageAttachments::CreateControls()
{
    const auto iconButton = [this](const char* name)
    {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(24, 22);
        return button;
    };
    m_dynamicCheck =
        new QCheckBox(tr("stets den kompletten Inhalt dieser Datei 1:1 dem Nachrichtentext anfügen:"), this);
    m_dynamicCheck->setObjectName(QStringLiteral("useDynamicCheck"));
    m_textLabel = new QLabel(tr("bei Nur-Text Nachrichten (PlainText):"), this);
    m_htmlLabel = new QLabel(tr("bei HTML oder RTF Nachrichten:"), this);
    m_textEdit = new QLineEdit(this);
    m_textEdit->setObjectName(QStringLiteral("dynamicTextEdit"));
    m_htmlEdit = new QLineEdit(this);
    m_htmlEdit->setObjectName(QStringLiteral("dynamicHtmlEdit"));
    m_textBrowse = iconButton("dynamicTextBrowse");
    m_textEditButton = iconButton("dynamicTextEditButton");
    m_htmlBrowse = iconButton("dynamicHtmlBrowse");
    m_htmlEditButton = iconButton("dynamicHtmlEditButton");
    m_attachCheck = new QCheckBox(tr("stets diese Datei(en) anhängen:"), this);
    m_attachCheck->setObjectName(QStringLiteral("attachCheck"));
    m_attachmentIcon = new QLabel(this);
    m_list = new CVYRListCtrlEx(this);
    m_list->setObjectName(QStringLiteral("attachmentList"));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({QStringLiteral("Attach")});
    m_list->setHeaderHidden(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_add = new QPushButton(tr("Hinzufügen..."), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_remove = new QPushButton(tr("Entfernen"), this);
    m_remove->setObjectName(QStringLiteral("removeButton"));

    auto* intro =
        new QLabel(tr("Definieren Sie nachstehend welche dynamischen Dateiinhalte / Datei(en) automatisch an "
                      "jede nach extern ausgehende Nachricht angefügt/angehängt werden soll(en)..."),
                   this);
    intro->setWordWrap(true);
    auto* dynamic = new QGridLayout;
    dynamic->addWidget(m_dynamicCheck, 0, 0, 1, 4);
    dynamic->addWidget(m_textLabel, 1, 0, 1, 4);
    dynamic->addWidget(m_textEdit, 2, 0);
    dynamic->addWidget(m_textBrowse, 2, 1);
    dynamic->addWidget(m_textEditButton, 2, 2);
    dynamic->addWidget(m_htmlLabel, 3, 0, 1, 4);
    dynamic->addWidget(m_htmlEdit, 4, 0);
    dynamic->addWidget(m_htmlBrowse, 4, 1);
    dynamic->addWidget(m_htmlEditButton, 4, 2);
    dynamic->addWidget(Hint(tr("(UNC-Pfade verwenden...)"), this), 5, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    auto* attachments = new QHBoxLayout;
    attachments->addWidget(m_attachmentIcon, 0, Qt::AlignTop);
    attachments->addWidget(m_list, 1);
    attachments->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(Heading(tr("Dynamischer Dateiinhalt:"), this));
    layout->addLayout(dynamic);
    layout->addWidget(Heading(tr("Konstante Dateianlagen: "), this));
    layout->addWidget(m_attachCheck);
    layout->addLayout(attachments, 1);

    // Reads every widget into the members before enabling, because UpdateControls looks only at
    // the members, never at the check boxes or edits.
    const auto refresh = [this]
    {
        UpdateData(true);
        UpdateControls();
    };
    connect(m_attachCheck, &QCheckBox::clicked, this, refresh);
    connect(m_dynamicCheck, &QCheckBox::clicked, this, refresh);
    // Each keystroke in a path edit runs the refresh, so the edit buttons follow the path as it is
    // typed.
    connect(m_textEdit, &QLineEdit::textChanged, this, refresh);
    connect(m_htmlEdit, &QLineEdit::textChanged, this, refresh);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    connect(m_add, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnAdd(); }); });
    connect(m_remove, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnRemove(); }); });
    connect(m_textBrowse, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { BrowseDynamic(false); }); });
    connect(m_htmlBrowse, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { BrowseDynamic(true); }); });
    connect(m_textEditButton, &QPushButton::clicked, this,
            [this]
            {
                // Reads the edits first so that the path as typed, not the last stored one, is
                // opened; the plain-text file is opened with the verb edit, like the HTML one.
                RunGuarded(this,
                           [this]
                           {
                               UpdateData(true);
                               PageTools::OpenWithVerb(this, m_dynamicText, "edit");
                           });
            });
    connect(m_htmlEditButton, &QPushButton::clicked, this,
            [this]
            {
                RunGuarded(this,
                           [this]
                           {
                               UpdateData(true);
                               PageTools::OpenWithVerb(this, m_dynamicHtml, "edit");
                           });
            });
    // Fills the widgets from the values copied out of the job.
    UpdateData(false);
}

// With true, copies the check boxes and edits into the members, converting the edit text with
// ToCodePage; with false, copies the members into the widgets.
void CPropPageAttachments::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate)
    {
        m_attachFiles = m_attachCheck->isChecked() ? 1 : 0;
        m_useDynamic = m_dynamicCheck->isChecked() ? 1 : 0;
        m_dynamicText = ToCodePage(m_textEdit->text());
        m_dynamicHtml = ToCodePage(m_htmlEdit->text());
        return;
    }
    m_attachCheck->setChecked(m_attachFiles != 0);
    m_dynamicCheck->setChecked(m_useDynamic != 0);
    // Without blocking, setText on the first edit would emit textChanged and run the refresh, and
    // UpdateData(true) would copy the second edit's old text over m_dynamicHtml before it is
    // shown. The check boxes need no blocker because setChecked does not emit clicked.
    const QSignalBlocker blockText(m_textEdit);
    const QSignalBlocker blockHtml(m_htmlEdit);
    m_textEdit->setText(FromCodePage(m_dynamicText));
    m_htmlEdit->setText(FromCodePage(m_dynamicHtml));
}

void CPropPageAttachments::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    // The list is filled here rather than in the constructor, each path placed by InsertSorted.
    for (const std::string& path : m_attachments)
        PageTools::InsertSorted(*m_list, path);
    QPixmap icon = LoadUiBitmap(IDB_ATTACHMENT);
    icon.setMask(icon.createMaskFromColor(QColor(0, 255, 0), Qt::MaskInColor));
    m_attachmentIcon->setPixmap(icon);
    m_textBrowse->setIcon(LoadUiIcon(IDI_BROWSE));
    m_htmlBrowse->setIcon(LoadUiIcon(IDI_BROWSE));
    m_textEditButton->setIcon(LoadUiIcon(IDI_OPEN_TEXT));
    m_htmlEditButton->setIcon(LoadUiIcon(IDI_EDIT_HTML));
    UpdateControls();
}

void CPropPageAttachments::UpdateControls()
{
    // Uses the stored flags, so callers must have read the widgets with UpdateData(true) first.
    const bool attach = m_attachFiles != 0;
    std::vector<int> selected;
    m_list->GetSelectedItems(selected);
    m_list->setEnabled(attach);
    m_add->setEnabled(attach);
    // Remove needs attachments turned on and at least one selected row.
    m_remove->setEnabled(attach && !selected.empty());
    const bool dynamic = m_useDynamic != 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_textEdit, m_htmlEdit, m_textLabel, m_htmlLabel,
                                                           m_textBrowse, m_htmlBrowse})
        widget->setEnabled(dynamic);
    // The edit buttons also need PageTools::IsSet to accept their stored path.
    m_textEditButton->setEnabled(dynamic && PageTools::IsSet(m_dynamicText));
    m_htmlEditButton->setEnabled(dynamic && PageTools::IsSet(m_dynamicHtml));
}

void CPropPageAttachments::OnAdd()
{
    std::string path;
    // When BrowseFile returns false, the list stays unchanged.
    if (!PageTools::BrowseFile(this, path, QString::fromLatin1(PageTools::AllFilesFilter), QString()))
        return;
    // A path already in the list is not added twice: its row is selected and the list gets focus
    // instead.
    const int existing = PageTools::FindExactRow(*m_list, path);
    if (existing >= 0)
    {
        PageTools::SelectRow(*m_list, existing);
        m_list->setFocus();
        return;
    }
    PageTools::InsertSorted(*m_list, path);
    m_list->resizeColumnToContents(0);
}

void CPropPageAttachments::OnRemove()
{
    std::vector<int> selected;
    m_list->GetSelectedItems(selected);
    // Rows are taken from the back of the selection, so with indices in rising order each removal
    // leaves the lower indices still on their items. takeTopLevelItem hands the item to the
    // caller, hence the delete.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row)
        delete m_list->takeTopLevelItem(*row);
    UpdateControls();
}

void CPropPageAttachments::BrowseDynamic(bool html)
{
    // Reads the edits first so that the browse starts from, and writes into, the path as currently
    // typed. path refers to the matching member.
    UpdateData(true);
    std::string& path = html ? m_dynamicHtml : m_dynamicText;
    if (!PageTools::BrowseFile(this, path,
                               QString::fromLatin1(html ? PageTools::HtmlFilter : PageTools::TextFilter),
                               QString::fromLatin1(html ? "htm" : "txt")))
        return;
    // Shows the chosen path in the edit. UpdateData blocks textChanged, so the refresh does not
    // run and the enabling is redone here.
    UpdateData(false);
    UpdateControls();
}

bool CPropPageAttachments::OnWizardNext()
{
    // Only enabled edits are checked. With dynamic content off, their text cannot hold Next back,
    // though UpdateData still stores it.
    for (const QLineEdit* edit : {m_textEdit, m_htmlEdit})
        if (edit->isEnabled() && !PageTools::PathFitsCodePage(this, edit->text().trimmed()))
            return false;
    UpdateData(true);
    // The list rows become the attachments only here, so list changes reach SaveToJob only through
    // this copy.
    m_attachments = CStrVector<0>(PageTools::RowTexts(*m_list));
    return true;
}

void CPropPageAttachments::SaveToJob(CJob& job) const
{
    job.SetAttachFile(m_attachFiles);
    job.SetAttachments(m_attachments);
    job.SetUseDynamicFiles(m_useDynamic);
    job.SetDynamicTextFile(m_dynamicText);
    job.SetDynamicHtmlFile(m_dynamicHtml);
}
