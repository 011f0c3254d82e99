#include "engine/DisclaimerInserter.h"

#include "common/TextFile.h"
#include "common/VYRException.h"
#include "engine/BodySearch.h"
#include "engine/Bstr.h"
#include "engine/CdoText.h"
#include "engine/ProcessorCollaborators.h"
#include "engine/ProcessorLogText.h"
#include "platform/com/ComError.h"

namespace
{
constexpr const char* kFailedToRead = VYR_NESTED "Failed to read disclaimer file \"%s\". ";
constexpr const char* kUnknownErrorReading = VYR_NESTED "Unknown error while reading file \"%s\". ";
constexpr const char* kDynamicFileEmpty = VYR_NESTED "Dynamic file [%s] no contents.";
constexpr char16_t kLineEnd[] = u"\r\n";
constexpr std::size_t kLineEndLength = 2;
constexpr std::size_t kEndDecorationRoom = 16;
std::u16string RemoveFirstDisclaimerMarker(std::u16string text)
{
    const int position = FindDisclaimerMarker(text);
    if (position >= 0)
        text.erase(static_cast<std::size_t>(position), std::char_traits<char16_t>::length(kDisclaimerMarker));
    return text;
}
} // namespace

CDisclaimerInserter::CDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                                         const CMessageAttachments& attachments, CProcessorLog& log)
    : m_rule(rule), m_senderData(senderData), m_attachments(attachments), m_log(log)
{
}

int CDisclaimerInserter::Insert(CComPtrT<IMessage>& message)
{
    // The body is searched where the message class handed it over; only the replacements make
    // a text of their own.
    CBstr read;
    ReadBodyInto(message.Get(), BodyGetter(), read);
    std::u16string replaced;
    std::u16string_view body = BstrView(read.Get());
    if (ApplyGlobalReplacements(body, replaced))
    {
        body = replaced;
        read.Reset();
    }
    PrepareTemplateParser();

    bool added = false;
    const std::u16string disclaimer = BottomDisclaimer(added);
    std::u16string top;
    const bool hasTop = PrepareTopTemplate(top);
    added = hasTop || added;

    // Written back only when something was added; a body the message class leaves as it was got
    // nothing, and neither did its replacements.
    if (!added)
        return 0;
    std::u16string placed = Place(body, disclaimer.c_str());
    if (hasTop)
        PlaceTop(placed, top);
    // Neither the text as read nor its replaced form is needed any more. (Assigning an empty
    // string would keep the buffer.)
    std::u16string().swap(replaced);
    read.Reset();
    if (WriteBack(message, std::move(placed)))
        return 1;
    m_replacements = 0;
    return 0;
}

bool CDisclaimerInserter::ApplyGlobalReplacements(std::u16string_view body, std::u16string& replaced)
{
    const CReplacements& table = Replacements();
    if (table.empty())
        return false;
    ConfigureParser(Parser(), IsHtml() ? 1 : 0, nullptr, nullptr, 0);
    Parser().LoadReplacements(table);
    replaced = Fill(body);
    return true;
}

void CDisclaimerInserter::PrepareTemplateParser()
{
    ConfigureParser(Parser(), IsHtml() ? 1 : 0, &m_senderData, &m_attachments, Umlauts());
    Parser().LoadReplacements(Replacements());
}

std::u16string CDisclaimerInserter::Fill(std::u16string_view text)
{
    std::u16string filled = Parse(text);
    m_replacements += ParserReplacementCount(Parser());
    return filled;
}

std::u16string CDisclaimerInserter::BottomDisclaimer(bool& added)
{
    std::u16string disclaimer;
    const std::string bottomPath = BottomTemplatePath();
    if (UsesTemplates() && !bottomPath.empty())
        ReadTemplate(bottomPath, disclaimer, kFailedToRead, UnknownReadErrorFormat());
    if (!disclaimer.empty())
    {
        disclaimer = PrepareTemplate(disclaimer, bottomPath);
        added = true;
    }

    // The dynamic file is taken as written.
    const std::string dynamicPath = DynamicFilePath();
    if (!m_rule.GetUseDynamicFiles() || dynamicPath.empty())
        return disclaimer;
    std::u16string dynamic;
    if (ReadTemplate(dynamicPath, dynamic, nullptr, UnknownReadErrorFormat()) && dynamic.empty())
        m_log.ErrorFormat(kDynamicFileEmpty, dynamicPath.c_str());
    if (!dynamic.empty())
    {
        dynamic = PrepareDynamicFile(dynamic);
        disclaimer += DynamicFileSeparator();
        disclaimer += dynamic;
        added = true;
    }
    return disclaimer;
}

bool CDisclaimerInserter::PrepareTopTemplate(std::u16string& top)
{
    const std::string topPath = TopTemplatePath();
    if (!UsesTemplates() || topPath.empty())
        return false;
    ReadTemplate(topPath, top, kFailedToRead, kUnknownErrorReading);
    if (top.empty())
        return false;
    top = PrepareTemplate(top, topPath);
    return true;
}

