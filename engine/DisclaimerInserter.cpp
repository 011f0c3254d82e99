#include "engine/DisclaimerInserter.h"

#include "common/VYRException.h"
#include "engine/BodyPieces.h"
#include "engine/BodySearch.h"
#include "engine/Bstr.h"
#include "engine/CdoText.h"
#include "engine/ProcessorCollaborators.h"
#include "engine/ProcessorLogText.h"
#include "engine/TemplateFiles.h"
#include "platform/com/ComError.h"

#include <algorithm>

namespace
{
constexpr const char* kFailedToRead = VYR_NESTED "Failed to read disclaimer file \"%s\". ";
constexpr const char* kUnknownErrorReading = VYR_NESTED "Unknown error while reading file \"%s\". ";
constexpr const char* kDynamicFileEmpty = VYR_NESTED "Dynamic file [%s] no contents.";
constexpr char16_t kLineEnd[] = u"\r\n";

void RemoveFirstDisclaimerMarker(CBodyPieces& body)
{
    const std::size_t position = body.Find(kDisclaimerMarker);
    if (position != CBodyPieces::npos)
        body.Erase(position, std::char_traits<char16_t>::length(kDisclaimerMarker));
}

// The message's offer to lend its bodies as bytes; empty when it makes none.
CComPtrT<IMessageBodyBytes> BodyBytesOf(IMessage* message)
{
    CComPtrT<IMessageBodyBytes> lender;
    if (message == nullptr || FAILED(message->QueryInterface(IID_IMessageBodyBytes, lender.OutVoid())))
        lender.Release();
    return lender;
}
} // namespace

CDisclaimerInserter::CDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                                         const CMessageAttachments& attachments, CProcessorLog& log)
    : m_rule(rule), m_senderData(senderData), m_attachments(attachments), m_log(log)
{
}

int CDisclaimerInserter::Insert(CComPtrT<IMessage>& message)
{
    LoadReplacementTable();
    std::vector<std::u16string> phrases = MarkerPhrases(Parser());
    // The body is searched where the message lent or handed it over; only the replacements make
    // a text of their own.
    CBodyHolder holder;
    CBodyPieces body = ReadBody(message.Get(), holder);
    PrepareTemplateParser();

    bool added = false;
    std::u16string disclaimer = BottomDisclaimer(added);
    std::u16string top;
    const bool hasTop = PrepareTopTemplate(top);
    added = hasTop || added;
    if (m_templatesFilled)
        m_templatesFilled();

    // Written back only when something was added; a body the message class leaves as it was got
    // nothing, and neither did its replacements.
    if (!added)
        return 0;
    // The room for a filled body is taken once the templates are read, so that it never stands
    // beside what reading them needs.
    if (holder.fillPending)
        body = FillLentBody(message.Get(), holder, AddedSize(disclaimer, top));
    PlaceInto(body, std::move(disclaimer), phrases);
    std::vector<std::u16string>().swap(phrases);
    if (hasTop)
        PlaceTop(body, std::move(top));
    body.Append(kLineEnd);
    if (WriteBack(message, body, holder))
        return 1;
    m_replacements = 0;
    return 0;
}

void CDisclaimerInserter::LoadReplacementTable()
{
    const CReplacements& table = Replacements();
    if (table.empty())
        return;
    ConfigureParser(Parser(), IsHtml() ? 1 : 0, nullptr, nullptr, 0);
    Parser().LoadReplacements(table);
}

