/*
 * Builds the "Weitere Optionen" page and runs its preview. The constructor copies the job's five
 * extended switches into 0/1 members, and CreateControls lays out their checkboxes. UpdateData
 * moves those values between the members and the boxes, and SaveToJob writes the members into a
 * new CJobExtendedOptions. A preview click runs OnPreview and then RunPreview, which looks up the
 * logged-on user in the directory and saves the whole sheet into a scratch job. For each enabled
 * disclaimer kind, WritePreviewFile joins the template files and RenderPreview fills and opens the
 * result. ReportUnopened then groups open failures, and templates missing on disk are listed last.
 */
#include "configui/PropPageExtendedOptions.h"

#include "common/MessageAttachments.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#include "common/SenderDirectoryData.h"
#include "common/TextFile.h"
#include "configui/CodePageText.h"
#include "configui/DirectoryAction.h"
#include "configui/GuardedHandler.h"
#include "configui/InstallerModule.h"
#include "configui/JobPropertySheet.h"
#include "configui/PageTools.h"
#include "configui/PreviewFiles.h"
#include "configui/StringTable.h"
#include "configui/UiImages.h"
#include "configui/UiPlatform.h"
#include "configui/VYRMFCException.h"
#include "configui/WaitCursor.h"
#include "engine/RegExpReplacer.h"
#include "platform/adsi/ADSystemInfo.h"
#include "platform/adsi/LdapText.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/SystemMessage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace
{
// Regular expression and replacement that RenderPreview applies to each preview file's text before
// its placeholders are filled.
constexpr char16_t kSpellERepairPattern[] =
    u"%%(\\b|\\n)*<(\\b|\\n)*span(\\b|\\n)*class(\\b|\\n)*=(\\b|\\n)*SpellE(\\b|\\n)*>";
constexpr char16_t kSpellERepairReplacement[] = u"<span  class=SpellE>%%";

// The separator stands where the message body would be; the break precedes the dynamic file.
const std::u16string kTextSeparator = u"\r\n\r\n...\r\n\r\n";
// HTML counterparts of the text separator and break; WritePreviewFile picks the pair by its html
// flag.
const std::u16string kHtmlSeparator = u"<br><br>...<br><br>";
const std::u16string kTextBreak = u"\r\n";
const std::u16string kHtmlBreak = u"<br>";

// Each user-facing error on this page goes through here: a message box with the hand icon, titled
// with the application name.
void StopBox(QWidget* owner, const QString& text)
{
    CUiPlatform::Current().MessageBox(owner, text, ApplicationName(), MB_ICONHAND);
}

// The file's text as the engine reads a template; false when it cannot be read.
bool ReadTemplate(const std::string& path, std::u16string& text)
{
    // An empty path means the template is not configured, so nothing is read and the caller skips
    // that part.
    if (path.empty())
        return false;
    // Only CVYRException becomes false; any other exception passes on to the caller, and from
    // RunPreview on to OnPreview's handlers.
    try
    {
        CTextFile().ReadTextFile(path, text);
        return true;
    }
    catch (const CVYRException&)
    {
        return false;
    }
}

// Lets a unique_ptr own the BSTR from get_UserName and free it with SysFreeString on reset or
// destruction.
struct BstrDeleter
{
    void operator()(char16_t* text) const { SysFreeString(text); }
};

// Only configured paths that are absent on disk are listed, one per line: a missing "a.txt" adds
// "a.txt\n", and an empty path adds nothing.
void AddIfMissing(std::string& list, const std::string& path)
{
    if (!path.empty() && !PathFileExistsA(path.c_str()))
        list += path + "\n";
}
} // namespace

// Each switch is stored as exactly 1 or 0, the values UpdateData and SaveToJob test with == 1.
// CreateControls must come after these assignments, because it ends with UpdateData(false).
CPropPageExtendedOptions::CPropPageExtendedOptions(const CJob& job) : CJobPropertyPage(tr("Weitere Optionen"))
{
    setObjectName(QStringLiteral("pageExtendedOptions"));
    const CJobExtendedOptions options = job.GetExtendedOptions();
    m_textLineBreak = options.GetTextLineBreak() ? 1 : 0;
    m_htmlLineBreak = options.GetHtmlLineBreak() ? 1 : 0;
    m_suppressEmptyLines = options.GetSuppressEmptyLines() ? 1 : 0;
    m_inlineImages = options.GetInlineImages() ? 1 : 0;
    m_htmlBreaksInValues = options.GetHtmlBreaksInValues() ? 1 : 0;
    CreateControls();
}

