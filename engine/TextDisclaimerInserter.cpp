/*
 * Gives the shared disclaimer inserter its plain-text answers: the rule's text templates, dynamic
 * file, replacements, markers and umlaut setting, CDO's TextBody accessors, and a line-wise
 * parser. Templates are filled as they are prepared, while dynamic files go in unchanged. At a
 * marker the disclaimer goes in as it is. At the end, one trailing CR LF is dropped first unless
 * the rule keeps the line break.
 */
#include "engine/TextDisclaimerInserter.h"

#include "engine/ProcessorCollaborators.h"
#include "engine/ProcessorLogText.h"

namespace
{
constexpr char16_t kLineEnd[] = u"\r\n";
} // namespace

// The parser is built with the rule's empty-line suppression, the same option that
// FillLeftUnchanged checks.
CTextDisclaimerInserter::CTextDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                                                 const CMessageAttachments& attachments, CProcessorLog& log)
    : CDisclaimerInserter(rule, senderData, attachments, log),
      m_parser(rule.GetExtendedOptions().GetSuppressEmptyLines())
{
}

bool CTextDisclaimerInserter::UsesTemplates() const
{
    return m_rule.GetUseTextDisclaimer();
}

std::string CTextDisclaimerInserter::BottomTemplatePath() const
{
    return m_rule.GetTextTemplate();
}

std::string CTextDisclaimerInserter::TopTemplatePath() const
{
    return m_rule.GetTextTemplateTop();
}

std::string CTextDisclaimerInserter::DynamicFilePath() const
{
    return m_rule.GetDynamicTextFile();
}

const CReplacements& CTextDisclaimerInserter::Replacements() const
{
    return m_rule.GetTextReplacements();
}

const CStrVector<0>& CTextDisclaimerInserter::Markers() const
{
    return m_rule.GetTextMarkers();
}

int CTextDisclaimerInserter::Umlauts() const
{
    return m_rule.GetTextUmlauts();
}

CDisclaimerInserter::BodyReader CTextDisclaimerInserter::BodyGetter() const
{
    return &IMessage::get_TextBody;
}

CDisclaimerInserter::BodyWriter CTextDisclaimerInserter::BodySetter() const
{
    return &IMessage::put_TextBody;
}

const char* CTextDisclaimerInserter::WriteFailedText() const
{
    return VYR_NESTED "Failed to set plain text body.";
}

const char* CTextDisclaimerInserter::UnknownReadErrorFormat() const
{
    // The text kind's own wording, as administrators' log filters know it.
    return VYR_NESTED "Unknown error while reding file \"%s\". ";
}

CParser& CTextDisclaimerInserter::Parser()
{
    return m_parser;
}

bool CTextDisclaimerInserter::IsHtml() const
{
    return false;
}

std::u16string CTextDisclaimerInserter::Parse(std::u16string_view text)
{
    return ParsePlainText(m_parser, text);
}

std::u16string CTextDisclaimerInserter::PrepareTemplate(const std::u16string& text,
                                                        const std::string& /*path*/)
{
    return Fill(text);
}

std::u16string CTextDisclaimerInserter::PrepareDynamicFile(const std::u16string& text)
{
    return text;
}

bool CTextDisclaimerInserter::KeepsLineBreak() const
{
    return m_rule.GetExtendedOptions().GetTextLineBreak();
}

std::u16string CTextDisclaimerInserter::DynamicFileSeparator() const
{
    // The separator is CR LF only when the rule keeps the line break; otherwise it is empty.
    return KeepsLineBreak() ? kLineEnd : u"";
}

std::u16string CTextDisclaimerInserter::AtMarker(std::u16string disclaimer) const
{
    return disclaimer;
}

void CTextDisclaimerInserter::AtEnd(CBodyPieces& body, std::u16string disclaimer,
                                    std::size_t /*endTag*/) const
{
    // One trailing CR LF goes unless the rule keeps the line break.
    if (!KeepsLineBreak() && body.Size() >= 2 && body.EqualsAt(body.Size() - 2, kLineEnd))
        body.Erase(body.Size() - 2, 2);
    // endTag has no use in plain text. Example: with the line break not kept, the body "Hi\r\n" is
    // trimmed to "Hi", and the disclaimer follows directly after it.
    body.Append(std::move(disclaimer));
}

void CTextDisclaimerInserter::PlaceTop(CBodyPieces& body, std::u16string top) const
{
    // The top template gets a CR LF of its own, so the body's first line stays on a line below it.
    body.Insert(0, std::move(top) + kLineEnd);
}

// The line-wise fill ends every line with CR LF, the last one too.
void CTextDisclaimerInserter::FillLeftUnchanged(CBodyPieces& body) const
{
    // Only under empty-line suppression, and only for a non-empty body whose last character is not
    // LF: "Hi" becomes "Hi\r\n", matching bodies that went through the fill, while "Hi\r\n" and an
    // empty body stay as they are.
    if (m_rule.GetExtendedOptions().GetSuppressEmptyLines() && body.Size() > 0 &&
        !body.EqualsAt(body.Size() - 1, u"\n"))
        body.Append(kLineEnd);
}
