#pragma once
// The one place where the road meets the template parsers, the attachment record, the inline
// image collector and the trace copies. Everything the road asks of them goes through the
// adapters below, so the rest of the processor does not depend on their inner names. Until
// those classes are part of the build, minimal stand-ins keep the road buildable: a parser that
// applies the active replacement entries only, an empty image collector and no trace copies.

#include "common/Replacements.h"
#include "common/SenderDirectoryData.h"
#include "common/StrVector.h"
#include "include/VYRReportFile2T.h"
#include "platform/cdo/Cdo.h"
#include "platform/smtpsvc/MailMsg.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using CInlineImagePairs = std::vector<std::pair<std::u16string, std::u16string>>;

#if __has_include("common/Parser.h")
#include "common/MessageAttachments.h"
#include "common/Parser.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#else
// Stand-ins with the interface of the template parsers and the attachment record.
class CMessageAttachments
{
public:
    void Clear()
    {
        m_count = 0;
        m_names.clear();
    }
    LONG GetCount() const { return m_count; }
    void SetCount(LONG count) { m_count = count; }
    const CStrVector<0>& GetNames() const { return m_names; }
    void AddName(const std::string& name) { m_names.push_back(name); }

private:
    LONG m_count = 0;
    CStrVector<0> m_names;
};

class CParser
{
public:
    virtual ~CParser() = default;
    void LoadReplacements(const CReplacements& replacements);
    std::u16string Parse(std::u16string_view text);
    void SetSenderData(const CSenderDirectoryData* senderData) { m_senderData = senderData; }
    void SetMessageAttachments(const CMessageAttachments* attachments) { m_attachments = attachments; }
    void SetHtmlMode(int htmlMode) { m_htmlMode = htmlMode; }
    void SetReplaceUmlauts(int umlauts) { m_umlauts = umlauts; }
    DWORD GetReplacementsCount() const { return 0; }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_table;
    const CSenderDirectoryData* m_senderData = nullptr;
    const CMessageAttachments* m_attachments = nullptr;
    int m_htmlMode = 0;
    int m_umlauts = 0;
};

class CParserPureText : public CParser
{
public:
    explicit CParserPureText(BOOL /*suppressEmptyLines*/) {}
};

class CParserHtml : public CParser
{
public:
    explicit CParserHtml(BOOL /*lineBreaksAsHtml*/) {}
};
#endif

#if __has_include("engine/InlineImagesProcessor.h")
#include "engine/InlineImagesProcessor.h"
#else
class CInlineImagesProcessor
{
public:
    std::u16string ProcessInlineImages(std::string /*folder*/, std::u16string html) { return html; }
    void GetImages(CInlineImagePairs& /*images*/) const {}
};
#endif

// The parser set up for one kind of text: sender data and attachment record (either may be
// null), HTML mode and umlaut switch.
void ConfigureParser(CParser& parser, int htmlMode, const CSenderDirectoryData* senderData,
                     const CMessageAttachments* attachments, int umlauts);
// The parse of a whole text; a plain-text parser takes its line-wise form.
std::u16string ParseText(CParser& parser, const std::u16string& text);
std::u16string ParsePlainText(CParserPureText& parser, const std::u16string& text);
// The replacements the last parse made, as the result line counts them.
LONG ParserReplacementCount(const CParser& parser);

// The pairs (file path, content id) that the collector rewrote, in order.
CInlineImagePairs GetInlineImagePairs(const CInlineImagesProcessor& images);

// Writes the HTML and the EML trace copy when they are switched on.
void WriteTraceCopies(const std::string& messageId, const std::string& incomingSender, IMessage* message,
                      IMailMsgProperties* smtpMessage, CVYRReportFile2T<FreeThreadedModel>* log);
