#include "engine/ProcessorCollaborators.h"

#include "platform/win32/CodePage.h"

#if __has_include("engine/DumperHtml.h")
#include "engine/DumperEml.h"
#include "engine/DumperHtml.h"
#endif

#if !__has_include("common/Parser.h")
void CParser::LoadReplacements(const CReplacements& replacements)
{
    for (const auto& [key, value] : replacements)
        if (!value.empty() && value.back() == '1' && !key.empty())
            m_table.emplace_back(MultiByteToWide(key), MultiByteToWide(value.substr(0, value.size() - 1)));
}

std::u16string CParser::Parse(std::u16string_view text)
{
    if (m_table.empty())
        return std::u16string(text);
    std::u16string output;
    output.reserve(text.size());
    for (std::size_t position = 0; position < text.size();)
    {
        bool replaced = false;
        for (const auto& [search, replacement] : m_table)
            if (text.compare(position, search.size(), search) == 0)
            {
                output += replacement;
                position += search.size();
                replaced = true;
                break;
            }
        if (!replaced)
            output += text[position++];
    }
    return output;
}
#endif

void ConfigureParser(CParser& parser, int htmlMode, const CSenderDirectoryData* senderData,
                     const CMessageAttachments* attachments, int umlauts)
{
    parser.SetHtmlMode(htmlMode);
    parser.SetSenderData(senderData);
    parser.SetMessageAttachments(attachments);
    parser.SetReplaceUmlauts(umlauts);
}

std::u16string ParseText(CParser& parser, const std::u16string& text)
{
    return parser.Parse(text);
}

std::u16string ParsePlainText(CParserPureText& parser, const std::u16string& text)
{
    return parser.Parse(text);
}

LONG ParserReplacementCount(const CParser& parser)
{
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
#if __has_include("engine/DumperHtml.h")
    CDumperHtml(messageId, incomingSender, CComPtrT<IMessage>(message), log).Dump();
    CDumperEml(messageId, incomingSender, CComPtrT<IMessage>(message), smtpMessage, log).Dump();
#else
    (void)messageId, (void)incomingSender, (void)message, (void)smtpMessage, (void)log;
#endif
}
