/*
 * Builds the wizard page for the rule's name and its disclaimer templates, and moves the values
 * between a CJob, members and widgets. The four template rows share one TemplateLine layout, and
 * each line points at the member string it edits. UpdateData and UpdateControls therefore loop
 * over the lines, and Browse and Open work on the line that was clicked. Typing or clicking reads
 * the widgets into the members with UpdateData(true) and then redoes the enabling. OnWizardNext
 * refuses to go on while a chosen kind lacks a usable template, and SaveToJob writes the trimmed
 * members into the job.
 */
#include "configui/PropPageDisclaimers.h"

#include "common/Paths.h"
#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/InstallerModule.h"
#include "configui/PageTools.h"
#include "configui/StringTable.h"
#include "configui/UiImages.h"
#include "configui/WaitCursor.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const QColor kHintColour(100, 102, 100);

// Makes a label drawn in kHintColour by setting the WindowText role of its own palette.
QLabel* Hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kHintColour);
    label->setPalette(palette);
    return label;
}

QLabel* IconLabel(int id, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(LoadUiIcon(id));
    return label;
}
} // namespace

CPropPageDisclaimers::CPropPageDisclaimers(const CJob& job)
    : CJobPropertyPage(tr("Disclaimer / Vorlage(n)")), m_description(job.GetName()),
      m_textTop(job.GetTextTemplateTop()), m_textBottom(job.GetTextTemplate()),
      m_htmlTop(job.GetHtmlTemplateTop()), m_htmlBottom(job.GetHtmlTemplate()),
      m_useText(job.GetUseTextDisclaimer()), m_useHtml(job.GetUseHtmlDisclaimer())
{
    setObjectName(QStringLiteral("pageDisclaimers"));
    CreateControls();
}

// Builds one template row. Object names join kind, position and role: html and top give
// htmlTopEdit, htmlTopBrowse and htmlTopEditButton, while text and bottom give textBottomOpen for
// the open button.
CPropPageDisclaimers::TemplateLine CPropPageDisclaimers::MakeLine(std::string* path, bool html, bool top)
{
    const QString prefix =
        QString::fromLatin1(html ? "html" : "text") + QString::fromLatin1(top ? "Top" : "Bottom");
    TemplateLine line{path,
                      new QLabel(tr("Vorlage:"), this),
                      new QLineEdit(this),
                      new QPushButton(this),
                      new QPushButton(this),
                      html,
                      top};
    line.edit->setObjectName(prefix + QStringLiteral("Edit"));
    line.browse->setObjectName(prefix + QStringLiteral("Browse"));
    line.open->setObjectName(prefix + (html ? QStringLiteral("EditButton") : QStringLiteral("Open")));
    for (QPushButton* button : {line.browse, line.open})
        button->setFixedSize(24, 22);
    return line;
}

