#pragma once
// The rule's disclaimers in the HTML body: templates cut to their body and filled with markup,
// the pictures they name collected for inline sending, the top template right after the body
// start tag and the bottom one before the body end tag.

#include "engine/DisclaimerInserter.h"
#include "engine/HtmlTemplateParser.h"
#include "engine/InlineImagesProcessor.h"

class CHtmlDisclaimerInserter final : public CDisclaimerInserter
{
public:
    CHtmlDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                            const CMessageAttachments& attachments, CInlineImagesProcessor& inlineImages,
                            CProcessorLog& log);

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
    std::u16string_view EndTag() const override;
    void PlaceTop(CBodyPieces& body, std::u16string top) const override;
    std::size_t AttachedSize() const override;

    bool SendsPicturesInline() const;
    std::u16string LineBreak() const;

    // The attachment names filled into a template whose pictures are collected already.
    std::u16string FillAttachmentNames(const std::u16string& text);

    CHtmlTemplateParser m_parser;
    CInlineImagesProcessor& m_inlineImages;
};
