#pragma once
// The parser of the HTML insertion's templates. While the attachment names are held back,
// "%%ATTACHMENT_LISTE%%" stays in the text as written: the picture scan that runs between the
// filling of the directory values and that of the names never reads a name the sender chose.

#include "common/ParserHtml.h"

class CHtmlTemplateParser final : public CParserHtml
{
public:
    using CParserHtml::CParserHtml;

    void HoldBackAttachmentNames(bool holdBack) { m_holdBack = holdBack; }

    bool ResolvePlaceholder(const std::u16string& token, std::u16string& value) override
    {
        if (m_holdBack && token == kAttachmentNames)
            return false;
        return CParserHtml::ResolvePlaceholder(token, value);
    }

    static constexpr char16_t kAttachmentNames[] = u"%%ATTACHMENT_LISTE%%";

private:
    bool m_holdBack = false;
};