std::u16string CDisclaimerInserter::Place(std::u16string_view body, const char16_t* disclaimer) const
{
    const std::u16string text = disclaimer != nullptr ? disclaimer : u"";
    bool placed = false;
    std::u16string result = PlaceInMarkedBody(body, text, placed);
    return placed ? result : AtEnd(std::move(result), text);
}

namespace
{
// The parts joined in one text, with room for `more` code units behind them (what the end may
// add, and the line end of the write back), so that nothing is copied again.
std::u16string Joined(std::initializer_list<std::u16string_view> parts, std::size_t more)
{
    std::size_t size = more;
    for (const std::u16string_view part : parts)
        size += part.size();
    std::u16string joined;
    joined.reserve(size);
    for (const std::u16string_view part : parts)
        joined.append(part);
    return joined;
}
} // namespace

// The disclaimer before the rule's marker phrase or at "@@DISCLAIMER@@"; when the body marks no
// place, `placed` stays false and the body comes back ready for the end.
std::u16string CDisclaimerInserter::PlaceInMarkedBody(std::u16string_view body,
                                                      const std::u16string& disclaimer, bool& placed) const
{
    const std::size_t markerLength = std::char_traits<char16_t>::length(kDisclaimerMarker);
    // What AtEnd adds around the disclaimer is short: a line break and tags at most.
    const std::size_t endRoom = disclaimer.size() + kEndDecorationRoom + kLineEndLength;
    if (m_rule.GetInsertAtText())
    {
        const int position = FindMarker(body);
        if (position < 0)
            return RemoveFirstDisclaimerMarker(Joined({body}, endRoom));
        placed = true;
        const std::size_t at = static_cast<std::size_t>(position);
        return RemoveFirstDisclaimerMarker(
            Joined({body.substr(0, at), AtMarker(disclaimer), body.substr(at)}, kLineEndLength));
    }
    const int position = FindDisclaimerMarker(body);
    if (position < 0)
        return Joined({body}, endRoom);
    placed = true;
    const std::size_t at = static_cast<std::size_t>(position);
    return Joined({body.substr(0, at), disclaimer, body.substr(at + markerLength)}, kLineEndLength);
}

int CDisclaimerInserter::FindMarker(std::u16string_view body) const
{
    const CReplacements& table = Replacements();
    const bool html = IsHtml();
    // The phrases see the global replacements the body went through; the table is loaded once
    // for all of them.
    CParser parser;
    if (!table.empty())
    {
        ConfigureParser(parser, html ? 1 : 0, nullptr, nullptr, 0);
        parser.LoadReplacements(table);
    }
    for (const std::string& listed : Markers())
    {
        std::u16string phrase = ToWide(listed);
        if (!table.empty())
            phrase = ParseText(parser, phrase);
        const bool colourGuard = html && phrase == u"#";
        for (std::size_t from = 0;;)
        {
            const int position = FindIgnoringAsciiCase(body, phrase, from);
            if (position < 0)
                break;
            // A "#" marker never matches the "#" of a colour value.
            if (colourGuard && position >= 6 &&
                EqualsAtIgnoringAsciiCase(body, static_cast<std::size_t>(position - 6), u"color=#"))
            {
                from = static_cast<std::size_t>(position) + 1;
                continue;
            }
            return position;
        }
    }
    return -1;
}

// A failure is logged (with the prefix, or the exception's text alone when there is none) and
// leaves the text empty.
bool CDisclaimerInserter::ReadTemplate(const std::string& path, std::u16string& text,
                                       const char* failedPrefix, const char* unknownErrorFormat)
{
    text.clear();
    try
    {
        CTextFile().ReadTextFile(path, text);
        return true;
    }
    catch (const CVYRException& exception)
    {
        text.clear();
        if (failedPrefix != nullptr)
            m_log.Error((FormatString(failedPrefix, path.c_str()) + ExceptionText(exception)).c_str());
        else
            m_log.Error((VYR_NESTED + ExceptionText(exception)).c_str());
    }
    catch (...)
    {
        text.clear();
        m_log.ErrorFormat(unknownErrorFormat, path.c_str());
    }
    return false;
}

bool CDisclaimerInserter::WriteBack(CComPtrT<IMessage>& message, std::u16string body)
{
    body += kLineEnd;
    const CBstr text(body);
    std::u16string().swap(body);
    if (!message)
        ThrowComError(E_POINTER);
    const HRESULT result = (message.Get()->*BodySetter())(text.Get());
    if (SUCCEEDED(result))
        return true;
    // One line, with the message class's reason where it gives one (a body it cannot rewrite
    // without loss is left as it was).
    try
    {
        ThrowComError(result, message.Get());
    }
    catch (const CComError& error)
    {
        if (error.DescriptionA().empty())
            m_log.Error(WriteFailedText());
        else
            m_log.ErrorFormat("%s %s", WriteFailedText(), error.DescriptionA().c_str());
    }
    return false;
}
