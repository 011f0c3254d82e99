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
#include <utility>
#include <vector>

using CInlineImagePairs = std::vector<std::pair<std::u16string, std::u16string>>;

#if __has_include("common/Parser.h")
#include "common/MessageAttachments.h"
#include "common/Parser.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#define VYR_HAVE_TEMPLATE_PARSERS 1
#else
#define VYR_HAVE_TEMPLATE_PARSERS 0

class CMessageAttachments
{
public:
    LONG m_count = 0;
    CStrVector<0> m_names;
};

class CParser
{
public:
    CParser() = default;
    virtual ~CParser() = default;
    void LoadReplacements(const CReplacements& replacements);
    std::u16string Parse(const std::u16string& text);

    int m_htmlMode = 0;
    const CSenderDirectoryData* m_senderData = nullptr;
    const CMessageAttachments* m_attachments = nullptr;
    int m_umlauts = 0;
    unsigned m_replacements = 0;

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_table;
};

class CParserPureText : public CParser
{
public:
    explicit CParserPureText(bool suppressEmptyLines) : m_suppressEmptyLines(suppressEmptyLines) {}

private:
    bool m_suppressEmptyLines;
};

class CParserHtml : public CParser
{
public:
    explicit CParserHtml(bool breaksInValues) : m_breaksInValues(breaksInValues) {}

private:
    bool m_breaksInValues;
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

// The message's own attachments as the placeholders see them.
void StoreMessageAttachments(CMessageAttachments& record, LONG count, const CStrVector<0>& names);
void ClearMessageAttachments(CMessageAttachments& record);

// The pairs (file path, content id) that the collector rewrote, in order.
CInlineImagePairs GetInlineImagePairs(const CInlineImagesProcessor& images);

// Writes the HTML and the EML trace copy when they are switched on.
void WriteTraceCopies(const std::string& messageId, const std::string& incomingSender, IMessage* message,
                      IMailMsgProperties* smtpMessage, CVYRReportFile2T<FreeThreadedModel>* log);