void CPropPageExtendedOptions::CreateControls()
{
    // Creates a text-less checkbox owned by the page; its label comes from the grid row it is
    // placed in.
    auto check = [this](const char* name)
    {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    m_textLineBreakCheck = check("textLineBreak");
    m_htmlLineBreakCheck = check("htmlLineBreak");
    m_suppressEmptyLinesCheck = check("suppressEmptyLines");
    m_inlineImagesCheck = check("inlineImages");
    m_htmlBreaksInValuesCheck = check("htmlBreaksInValues");

    // Column 0 holds the labels, column 1 the plain-text boxes and column 2 the HTML/RTF boxes;
    // row 0 holds the two headers.
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Nur-Text\n(Plaintext)"), this), 0, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel(tr("HTML/RTF"), this), 0, 2, Qt::AlignHCenter);
    // A null box leaves its cell empty, so empty-line suppression has only a plain-text box and
    // the last two options only HTML boxes.
    const struct
    {
        QString label;
        QCheckBox* text;
        QCheckBox* html;
    } rows[] = {
        {tr("Automatischer Zeilenvorschub VOR Einfügen des Disclaimers:"), m_textLineBreakCheck,
         m_htmlLineBreakCheck},
        {tr("'Leere' Zeilen (aufgrund leerer AD-Werte) versuchen zu unterdrücken:"),
         m_suppressEmptyLinesCheck, nullptr},
        {tr("Bilder mit/an Nachricht versenden/anhängen (-> Inline-Images):"), nullptr, m_inlineImagesCheck},
        {tr("Zeilenvorschub in AD-Werten ersetzen (CRLF -> <BR>): "), nullptr, m_htmlBreaksInValuesCheck},
    };
    // Rows start at 1 below the headers; after the four options line is 5, which is where the hint
    // goes.
    int line = 1;
    for (const auto& row : rows)
    {
        auto* label = new QLabel(row.label, this);
        // Plain text format makes "<BR>" in a label show literally instead of being taken as rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        grid->addWidget(label, line, 0);
        if (row.text)
            grid->addWidget(row.text, line, 1, Qt::AlignHCenter);
        if (row.html)
            grid->addWidget(row.html, line, 2, Qt::AlignHCenter);
        ++line;
    }
    auto* hint = new QLabel(tr("(Platzhalter:  %%ANMERKUNG%%, %%STRASSE%%)"), this);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(100, 102, 100));
    hint->setPalette(hintPalette);
    // The hint spans all three columns, and column 0 stretches so the labels take the spare width.
    grid->addWidget(hint, line, 0, 1, 3, Qt::AlignRight);
    grid->setColumnStretch(0, 1);

    auto* preview = new QPushButton(tr("&Vorschau..."), this);
    preview->setObjectName(QStringLiteral("preview"));
    auto* previewRow = new QHBoxLayout;
    previewRow->addStretch(1);
    previewRow->addWidget(preview);

    auto* intro = new QLabel(tr("Definieren Sie nachstehend weitere Optionen..."), this);
    auto* icon = new QLabel(this);
    icon->setPixmap(LoadUiIcon(IDI_APPLICATION_ICON));
    auto* introRow = new QHBoxLayout;
    introRow->addWidget(icon, 0, Qt::AlignTop);
    introRow->addWidget(intro, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(introRow);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(previewRow);

    // The click goes through RunGuarded, and OnPreview also catches the errors of the preview
    // itself.
    connect(preview, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OnPreview(); }); });
    // Pushes the members set by the constructor into the boxes just created.
    UpdateData(false);
}

