/*
 * Thin forwarding functions: each passes its arguments to one method of a parser, the inline image
 * collector or the trace dumpers, and returns what that method gives.
 */
#include "engine/ProcessorCollaborators.h"

#include "engine/DumperEml.h"
#include "engine/DumperHtml.h"

void ConfigureParser(CParser& parser, int htmlMode, const CSenderDirectoryData* senderData,
                     const CMessageAttachments* attachments, int umlauts)
{
    parser.SetHtmlMode(htmlMode);
    parser.SetSenderData(senderData);
    parser.SetMessageAttachments(attachments);
    parser.SetReplaceUmlauts(umlauts);
}

std::u16string ParseText(CParser& parser, std::u16string_view text)
{
    return parser.Parse(text);
}

std::u16string ParsePlainText(CParserPureText& parser, std::u16string_view text)
{
    return parser.Parse(text);
}

LONG ParserReplacementCount(const CParser& parser)
{
    // The count is narrowed to LONG for the result line.
    return static_cast<LONG>(parser.GetReplacementsCount());
}

CInlineImagePairs GetInlineImagePairs(const CInlineImagesProcessor& images)
{
    CInlineImagePairs pairs;
    images.GetImages(pairs);
    return pairs;
}

void WriteTraceCopies(const std::string& messageId, const std::string& incomingSender, IMessage* message,
                      IMailMsgProperties* smtpMessage, CVYRReportFile2T<FreeThreadedModel>* log)
{
    // The HTML copy is written before the EML copy; each dumper gets its own CComPtrT over the
    // same message.
    CDumperHtml(messageId, incomingSender, CComPtrT<IMessage>(message), log).Dump();
    CDumperEml(messageId, incomingSender, CComPtrT<IMessage>(message), smtpMessage, log).Dump();
}
