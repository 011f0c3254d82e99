#include "engine/HtmlDisclaimerInserter.h"

#include "common/Paths.h"
#include "engine/BodySearch.h"
#include "engine/ProcessorCollaborators.h"
#include "engine/ProcessorLogText.h"
#include "engine/RegExpReplacer.h"
#include "platform/win32/CodePageConverter.h"

#include <filesystem>

namespace
{
constexpr char16_t kHtmlBreak[] = u"<br>";
constexpr char16_t kBodyEndTag[] = u"</bo";
constexpr std::size_t kBodyEndTagRoom = 7;
constexpr char16_t kSpellERepairPattern[] =
    u"%%(\\b|\\n)*<(\\b|\\n)*span(\\b|\\n)*class(\\b|\\n)*=(\\b|\\n)*SpellE(\\b|\\n)*>";
constexpr char16_t kSpellERepairReplacement[] = u"<span  class=SpellE>%%";

// The part of a template between its body tags; all of it after the start tag when it has no
// end tag.
std::u16string CutToBody(const std::u16string& text)
{
    const int bodyStart = FindBodyTagEnd(text);
    const int bodyEnd = FindBodyEndTag(text);
    if (bodyEnd == -1)
        return text.substr(static_cast<std::size_t>(bodyStart + 1));
    if (bodyEnd > bodyStart + 1)
        return text.substr(static_cast<std::size_t>(bodyStart + 1),
                           static_cast<std::size_t>(bodyEnd - bodyStart - 1));
    return text;
}
// The text with what goes before and after it, taken once at its size: a disclaimer is the
// body's largest piece.
std::u16string Surrounded(std::u16string_view before, std::u16string text, std::u16string_view after)
{
    if (before.empty() && after.empty())
        return text;
    std::u16string surrounded;
    surrounded.reserve(before.size() + text.size() + after.size());
    surrounded.append(before).append(text).append(after);
    return surrounded;
}
} // namespace

CHtmlDisclaimerInserter::CHtmlDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                                                 const CMessageAttachments& attachments,
                                                 CInlineImagesProcessor& inlineImages, CProcessorLog& log)
    : CDisclaimerInserter(rule, senderData, attachments, log),
      m_parser(rule.GetExtendedOptions().GetHtmlBreaksInValues()), m_inlineImages(inlineImages)
{
}

bool CHtmlDisclaimerInserter::UsesTemplates() const
{
    return m_rule.GetUseHtmlDisclaimer();
}

std::string CHtmlDisclaimerInserter::BottomTemplatePath() const
{
    return m_rule.GetHtmlTemplate();
}

std::string CHtmlDisclaimerInserter::TopTemplatePath() const
{
    return m_rule.GetHtmlTemplateTop();
}

std::string CHtmlDisclaimerInserter::DynamicFilePath() const
{
    return m_rule.GetDynamicHtmlFile();
}

const CReplacements& CHtmlDisclaimerInserter::Replacements() const
{
    return m_rule.GetHtmlReplacements();
}

const CStrVector<0>& CHtmlDisclaimerInserter::Markers() const
{
    return m_rule.GetHtmlMarkers();
}

int CHtmlDisclaimerInserter::Umlauts() const
{
    return m_rule.GetHtmlUmlauts();
}

CDisclaimerInserter::BodyReader CHtmlDisclaimerInserter::BodyGetter() const
{
    return &IMessage::get_HTMLBody;
}

CDisclaimerInserter::BodyWriter CHtmlDisclaimerInserter::BodySetter() const
{
    return &IMessage::put_HTMLBody;
}

const char* CHtmlDisclaimerInserter::WriteFailedText() const
{
    return VYR_NESTED "Failed to set html body.";
}

const char* CHtmlDisclaimerInserter::UnknownReadErrorFormat() const
{
    return VYR_NESTED "Unknown error while reading file \"%s\". ";
}

CParser& CHtmlDisclaimerInserter::Parser()
{
    return m_parser;
}

bool CHtmlDisclaimerInserter::IsHtml() const
{
    return true;
}

std::u16string CHtmlDisclaimerInserter::Parse(std::u16string_view text)
{
    return ParseText(m_parser, text);
}