CBodyPieces CDisclaimerInserter::ReadBody(IMessage* message, CBodyHolder& holder)
{
    const bool replaces = !Replacements().empty();
    // Bytes the replacement table would change are filled as UTF-16, as the parser fills.
    if (CComPtrT<IMessageBodyBytes> lender = BodyBytesOf(message))
    {
        const BOOL html = IsHtml() ? TRUE : FALSE;
        const char* data = nullptr;
        std::size_t size = 0;
        for (const bool latin1 : {false, true})
        {
            const HRESULT lent =
                latin1 ? lender->ViewLatin1Body(html, &data, &size) : lender->ViewBody(html, &data, &size);
            const std::string_view bytes(data, lent == S_OK ? size : 0);
            if (lent != S_OK)
                continue;
            if (replaces && !Parser().LeavesUnchanged(bytes, latin1))
            {
                // HTML whose replacement entries change its bytes (the umlauts of the default
                // table) is filled as UTF-8 into room that the message lends in place of the
                // body; a body with "%%" is filled as UTF-16.
                const std::size_t filledSize =
                    !latin1 && IsHtml() ? Parser().Utf8FilledSize(bytes) : std::string_view::npos;
                if (filledSize == std::string_view::npos)
                    continue;
                holder.fillPending = true;
                holder.lender = std::move(lender);
                holder.unfilled = bytes;
                holder.filledSize = filledSize;
                return CBodyPieces(std::string_view());
            }
            holder.lender = std::move(lender);
            CBodyPieces body = latin1 ? CBodyPieces::Latin1(bytes) : CBodyPieces(bytes);
            if (replaces)
                FillLeftUnchanged(body);
            return body;
        }
    }
    return ReadBodyText(message, holder);
}

CBodyPieces CDisclaimerInserter::ReadBodyText(IMessage* message, CBodyHolder& holder)
{
    ReadBodyInto(message, BodyGetter(), holder.read);
    const std::u16string_view read = BstrView(holder.read.Get());
    if (Replacements().empty())
        return CBodyPieces(read);
    holder.replaced = Fill(read);
    holder.read.Reset();
    return CBodyPieces(holder.replaced);
}

// The replacement entries fill nothing but their own places, whatever the parser has of the
// sender since; a message that lends no room has its body filled as UTF-16, by a parser that
// again knows no sender, as it would have been before the templates.
CBodyPieces CDisclaimerInserter::FillLentBody(IMessage* message, CBodyHolder& holder, std::size_t added)
{
    holder.fillPending = false;
    char* room = nullptr;
    if (holder.lender->ReserveBody(TRUE, holder.filledSize, added, &room) == S_OK)
    {
        // Only the entries in UTF-8 fill the body, and nothing is filled after it: their memory
        // is given back rather than held beside the room.
        Parser().ReleaseWideReplacements();
        Parser().FillUtf8(holder.unfilled, room);
        Parser().ReleaseReplacements();
        return CBodyPieces(std::string_view(room, holder.filledSize));
    }
    holder.lender.Release();
    ConfigureParser(Parser(), IsHtml() ? 1 : 0, nullptr, nullptr, 0);
    CBodyPieces body = ReadBodyText(message, holder);
    PrepareTemplateParser();
    return body;
}

// The end placing adds no more than the marker placing, the top comes with a line end at most,
// and the body gets one line end.
std::size_t CDisclaimerInserter::AddedSize(const std::u16string& disclaimer, const std::u16string& top) const
{
    return Utf8Size(disclaimer) + Utf8Size(AtMarker(std::u16string())) + Utf8Size(top) +
           2 * Utf8Size(kLineEnd) + AttachedSize();
}

void CDisclaimerInserter::PrepareTemplateParser()
{
    // The replacement table is in the parser already.
    ConfigureParser(Parser(), IsHtml() ? 1 : 0, &m_senderData, &m_attachments, Umlauts());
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
    CParser parser;
    if (!Replacements().empty())
    {
        ConfigureParser(parser, IsHtml() ? 1 : 0, nullptr, nullptr, 0);
        parser.LoadReplacements(Replacements());
    }
    CBodyPieces pieces(body);
    PlaceInto(pieces, disclaimer != nullptr ? disclaimer : u"", MarkerPhrases(parser));
    return pieces.Text();
}