void CPropPageDisclaimers::CreateControls()
{
    // The order is fixed as index kind * 2 + position, with kind 0 text and 1 HTML, and position 0
    // top and 1 bottom; the layout loop below relies on it.
    m_lines[0] = MakeLine(&m_textTop, false, true);
    m_lines[1] = MakeLine(&m_textBottom, false, false);
    m_lines[2] = MakeLine(&m_htmlTop, true, true);
    m_lines[3] = MakeLine(&m_htmlBottom, true, false);
    m_descriptionEdit = new QLineEdit(this);
    m_descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    m_useTextCheck =
        new QCheckBox(tr("bei Nur-Text Nachrichten (PlainText) diese Vorlage(n) anwenden:"), this);
    m_useTextCheck->setObjectName(QStringLiteral("useTextCheck"));
    m_useHtmlCheck = new QCheckBox(tr("bei HTML oder RTF Nachrichten diese Vorlage(n) anwenden:"), this);
    m_useHtmlCheck->setObjectName(QStringLiteral("useHtmlCheck"));
    auto* help = new QPushButton(tr("&Platzhalter..."), this);
    help->setObjectName(QStringLiteral("placeholderButton"));

    auto* intro = new QLabel(
        tr("Definieren Sie nachstehend ob und welche Vorlage (Disclaimer) automatisch an jede nach "
           "extern ausgehende Nachricht eingefügt bzw. angehängt werden soll. Platzhalter in den "
           "Vorlagen werden beim SMTP-Versand ermittelt und automatisch ersetzt werden..."),
        this);
    intro->setWordWrap(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Beschreibung:"), this), 0, 0);
    grid->addWidget(m_descriptionEdit, 0, 1, 1, 4);
    // Traced rows: 0 description, 1 text check, 2 and 3 text top and bottom, 4 hint, 5 HTML check,
    // 6 and 7 HTML top and bottom, 8 hint.
    int row = 1;
    for (int kind = 0; kind < 2; ++kind)
    {
        grid->addWidget(kind == 0 ? m_useTextCheck : m_useHtmlCheck, row++, 0, 1, 5);
        for (int position = 0; position < 2; ++position)
        {
            TemplateLine& line = m_lines[kind * 2 + position];
            grid->addWidget(line.label, row, 0);
            grid->addWidget(line.edit, row, 1);
            grid->addWidget(line.browse, row, 2);
            grid->addWidget(line.open, row, 3);
            grid->addWidget(IconLabel(line.top ? IDI_TOP_TEMPLATE : IDI_BOTTOM_TEMPLATE, this), row, 4);
            ++row;
        }
        grid->addWidget(Hint(tr("(UNC-Pfade verwenden...)"), this), row++, 1);
    }
    auto* legend = new QGridLayout;
    legend->addWidget(IconLabel(IDI_TOP_TEMPLATE, this), 0, 0);
    legend->addWidget(Hint(tr("(Vorlage wird stets ganz oben eingefügt) "), this), 0, 1);
    legend->addWidget(IconLabel(IDI_BOTTOM_TEMPLATE, this), 1, 0);
    legend->addWidget(Hint(tr("(Vorlage wird stets am Ende angehängt)"), this), 1, 1);
    legend->setColumnStretch(1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(legend, 1);
    bottom->addWidget(help, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(bottom);

    for (TemplateLine& line : m_lines)
    {
        // Points into the member array m_lines, which is not reassigned after this, so each
        // handler finds its own row for the life of the page.
        TemplateLine* current = &line;
        connect(line.browse, &QPushButton::clicked, this,
                [this, current] { RunGuarded(this, [&] { Browse(*current); }); });
        connect(line.open, &QPushButton::clicked, this,
                [this, current] { RunGuarded(this, [&] { Open(*current); }); });
        // Typing in any template edit stores all four paths at once and updates the open buttons.
        connect(line.edit, &QLineEdit::textChanged, this,
                [this]
                {
                    UpdateData(true);
                    UpdateControls();
                });
    }
    for (QCheckBox* box : {m_useTextCheck, m_useHtmlCheck})
        connect(box, &QCheckBox::clicked, this,
                [this]
                {
                    UpdateData(true);
                    UpdateControls();
                });
    connect(help, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnPlaceholderHelp(); }); });
    // Fills the widgets from the values copied out of the job.
    UpdateData(false);
}

// With true, writes each edit's text through its line's path pointer into m_textTop, m_textBottom,
// m_htmlTop or m_htmlBottom; with false, the reverse.
void CPropPageDisclaimers::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate)
    {
        m_description = ToCodePage(m_descriptionEdit->text());
        for (TemplateLine& line : m_lines)
            *line.path = ToCodePage(line.edit->text());
        m_useText = m_useTextCheck->isChecked() ? 1 : 0;
        m_useHtml = m_useHtmlCheck->isChecked() ? 1 : 0;
        return;
    }
    const QSignalBlocker blockDescription(m_descriptionEdit);
    m_descriptionEdit->setText(FromCodePage(m_description));
    for (TemplateLine& line : m_lines)
    {
        // Blocks textChanged, so that filling one edit does not run UpdateData(true) and overwrite
        // the paths of the edits not yet filled.
        const QSignalBlocker block(line.edit);
        line.edit->setText(FromCodePage(*line.path));
    }
    m_useTextCheck->setChecked(m_useText != 0);
    m_useHtmlCheck->setChecked(m_useHtml != 0);
}

void CPropPageDisclaimers::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    for (TemplateLine& line : m_lines)
    {
        line.browse->setIcon(LoadUiIcon(IDI_BROWSE));
        line.open->setIcon(LoadUiIcon(line.html ? IDI_EDIT_HTML : IDI_OPEN_TEXT));
    }
    UpdateControls();
    // The wizard starts in the description, its first Tab stop: what is typed first replaces it.
    m_descriptionEdit->selectAll();
    m_descriptionEdit->setFocus();
}