bool CHtmlDisclaimerInserter::SendsPicturesInline() const
{
    return m_rule.GetExtendedOptions().GetInlineImages();
}

std::u16string CHtmlDisclaimerInserter::PrepareTemplate(const std::u16string& text, const std::string& path)
{
    // A "%%" in front of a SpellE span moves behind it, so that the placeholder there is found.
    // Compiled once per thread: the replacer keeps its last match, so threads never share one.
    thread_local CRegExpReplacer spellE(kSpellERepairPattern, 0);
    std::u16string body = spellE.Replace(CutToBody(text).c_str(), kSpellERepairReplacement, 1);

    // Pictures may be named through a directory value, never through an attachment name, and
    // are taken only from the template's own folder.
    m_parser.HoldBackAttachmentNames(true);
    body = Fill(body);
    m_parser.HoldBackAttachmentNames(false);
    if (SendsPicturesInline())
        body = m_inlineImages.ProcessInlineImages(GetDirectoryPartByValue(path), body, true);
    return FillAttachmentNames(body);
}

std::u16string CHtmlDisclaimerInserter::FillAttachmentNames(const std::u16string& text)
{
    if (text.find(CHtmlTemplateParser::kAttachmentNames) == std::u16string::npos)
        return text;
    CParser names;
    ConfigureParser(names, 1, nullptr, &Attachments(), 0);
    std::u16string filled = ParseText(names, text);
    CountReplacements(ParserReplacementCount(names));
    return filled;
}

// The dynamic file's pictures lie beside the bottom template.
std::u16string CHtmlDisclaimerInserter::PrepareDynamicFile(const std::u16string& text)
{
    const std::string bottomPath = BottomTemplatePath();
    if (!SendsPicturesInline() || bottomPath.empty())
        return text;
    return m_inlineImages.ProcessInlineImages(GetDirectoryPartByValue(bottomPath), text);
}

std::u16string CHtmlDisclaimerInserter::LineBreak() const
{
    return m_rule.GetExtendedOptions().GetHtmlLineBreak() ? kHtmlBreak : u"";
}

std::u16string CHtmlDisclaimerInserter::DynamicFileSeparator() const
{
    return LineBreak();
}

std::u16string CHtmlDisclaimerInserter::AtMarker(std::u16string disclaimer) const
{
    return Surrounded(LineBreak(), std::move(disclaimer), kHtmlBreak);
}

std::u16string_view CHtmlDisclaimerInserter::EndTag() const
{
    return kBodyEndTag;
}

// Before the body end tag, or appended when there is none.
void CHtmlDisclaimerInserter::AtEnd(CBodyPieces& body, std::u16string disclaimer, std::size_t endTag) const
{
    // The first "</bo" counts only where "</body>" would fit from it.
    const std::size_t end =
        endTag != CBodyPieces::npos && body.HasRoom(endTag, kBodyEndTagRoom) ? endTag : CBodyPieces::npos;
    if (end == CBodyPieces::npos)
        body.Append(Surrounded(LineBreak(), std::move(disclaimer), u""));
    else
        body.Insert(end, AtMarker(std::move(disclaimer)));
}

void CHtmlDisclaimerInserter::PlaceTop(CBodyPieces& body, std::u16string top) const
{
    const std::size_t tagEnd = FindBodyTagEnd(body);
    body.Insert(tagEnd == CBodyPieces::npos ? 0 : tagEnd + 1, std::move(top));
}

// Each picture goes as a related part in base64, lines of 76 characters, with its fields and
// delimiter; the first one also wraps the HTML into a multipart/related.
std::size_t CHtmlDisclaimerInserter::AttachedSize() const
{
    constexpr std::size_t kFieldsAndDelimiter = 1024;
    CInlineImagePairs pictures;
    m_inlineImages.GetImages(pictures);
    std::size_t size = pictures.empty() ? 0 : kFieldsAndDelimiter;
    for (const auto& picture : pictures)
    {
        std::error_code failed;
        const std::uintmax_t bytes = std::filesystem::file_size(WideToFileSystemPath(picture.first), failed);
        const std::size_t encoded = failed ? 0 : (static_cast<std::size_t>(bytes) + 2) / 3 * 4;
        size += encoded + (encoded / 76 + 1) * 2 + kFieldsAndDelimiter;
    }
    return size;
}
