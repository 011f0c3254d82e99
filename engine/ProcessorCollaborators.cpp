#include "engine/ProcessorCollaborators.h"

#include "platform/win32/CodePage.h"

#if !VYR_HAVE_TEMPLATE_PARSERS
void CParser::LoadReplacements(const CReplacements& replacements)
{
    for (const auto& [key, value] : replacements)
        if (!value.empty() && value.back() == '1' && !key.empty())
            m_table.emplace_back(MultiByteToWide(key), MultiByteToWide(value.substr(0, value.size() - 1)));
}

std::u16string CParser::Parse(const std::u16string& text)
{
    m_replacements = 0;
    if (m_table.empty())
        return text;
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
    parser.m_htmlMode = htmlMode;
    parser.m_senderData = senderData;
    parser.m_attachments = attachments;
    parser.m_umlauts = umlauts;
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
    return static_cast<LONG>(parser.m_replacements);
}

void StoreMessageAttachments(CMessageAttachments& record, LONG count, const CStrVector<0>& names)
{
    record.m_count = count;
    record.m_names = names;
}

void ClearMessageAttachments(CMessageAttachments& record)
{
    record.m_count = 0;
    record.m_names.clear();
}

CInlineImagePairs GetInlineImagePairs(const CInlineImagesProcessor& images)
{
    CInlineImagePairs pairs;
    images.GetImages(pairs);
    return pairs;
}

void WriteTraceCopies(const std::string& /*messageId*/, const std::string& /*incomingSender*/,
                      IMessage* /*message*/, IMailMsgProperties* /*smtpMessage*/,
                      CVYRReportFile2T<FreeThreadedModel>* /*log*/)
{
}
