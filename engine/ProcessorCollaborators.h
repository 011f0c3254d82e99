#pragma once
// The one place where the road meets the template parsers, the attachment record, the inline
// image collector and the trace copies: everything the road asks of them goes through the
// adapters below, so the rest of the processor does not depend on their inner names.

#include "common/MessageAttachments.h"
#include "common/Parser.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#include "common/Replacements.h"
#include "common/SenderDirectoryData.h"
#include "common/StrVector.h"
#include "engine/InlineImagesProcessor.h"
#include "include/VYRReportFile2T.h"
#include "platform/cdo/Cdo.h"
#include "platform/smtpsvc/MailMsg.h"

#include <string>
#include <utility>
#include <vector>

// The parser set up for one kind of text: sender data and attachment record (either may be
// null), HTML mode and umlaut switch.
void ConfigureParser(CParser& parser, int htmlMode, const CSenderDirectoryData* senderData,
                     const CMessageAttachments* attachments, int umlauts);
// The parse of a whole text; a plain-text parser takes its line-wise form.
std::u16string ParseText(CParser& parser, std::u16string_view text);
std::u16string ParsePlainText(CParserPureText& parser, std::u16string_view text);
// The replacements the last parse made, as the result line counts them.
LONG ParserReplacementCount(const CParser& parser);

// The pairs (file path, content id) that the collector rewrote, in order.
CInlineImagePairs GetInlineImagePairs(const CInlineImagesProcessor& images);

// Writes the HTML and the EML trace copy when they are switched on.
void WriteTraceCopies(const std::string& messageId, const std::string& incomingSender, IMessage* message,
                      IMailMsgProperties* smtpMessage, CVYRReportFile2T<FreeThreadedModel>* log);
