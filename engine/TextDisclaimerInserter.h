/*
 * Declares the plain-text form of CDisclaimerInserter. Every hook is a private override, so
 * callers drive it through the base class, and only the constructor is public. The one member is
 * the pure-text parser that Parser and Parse hand to the base's filling.
 */
#pragma once
// The rule's disclaimers in the plain-text body: templates filled line by line, the top template
// on a line of its own above the body.

#include "common/ParserPureText.h"
#include "engine/DisclaimerInserter.h"

class CTextDisclaimerInserter final : public CDisclaimerInserter
{
public:
    CTextDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                            const CMessageAttachments& attachments, CProcessorLog& log);

private:
    bool UsesTemplates() const override;
    std::string BottomTemplatePath() const override;
    std::string TopTemplatePath() const override;
    std::string DynamicFilePath() const override;
    const CReplacements& Replacements() const override;
    const CStrVector<0>& Markers() const override;
    int Umlauts() const override;
    BodyReader BodyGetter() const override;
    BodyWriter BodySetter() const override;
    const char* WriteFailedText() const override;
    const char* UnknownReadErrorFormat() const override;
    CParser& Parser() override;
    bool IsHtml() const override;
    std::u16string Parse(std::u16string_view text) override;
    std::u16string PrepareTemplate(const std::u16string& text, const std::string& path) override;
    std::u16string PrepareDynamicFile(const std::u16string& text) override;
    std::u16string DynamicFileSeparator() const override;
    std::u16string AtMarker(std::u16string disclaimer) const override;
    void AtEnd(CBodyPieces& body, std::u16string disclaimer, std::size_t endTag) const override;
    void PlaceTop(CBodyPieces& body, std::u16string top) const override;
    void FillLeftUnchanged(CBodyPieces& body) const override;

    // True when the rule's extended options keep the line break; this decides both the
    // dynamic-file separator and whether AtEnd trims a trailing CR LF.
    bool KeepsLineBreak() const;

    // Built once for each inserter, with the rule's empty-line suppression.
    CParserPureText m_parser;
};