void CPropPageExtendedOptions::UpdateData(bool saveAndValidate)
{
    // One table pairs each member with its box, so loading and saving cover the same five
    // switches. Saving writes 1 or 0; loading checks a box only when its value is exactly 1.
    const std::pair<int*, QCheckBox*> pairs[] = {{&m_textLineBreak, m_textLineBreakCheck},
                                                 {&m_htmlLineBreak, m_htmlLineBreakCheck},
                                                 {&m_suppressEmptyLines, m_suppressEmptyLinesCheck},
                                                 {&m_inlineImages, m_inlineImagesCheck},
                                                 {&m_htmlBreaksInValues, m_htmlBreaksInValuesCheck}};
    for (const auto& [value, box] : pairs)
    {
        if (saveAndValidate)
            *value = box->isChecked() ? 1 : 0;
        else
            box->setChecked(*value == 1);
    }
}

void CPropPageExtendedOptions::SaveToJob(CJob& job) const
{
    // Starts from a default options object and sets all five switches from the members. The boxes
    // themselves are not read, so the result is only as current as the last UpdateData(true).
    CJobExtendedOptions options;
    options.SetTextLineBreak(m_textLineBreak == 1);
    options.SetHtmlLineBreak(m_htmlLineBreak == 1);
    options.SetSuppressEmptyLines(m_suppressEmptyLines == 1);
    options.SetInlineImages(m_inlineImages == 1);
    options.SetHtmlBreaksInValues(m_htmlBreaksInValues == 1);
    job.SetExtendedOptions(options);
}

void CPropPageExtendedOptions::OnKillActive()
{
    // Leaving the page copies the boxes into the members that SaveToJob reads.
    UpdateData(true);
}

bool CPropPageExtendedOptions::OnWizardNext()
{
    // Finish: the switches as the administrator left them.
    UpdateData(true);
    // Returning true lets the wizard move on; this page does no validation.
    return true;
}

void CPropPageExtendedOptions::OnPreview()
{
    // The wait cursor stays for the whole preview. COM failures are shown with the no-user-data
    // text plus the COM message and description, and anything else as a fatal error.
    CWaitCursor waitCursor;
    try
    {
        RunPreview();
    }
    catch (const CVYRMFCException& error)
    {
        error.ReportError(MB_ICONHAND);
    }
    catch (const CComError& error)
    {
        StopBox(this, QStringLiteral("%1\nCOM: %2\n%3")
                          .arg(LoadUiString(IDS_NO_USER_DATA), FromCodePage(error.ErrorMessage()),
                               FromCodePage(error.DescriptionA())));
    }
    catch (...)
    {
        StopBox(this, LoadUiString(IDS_FATAL_ERROR));
    }
}