void CPropPageDisclaimers::UpdateControls()
{
    for (const TemplateLine& line : m_lines)
    {
        // A line is enabled by its own kind's flag, so checking only the HTML box leaves both text
        // lines disabled.
        const bool used = (line.html ? m_useHtml : m_useText) != 0;
        for (QWidget* widget : {static_cast<QWidget*>(line.label), static_cast<QWidget*>(line.edit),
                                static_cast<QWidget*>(line.browse)})
            widget->setEnabled(used);
        // The open button also needs PageTools::IsSet to accept the stored path.
        line.open->setEnabled(used && PageTools::IsSet(*line.path));
    }
}

void CPropPageDisclaimers::Browse(TemplateLine& line)
{
    // Reads the edits first so that the browse starts from, and writes into, the path currently
    // typed in this line.
    UpdateData(true);
    const QString filter = QString::fromLatin1(line.html ? PageTools::HtmlFilter : PageTools::TextFilter);
    if (!PageTools::BrowseFile(this, *line.path, filter, QString::fromLatin1(line.html ? "htm" : "txt")))
        return;
    // Shows the chosen path. UpdateData blocks textChanged, so the enabling is redone here.
    UpdateData(false);
    UpdateControls();
}

void CPropPageDisclaimers::Open(const TemplateLine& line)
{
    UpdateData(true);
    // Text templates are opened with the verb open, HTML templates with edit.
    PageTools::OpenWithVerb(this, *line.path, line.html ? "edit" : "open");
}

void CPropPageDisclaimers::OnPlaceholderHelp()
{
    CWaitCursor wait;
    const std::string path = GetModuleFolder(InstallerModuleHandle()) + "VYRDisclaimerPlatzhalter.html";
    // When the help file is absent, the missing path is shown in an error box and nothing is
    // opened.
    if (!PathFileExistsA(path.c_str()))
    {
        PageTools::Box(this, LoadUiString(IDS_DOES_NOT_EXIST).arg(FromCodePage(path)), MB_ICONHAND);
        return;
    }
    PageTools::OpenWithVerb(this, path, "open");
}

// Trims both paths in place, so the trimmed text stays in the members. The checks run in order:
// bottom file exists, top file exists, at least one path set. For example, an empty bottom and a
// top naming an absent file give the not-found message for top. Two empty paths give the
// noTemplateId message.
QString CPropPageDisclaimers::CheckKind(std::string& bottom, std::string& top, UINT noTemplateId) const
{
    bottom = TrimWhiteSpace(bottom);
    if (!bottom.empty() && !PathFileExistsA(bottom.c_str()))
        return LoadUiString(IDS_TEMPLATE_NOT_FOUND).arg(FromCodePage(bottom));
    top = TrimWhiteSpace(top);
    if (!top.empty() && !PathFileExistsA(top.c_str()))
        return LoadUiString(IDS_TEMPLATE_NOT_FOUND).arg(FromCodePage(top));
    if (bottom.empty() && top.empty())
        return LoadUiString(noTemplateId);
    return {};
}

bool CPropPageDisclaimers::OnWizardNext()
{
    // Only enabled edits must fit the code page, so the paths of an unchecked kind cannot block
    // Next.
    for (const TemplateLine& line : m_lines)
        if (line.edit->isEnabled() && !PageTools::PathFitsCodePage(this, line.edit->text().trimmed()))
            return false;
    UpdateData(true);
    QString message;
    // The text kind is checked first, and the HTML kind only when the text kind passed, so at most
    // one message is shown.
    if (m_useText)
        message = CheckKind(m_textBottom, m_textTop, IDS_NO_TEXT_TEMPLATE);
    if (message.isEmpty() && m_useHtml)
        message = CheckKind(m_htmlBottom, m_htmlTop, IDS_NO_HTML_TEMPLATE);
    if (message.isEmpty())
        return true;
    PageTools::Box(this, message, MB_ICONEXCLAMATION);
    return false;
}

void CPropPageDisclaimers::SaveToJob(CJob& job) const
{
    // Trims every field again, because CheckKind trims only the kinds in use and the description
    // is trimmed nowhere else.
    job.SetName(TrimWhiteSpace(m_description));
    job.SetTextTemplateTop(TrimWhiteSpace(m_textTop));
    job.SetTextTemplate(TrimWhiteSpace(m_textBottom));
    job.SetHtmlTemplateTop(TrimWhiteSpace(m_htmlTop));
    job.SetHtmlTemplate(TrimWhiteSpace(m_htmlBottom));
    job.SetUseTextDisclaimer(m_useText);
    job.SetUseHtmlDisclaimer(m_useHtml);
}
