// The CDO message class under any bytes, its objects made by its class object.
// Properties: reading never changes a message, so saving it unread gives the input back byte for
// byte; after the engine's changes (text and HTML bodies with a disclaimer that needs another
// charset, a non-ASCII sender, an attachment and a related picture) the result opens again, the
// bodies and the sender read back exactly as put (an HTML character that its part's charset lacks
// as the numeric reference written for it), there is one attachment more, and every attachment of
// the input stands in the result with its bytes, in its order. The scans that decide how a body
// may be written (valid UTF-8, plain 7-bit text) say what a byte-by-byte reading says, from every
// start within sixteen bytes.

#include "platform/cdo/MimeDocument.h"
#include "platform/cdo/MimeText.h"
#include "tests/fuzz/FuzzCdoMessage.h"
#include "tests/fuzz/FuzzTempFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr std::u16string_view kTextDisclaimer = u"\r\n-- \r\nGr\u00fc\u00dfe aus K\u00f6ln \u20ac\r\n";
constexpr std::u16string_view kHtmlDisclaimer = u"<p>Disclaimer</p>\r\n";
constexpr std::u16string_view kFrom = u"J\u00f6rg M\u00fcller <joerg@example.com>";

struct CdoLibrary
{
    std::string attachmentPath;
    std::string picturePath;
};

CdoLibrary& Library()
{
    static CdoLibrary library;
    return library;
}

std::u16string Take(BSTR text)
{
    std::u16string value = BstrToString(text);
    SysFreeString(text);
    return value;
}