void CPropPageExtendedOptions::RunPreview()
{
    // Reads the boxes first, so the scratch job built below carries the switches as they are
    // checked now.
    UpdateData(true);

    // The administrator who is logged on stands in for a sender.
    std::unique_ptr<char16_t, BstrDeleter> userName;
    {
        CDirectoryAction action(this);
        CComPtrT<IADsADSystemInfo> systemInfo;
        HRESULT result = CreateADSystemInfo(IID_IADsADSystemInfo, systemInfo.OutVoid());
        if (SUCCEEDED(result))
        {
            // name starts null, and reset takes it even when get_UserName fails, so the null and
            // empty tests below cover both outcomes.
            BSTR name = nullptr;
            result = systemInfo->get_UserName(&name);
            userName.reset(name);
        }
        // action.Check sees the result before anything else; a false answer ends the preview
        // without a message from this method.
        if (!action.Check(result))
            return;
        if (FAILED(result) || !userName || !*userName)
        {
            StopBox(this, LoadUiString(IDS_NO_USER_DATA));
            return;
        }
    }
    // An LDAP filter matching one user object by distinguished name; the name is converted to
    // multibyte and passed through EscapeFilterValue before it goes into the filter.
    const std::string filter = "(&(objectCategory=person)(objectClass=user)(distinguishedName=" +
                               EscapeFilterValue(WideToMultiByte(std::u16string_view(userName.get()))) + "))";
    CSenderDirectoryData senderData;
    {
        CWaitCursor lookupCursor;
        // A failed lookup shows the sender data's own error text and ends the preview.
        if (!senderData.LookupSenderInDirectory(filter))
        {
            StopBox(this, FromCodePage(senderData.GetErrorText()));
            return;
        }
    }

    auto* sheet = qobject_cast<CJobPropertySheet*>(wizard());
    // When the wizard is not a CJobPropertySheet, the preview silently does nothing.
    if (!sheet)
        return;
    // The sheet saves into a new CJob rather than the job being edited, so the preview uses the
    // sheet's current values.
    CRefCountPtr<CJob> scratch(new CJob(InstallerModuleHandle()));
    sheet->SaveToJob(*scratch);

    // Dynamic files count only when enabled; otherwise their paths stay empty, which ReadTemplate
    // and AddIfMissing both skip.
    const bool dynamic = scratch->GetUseDynamicFiles() != 0;
    const std::string dynamicText = dynamic ? scratch->GetDynamicTextFile() : std::string();
    const std::string dynamicHtml = dynamic ? scratch->GetDynamicHtmlFile() : std::string();
    // Starts the preview before any preview file is created through CPreviewFiles below.
    CPreviewFiles::Instance().BeginPreview();
    std::vector<std::pair<DWORD, std::string>> unopened;
    // An empty path means no template was readable, so that kind is not rendered. A failed open is
    // stored for ReportUnopened instead of being shown at once.
    const auto preview = [&](const std::string& path, bool html)
    {
        if (path.empty())
            return;
        if (const DWORD failure = RenderPreview(*scratch, path, senderData, html); failure != ERROR_SUCCESS)
            unopened.emplace_back(failure, path);
    };
    if (scratch->GetUseTextDisclaimer())
    {
        const std::string path =
            WritePreviewFile(scratch->GetTextTemplateTop(), scratch->GetTextTemplate(), dynamicText, false);
        preview(path, false);
    }
    if (scratch->GetUseHtmlDisclaimer())
    {
        const std::string path =
            WritePreviewFile(scratch->GetHtmlTemplateTop(), scratch->GetHtmlTemplate(), dynamicHtml, true);
        preview(path, true);
    }
    // Reporting after both kinds lets one cause shared by both files be told once.
    ReportUnopened(unopened);

    // Collects every configured but absent template of the enabled kinds into one message, after
    // the previews have run.
    std::string missing;
    if (scratch->GetUseTextDisclaimer())
    {
        AddIfMissing(missing, scratch->GetTextTemplate());
        AddIfMissing(missing, scratch->GetTextTemplateTop());
        AddIfMissing(missing, dynamicText);
    }
    if (scratch->GetUseHtmlDisclaimer())
    {
        AddIfMissing(missing, scratch->GetHtmlTemplate());
        AddIfMissing(missing, scratch->GetHtmlTemplateTop());
        AddIfMissing(missing, dynamicHtml);
    }
    if (!missing.empty())
        StopBox(this, LoadUiString(IDS_TEMPLATE_NOT_FOUND).arg(FromCodePage(missing)));
}

std::string CPropPageExtendedOptions::WritePreviewFile(const std::string& topPath,
                                                       const std::string& bottomPath,
                                                       const std::string& dynamicPath, bool html) const
{
    // The preview file is created before any template is read, so it exists and is written even
    // when the empty path is returned.
    const std::string path = CPreviewFiles::Instance().Create(bottomPath, html ? ".html" : ".txt");
    std::u16string joined;
    std::u16string part;
    bool anyRead = false;
    if (ReadTemplate(topPath, part))
    {
        joined += part;
        anyRead = true;
    }
    // The separator is always added, even without a top part. With top "A", bottom "B", dynamic
    // "C" and text mode, the result is "A\r\n\r\n...\r\n\r\nB\r\nC".
    joined += html ? kHtmlSeparator : kTextSeparator;
    if (ReadTemplate(bottomPath, part))
    {
        joined += part;
        anyRead = true;
    }
    if (ReadTemplate(dynamicPath, part))
    {
        // The break is added only when the dynamic file was read, so no trailing break appears
        // without it.
        joined += html ? kHtmlBreak : kTextBreak;
        joined += part;
        anyRead = true;
    }
    WritePreviewText(path, joined);
    // anyRead decides only what is returned; the joined text is written in any case.
    return anyRead ? path : std::string();
}