std::vector<std::u16string> CDisclaimerInserter::MarkerPhrases(CParser& parser) const
{
    std::vector<std::u16string> phrases;
    if (!m_rule.GetInsertAtText())
        return phrases;
    // The phrases see the global replacements the body went through.
    for (const std::string& listed : Markers())
        phrases.push_back(Replacements().empty() ? ToWide(listed) : ParseText(parser, ToWide(listed)));
    return phrases;
}

void CDisclaimerInserter::PlaceInto(CBodyPieces& body, std::u16string disclaimer,
                                    const std::vector<std::u16string>& phrases) const
{
    // One pass over the body as read finds the phrases, the typed position and the end tag.
    std::vector<std::u16string_view> patterns(phrases.begin(), phrases.end());
    const std::size_t typed = patterns.size();
    patterns.push_back(kDisclaimerMarker);
    const bool hasEndTag = !EndTag().empty();
    if (hasEndTag)
        patterns.push_back(EndTag());
    const bool html = IsHtml();
    const std::vector<std::size_t> found =
        body.FindEach(patterns,
                      [&](std::size_t pattern, std::size_t position)
                      {
                          // A "#" marker never matches the "#" of a colour value.
                          const bool colourGuard = html && pattern < typed && phrases[pattern] == u"#";
                          return !(colourGuard && position >= 6 && body.EqualsAt(position - 6, u"color=#"));
                      });
    std::size_t endTag = hasEndTag ? found[typed + 1] : CBodyPieces::npos;
    if (PlaceInMarkedBody(body, disclaimer, found, typed))
        return;
    // The end tag was found in the body as read; taking the typed position out may make one.
    if (m_rule.GetInsertAtText() && found[typed] != CBodyPieces::npos && hasEndTag)
        endTag = body.Find(EndTag());
    AtEnd(body, std::move(disclaimer), endTag);
}

// The disclaimer before the first phrase of the rule's list that the body holds, or at the typed
// position, as the rule says; false when the body marks no place.
bool CDisclaimerInserter::PlaceInMarkedBody(CBodyPieces& body, std::u16string& disclaimer,
                                            const std::vector<std::size_t>& found, std::size_t typed) const
{
    const std::size_t markerLength = std::char_traits<char16_t>::length(kDisclaimerMarker);
    if (m_rule.GetInsertAtText())
    {
        const auto phrase = std::find_if(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(typed),
                                         [](std::size_t position) { return position != CBodyPieces::npos; });
        const bool placed = phrase != found.begin() + static_cast<std::ptrdiff_t>(typed);
        if (placed)
        {
            body.Insert(*phrase, AtMarker(std::move(disclaimer)));
            RemoveFirstDisclaimerMarker(body);
        }
        else if (found[typed] != CBodyPieces::npos)
            body.Erase(found[typed], markerLength);
        return placed;
    }
    if (found[typed] == CBodyPieces::npos)
        return false;
    body.Erase(found[typed], markerLength);
    body.Insert(found[typed], std::move(disclaimer));
    return true;
}

// A failure is logged (with the prefix, or the exception's text alone when there is none) and
// leaves the text empty.
bool CDisclaimerInserter::ReadTemplate(const std::string& path, std::u16string& text,
                                       const char* failedPrefix, const char* unknownErrorFormat)
{
    text.clear();
    try
    {
        CTemplateFiles::Read(path, text);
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

bool CDisclaimerInserter::WriteBack(CComPtrT<IMessage>& message, CBodyPieces& body, CBodyHolder& holder)
{
    if (!message)
        ThrowComError(E_POINTER);
    HRESULT result = S_OK;
    if (holder.lender)
    {
        const std::vector<CBodyPiece> pieces = body.ForMessage();
        result = holder.lender->PutBody(IsHtml() ? TRUE : FALSE, pieces.data(), pieces.size());
    }
    else
    {
        // The text is joined before what it was joined from goes, and then given up for the BSTR.
        std::u16string joined = body.Text();
        holder.read.Reset();
        std::u16string().swap(holder.replaced);
        const CBstr text(joined);
        std::u16string().swap(joined);
        result = (message.Get()->*BodySetter())(text.Get());
    }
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