// The text with every decimal character reference ("&#8212;") replaced by its character.
std::u16string ResolveNumericReferences(std::u16string_view text)
{
    std::u16string resolved;
    for (size_t i = 0; i < text.size(); ++i)
    {
        size_t end = i + 2;
        char32_t point = 0;
        while (end < text.size() && end < i + 10 && text[end] >= u'0' && text[end] <= u'9')
            point = point * 10 + (text[end++] - u'0');
        if (text.substr(i, 2) != u"&#" || end == i + 2 || end >= text.size() || text[end] != u';' ||
            point > 0x10FFFF)
        {
            resolved += text[i];
            continue;
        }
        if (point >= 0x10000)
        {
            resolved += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            resolved += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
        else
            resolved += static_cast<char16_t>(point);
        i = end;
    }
    return resolved;
}

std::u16string Read(IMessage* message, HRESULT (IMessage::*getter)(BSTR*))
{
    BSTR text = nullptr;
    FUZZ_CHECK((message->*getter)(&text) == S_OK);
    return Take(text);
}

bool HasBody(IMessage* message, HRESULT (IMessage::*getter)(IBodyPart**))
{
    CComPtrT<IBodyPart> part;
    const HRESULT result = (message->*getter)(&part);
    FUZZ_CHECK(result == S_OK || result == S_FALSE);
    return result == S_OK;
}

std::vector<std::u16string> AttachmentNames(IMessage* message)
{
    CComPtrT<IBodyParts> attachments;
    FUZZ_CHECK(message->get_Attachments(&attachments) == S_OK);
    LONG count = 0;
    FUZZ_CHECK(attachments->get_Count(&count) == S_OK);
    std::vector<std::u16string> names;
    for (LONG i = 1; i <= count; ++i)
    {
        CComPtrT<IBodyPart> part;
        FUZZ_CHECK(attachments->get_Item(i, &part) == S_OK);
        BSTR name = nullptr;
        FUZZ_CHECK(part->get_FileName(&name) == S_OK);
        names.push_back(Take(name));
        CComPtrT<IFields> fields;
        FUZZ_CHECK(part->get_Fields(&fields) == S_OK);
    }
    return names;
}

void ReadEverything(IMessage* message)
{
    for (auto getter : {&IMessage::get_TextBody, &IMessage::get_HTMLBody, &IMessage::get_From,
                        &IMessage::get_Subject, &IMessage::get_To, &IMessage::get_CC})
        Read(message, getter);
    DATE sentOn = 0;
    message->get_SentOn(&sentOn);
    AttachmentNames(message);
}

// The bytes of each attachment of the content as it stands there. An attachment that is the
// whole message leaves its fields to the multipart that takes it in: its body stays.
std::vector<std::string> AttachmentBytes(const std::string& content)
{
    CMimeDocument document(content);
    std::vector<std::string> bytes;
    for (const CMimePart* part : document.Attachments())
    {
        bytes.emplace_back();
        if (part->Parent() == nullptr)
            bytes.back() = part->BodyBytes(document.Source());
        else
        {
            CMimeOutput out(bytes.back());
            part->Serialise(out, document.Source());
        }
    }
    return bytes;
}

void CheckUnchangedSave(const std::string& content)
{
    OpenMessage open = Open(content);
    ReadEverything(open.message.Get());
    FUZZ_CHECK(Save(open) == content);
}

void CheckChangedSave(const std::string& content)
{
    OpenMessage open = Open(content);
    IMessage* message = open.message.Get();
    const std::vector<std::u16string> names = AttachmentNames(message);
    const bool hadText = HasBody(message, &IMessage::get_TextBodyPart);
    const bool hadHtml = HasBody(message, &IMessage::get_HTMLBodyPart);
    const std::u16string oldText = Read(message, &IMessage::get_TextBody);
    const std::u16string oldHtml = Read(message, &IMessage::get_HTMLBody);

    const std::u16string text = oldText + std::u16string(kTextDisclaimer);
    const bool textPut = message->put_TextBody(CFuzzBstr(text)) == S_OK;
    FUZZ_CHECK(textPut || hadText);
    const std::u16string html = oldHtml + std::u16string(kHtmlDisclaimer);
    const bool htmlPut = hadHtml && message->put_HTMLBody(CFuzzBstr(html)) == S_OK;
    FUZZ_CHECK(message->put_From(CFuzzBstr(kFrom)) == S_OK);
    FUZZ_CHECK(message->AddAttachment(CFuzzBstr(std::u16string(Library().attachmentPath.begin(),
                                                               Library().attachmentPath.end())),
                                      CFuzzBstr(u""), CFuzzBstr(u""), nullptr) == S_OK);
    if (hadHtml)
        FUZZ_CHECK(message->AddRelatedBodyPart(
                       CFuzzBstr(std::u16string(Library().picturePath.begin(), Library().picturePath.end())),
                       CFuzzBstr(u"logo.gif"), cdoRefTypeLocation, CFuzzBstr(u""), CFuzzBstr(u""),
                       nullptr) == S_OK);
    const std::string saved = Save(open);

    OpenMessage reopened = Open(saved);
    IMessage* again = reopened.message.Get();
    FUZZ_CHECK(Read(again, &IMessage::get_TextBody) == (textPut ? text : oldText));
    if (hadHtml)
    {
        const std::u16string htmlRead = Read(again, &IMessage::get_HTMLBody);
        FUZZ_CHECK(htmlPut ? ResolveNumericReferences(htmlRead) == ResolveNumericReferences(html)
                           : htmlRead == oldHtml);
    }
    FUZZ_CHECK(Read(again, &IMessage::get_From) == kFrom);
    std::vector<std::u16string> expectedNames = names;
    expectedNames.push_back(u"attachment.pdf");
    FUZZ_CHECK(AttachmentNames(again) == expectedNames);

    // Attachments the changes did not touch keep their bytes and their order.
    size_t position = 0;
    for (const std::string& bytes : AttachmentBytes(content))
    {
        const size_t found = saved.find(bytes, position);
        FUZZ_CHECK(found != std::string::npos);
        position = found + bytes.size();
    }
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CdoFactory();
    const std::string folder = MakeFuzzFolder("cdo");
    Library().attachmentPath = folder + "/attachment.pdf";
    Library().picturePath = folder + "/logo.gif";
    WriteFile(Library().attachmentPath, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    WriteFile(Library().picturePath, std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    return 0;
}

// Strict UTF-8 read one sequence at a time: no overlong forms, no surrogates, nothing beyond
// U+10FFFF.
bool IsUtf8ByteByByte(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80   ? 1
                              : lead < 0xC2 ? 0
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                              : lead < 0xF5 ? 4
                                            : 0;
        if (length == 0 || bytes.size() - i < length)
            return false;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

void CheckScans(std::string_view content)
{
    for (size_t start = 0; start < std::min<size_t>(16, content.size()); ++start)
    {
        const std::string_view bytes = content.substr(start);
        FUZZ_CHECK(CMimeText::DecodesCleanly(bytes, "utf-8") == IsUtf8ByteByByte(bytes));
        const bool plain = std::none_of(bytes.begin(), bytes.end(),
                                        [](char c) { return c == '\0' || c == '\r' || (c & 0x80) != 0; });
        FUZZ_CHECK(CMimeText::IsPlainSevenBitLine(bytes) == plain);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    CheckScans(content);
    CheckUnchangedSave(content);
    CheckChangedSave(content);
    return 0;
}