void CPropPageExtendedOptions::ReportUnopened(const std::vector<std::pair<DWORD, std::string>>& unopened)
{
    // Without a viewer both previews fail alike: the cause is told once, with both files.
    std::vector<DWORD> reported;
    // Codes are taken in first-seen order, each handled once with all its paths: for
    // [(c,a),(d,b),(c,e)], c is reported with a and e, then d with b.
    for (const auto& [code, path] : unopened)
    {
        if (std::find(reported.begin(), reported.end(), code) != reported.end())
            continue;
        reported.push_back(code);
        std::vector<std::string> paths;
        for (const auto& [otherCode, otherPath] : unopened)
            if (otherCode == code)
                paths.push_back(otherPath);
        // A missing file association goes to PageTools::ReportOpenFailure with the path list;
        // every other code is reported as an OLE exception naming the paths.
        if (code == ERROR_NO_ASSOCIATION)
        {
            PageTools::ReportOpenFailure(nullptr, code, paths);
            continue;
        }
        std::string joined;
        for (const std::string& path : paths)
            joined += (joined.empty() ? "" : "\n") + path;
        CVYRMFCOLEException(code, joined, __FILE__, __LINE__).ReportError(MB_ICONHAND);
    }
}

DWORD CPropPageExtendedOptions::RenderPreview(const CJob& job, const std::string& path,
                                              const CSenderDirectoryData& senderData, bool html)
{
    try
    {
        std::u16string text;
        // Reads back the file WritePreviewFile just joined; the filled text overwrites it below.
        CTextFile().ReadTextFile(path, text);
        CRegExpReplacer spellE(kSpellERepairPattern, 0);
        text = spellE.Replace(text.c_str(), kSpellERepairReplacement, 1);

        // No message exists in a preview, so the parser gets an empty attachment set. It and
        // senderData are passed by address and live until after Parse.
        const CMessageAttachments noAttachments;
        const CJobExtendedOptions options = job.GetExtendedOptions();
        std::unique_ptr<CParser> parser;
        if (html)
        {
            // The HTML parser is built with the CRLF-to-break switch, and the text parser with
            // empty-line suppression. Each gets its own replacement table and umlaut setting from
            // the scratch job.
            auto htmlParser = std::make_unique<CParserHtml>(options.GetHtmlBreaksInValues() ? 1 : 0);
            htmlParser->LoadReplacements(job.GetHtmlReplacements());
            htmlParser->SetReplaceUmlauts(job.GetHtmlUmlauts());
            parser = std::move(htmlParser);
        }
        else
        {
            auto textParser = std::make_unique<CParserPureText>(options.GetSuppressEmptyLines() ? 1 : 0);
            textParser->LoadReplacements(job.GetTextReplacements());
            textParser->SetReplaceUmlauts(job.GetTextUmlauts());
            parser = std::move(textParser);
        }
        parser->SetSenderData(&senderData);
        parser->SetMessageAttachments(&noAttachments);
        parser->SetHtmlMode(html ? 1 : 0);
        // For plain text, Parse is called through the CParserPureText type, so that class's own
        // Parse is the one called.
        const std::u16string filled =
            html ? parser->Parse(text) : static_cast<CParserPureText&>(*parser).Parse(text);
        WritePreviewText(path, filled);

        // A result of 32 or below counts as a failed open; its code comes from GetLastError.
        // Errors caught below are reported here, and ERROR_SUCCESS keeps the caller from reporting
        // them again.
        if (ShellExecuteA(this, "open", path.c_str(), nullptr, nullptr, SW_SHOWDEFAULT) <= 32)
            return GetLastError();
    }
    catch (const CVYRMFCException& error)
    {
        error.ReportError(MB_ICONHAND);
    }
    catch (const CVYRException& error)
    {
        StopBox(this, FromCodePage(error.GetErrorText()));
    }
    return ERROR_SUCCESS;
}
