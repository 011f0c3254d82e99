/*
 * Implements the message object over a shared CMimeDocument. Header properties read and write
 * fields of the top entity, and body properties find the plain or HTML body. Further calls lend,
 * reserve or replace body bytes, hand out fields and attachment collections, and add parts read
 * from local files. OpenObject replaces the document with one parsed from a stream and remembers
 * that stream, which Save needs in order to write the message back. After a save that spends the
 * document, only the written bytes are kept, and Document() parses them again on next use, so the
 * calls that read the message go through Document().
 */
#include "platform/cdo/CdoMessage.h"

#include "platform/cdo/CdoBodyPart.h"
#include "platform/cdo/CdoBodyParts.h"
#include "platform/cdo/CdoError.h"
#include "platform/cdo/CdoFields.h"
#include "platform/cdo/CdoLocalFile.h"
#include "platform/cdo/CdoObject.h"
#include "platform/cdo/MimeText.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <limits>

namespace
{
HRESULT NewString(std::u16string_view text, BSTR* out)
{
    *out = SysAllocString(text);
    return *out != nullptr ? S_OK : CCdoError::Fail(E_OUTOFMEMORY, u"Not enough memory.");
}

// Days from 1 January 1970 to the date (proleptic Gregorian calendar).
long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    // Traced for 1 January 1970: the year becomes 1969 because January and February count at the
    // end of the previous year. That gives era 4, year of era 369, day of year 306 and day of era
    // 135080, and 4 × 146097 + 135080 − 719468 = 0.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// A date and time of day as an automation date.
DATE ToAutomationDate(GDateTime* local)
{
    // Automation dates count days from 30 December 1899, which DaysFromCivil puts at −25569. So 1
    // January 1970 at noon gives 25569 + 43200 / 86400 = 25569.5.
    const long long days =
        DaysFromCivil(g_date_time_get_year(local), static_cast<unsigned>(g_date_time_get_month(local)),
                      static_cast<unsigned>(g_date_time_get_day_of_month(local))) -
        DaysFromCivil(1899, 12, 30);
    const double seconds = g_date_time_get_hour(local) * 3600.0 + g_date_time_get_minute(local) * 60.0 +
                           g_date_time_get_second(local);
    return static_cast<DATE>(days) + seconds / 86400.0;
}

// GMime writes encoded values with the blank that follows the field's colon.
std::string TrimBlanks(const std::string& text)
{
    // " attachment" gives "attachment", and text of blanks alone gives an empty string.
    const size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string()
                                      : text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string OneLine(std::string text)
{
    // Carriage returns and line feeds become spaces, so a value cannot start a new header line:
    // "a\r\nb" gives "a  b".
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The stream's offer to lend and take its content whole; empty when it makes none.
CComPtrT<IContentBuffer> ContentBufferOf(IStream* stream)
{
    CComPtrT<IContentBuffer> buffer;
    // A failed query leaves no pointer behind, so the result tests empty.
    if (FAILED(stream->QueryInterface(IID_IContentBuffer, buffer.OutVoid())))
        buffer.Release();
    return buffer;
}

// The whole content of the stream, read from its start.
HRESULT ReadWholeStream(IStream* stream, std::string& content)
{
    // Reading starts at offset 0 wherever the stream's pointer stood.
    const HRESULT sought = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    if (FAILED(sought))
        return CCdoError::Fail(sought, u"The stream cannot be read from its start.");
    // Room for the whole content and one byte to see its end, so the buffer never grows by
    // copying itself.
    constexpr ULONG kChunk = 1 << 16;
    STATSTG statistics{};
    // The size bound keeps the + 1 from overflowing. When Stat fails, the buffer grows in 64 KiB
    // chunks instead.
    if (SUCCEEDED(stream->Stat(&statistics, STATFLAG_NONAME)) &&
        statistics.cbSize.QuadPart < std::numeric_limits<size_t>::max() / 2)
        content.reserve(static_cast<size_t>(statistics.cbSize.QuadPart) + 1);
    while (true)
    {
        // Reads into the room there is, and only grows when the stream holds more than it said.
        const size_t had = content.size();
        // For a 100-byte stream with room for at least 101: the first read asks for all the room
        // and gets 100. The next asks for the room left and gets 0, which ends the loop without
        // growing the buffer. Each request is capped at 2^30 so it fits a ULONG.
        const ULONG chunk =
            content.capacity() > had
                ? static_cast<ULONG>(std::min<size_t>(content.capacity() - had, ULONG{1} << 30))
                : kChunk;
        content.resize(had + chunk);
        ULONG read = 0;
        const HRESULT result = stream->Read(content.data() + had, chunk, &read);
        // The min keeps the size within what was resized, even if the stream reports more bytes
        // than were asked for.
        content.resize(had + std::min(read, chunk));
        if (FAILED(result))
            return CCdoError::Fail(result, u"The stream cannot be read.");
        if (read == 0)
            break;
    }
    return S_OK;
}
} // namespace

HRESULT CCdoMessage::FinalConstruct()
{
    try
    {
        // Only an allocation failure is turned into E_OUTOFMEMORY here, and it leaves no
        // description.
        CMimeText::EnsureLibrary();
        m_document = std::make_shared<CMimeDocument>();
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CCdoMessage::InternalQueryInterface(REFIID iid, void** object)
{
    // IUnknown answers with the IMessage base. The data source is this same object, which
    // get_DataSource also hands out.
    if (iid == IID_IUnknown || iid == IID_IMessage)
        *object = static_cast<IMessage*>(this);
    else if (iid == IID_IDataSource)
        *object = static_cast<IDataSource*>(this);
    else if (iid == IID_IComErrorSource)
        *object = static_cast<IComErrorSource*>(this);
    else if (iid == IID_IMessageBodyBytes)
        *object = static_cast<IMessageBodyBytes*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CCdoMessage::get_DataSource(IDataSource** source)
{
    CCdoError::Clear();
    if (source == nullptr)
        return CCdoError::Fail(E_POINTER, u"No place for the data source.");
    *source = static_cast<IDataSource*>(this);
    // The cast picks one IUnknown among the several bases, where a bare AddRef would be ambiguous.
    static_cast<IMessage*>(this)->AddRef();
    return S_OK;
}

HRESULT CCdoMessage::GetHeaderText(const char* name, BSTR* text)
{
    return CCdoError::Guard(
        [&]
        {
            if (text == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the text.");
            return NewString(Document()->HeaderText(Document()->Root(), name), text);
        });
}

HRESULT CCdoMessage::PutHeaderText(const char* name, BSTR value, bool address)
{
    return CCdoError::Guard(
        [&]
        {
            const std::u16string wanted = BstrToString(value);
            CMimePart& root = Document()->Root();
            // A value equal to the field's current decoded text writes nothing, so the field keeps
            // its existing encoding.
            if (wanted == Document()->HeaderText(root, name))
                return S_OK;
            const std::string text = OneLine(CMimeText::Utf16ToUtf8(wanted));
            // Only an empty value removes the field, since OneLine turns line breaks into spaces
            // rather than dropping them.
            if (text.empty())
                root.RemoveHeader(name);
            else
                root.SetHeader(name, address ? CMimeText::EncodeAddressText(text)
                                             : CMimeText::EncodeHeaderText(text));
            return S_OK;
        });
}

HRESULT CCdoMessage::get_From(BSTR* from)
{
    return GetHeaderText("From", from);
}

HRESULT CCdoMessage::put_From(BSTR from)
{
    return PutHeaderText("From", from, true);
}

HRESULT CCdoMessage::get_Subject(BSTR* subject)
{
    return GetHeaderText("Subject", subject);
}

HRESULT CCdoMessage::put_Subject(BSTR subject)
{
    return PutHeaderText("Subject", subject, false);
}

HRESULT CCdoMessage::get_To(BSTR* to)
{
    return GetHeaderText("To", to);
}

HRESULT CCdoMessage::get_CC(BSTR* cc)
{
    return GetHeaderText("Cc", cc);
}

HRESULT CCdoMessage::get_SentOn(DATE* sentOn)
{
    return CCdoError::Guard(
        [&]
        {
            if (sentOn == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the date.");
            // The raw Date value is parsed by GMime and turned into local time before conversion,
            // so the result depends on the machine's time zone.
            const std::string value = Document()->Root().RawValue("Date");
            if (value.empty())
                return CCdoError::Fail(E_FAIL, u"The message has no Date field.");
            GDateTime* date = g_mime_utils_header_decode_date(value.c_str());
            if (date == nullptr)
                return CCdoError::Fail(E_FAIL, u"The Date field of the message cannot be read.");
            GDateTime* local = g_date_time_to_local(date);
            // The parsed value is released as soon as the local one exists, and the local one
            // after conversion.
            g_date_time_unref(date);
            if (local == nullptr)
                return CCdoError::Fail(E_FAIL, u"The Date field of the message cannot be read.");
            *sentOn = ToAutomationDate(local);
            g_date_time_unref(local);
            return S_OK;
        });
}

HRESULT CCdoMessage::GetBodyPart(const char* subtype, IBodyPart** part)
{
    return CCdoError::Guard(
        [&]
        {
            if (part == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the body part.");
            *part = nullptr;
            CMimePart* found = Document()->FindBody(subtype);
            // No such body gives S_FALSE with *part left null, not a failure.
            if (found == nullptr)
                return S_FALSE;
            return CCdoBodyPart::Create(Document(), found, part);
        });
}

HRESULT CCdoMessage::get_TextBodyPart(IBodyPart** part)
{
    return GetBodyPart("plain", part);
}

HRESULT CCdoMessage::get_HTMLBodyPart(IBodyPart** part)
{
    return GetBodyPart("html", part);
}

HRESULT CCdoMessage::GetBody(const char* subtype, BSTR* text)
{
    return CCdoError::Guard(
        [&]
        {
            if (text == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the text.");
            const CMimePart* found = Document()->FindBody(subtype);
            // A missing body reads as an empty string with S_OK.
            return NewString(found != nullptr ? Document()->BodyText(*found) : std::u16string(), text);
        });
}

HRESULT CCdoMessage::get_TextBody(BSTR* text)
{
    return GetBody("plain", text);
}

HRESULT CCdoMessage::put_TextBody(BSTR text)
{
    return CCdoError::Guard(
        [&]
        {
            CMimePart* found = Document()->FindBody("plain");
            // A missing plain body is added rather than refused, unlike put_HTMLBody, which fails
            // when there is no HTML body.
            if (found == nullptr)
            {
                Document()->AddTextBody(BstrView(text));
                return S_OK;
            }
            // RewriteFault names a reason the body cannot be rewritten without loss. The body then
            // stays as it is, and the description reads, for instance, "The text body is left as
            // it was: <reason>."
            const HRESULT refused = RefuseLossyRewrite(*found, u"text");
            if (refused != S_OK)
                return refused;
            Document()->SetBodyText(*found, BstrView(text), false);
            return S_OK;
        });
}

HRESULT CCdoMessage::RefuseLossyRewrite(const CMimePart& part, std::u16string_view which)
{
    const std::string fault = Document()->RewriteFault(part);
    if (fault.empty())
        return S_OK;
    return CCdoError::Fail(E_FAIL, u"The " + std::u16string(which) + u" body is left as it was: " +
                                       CMimeText::Utf8ToUtf16(fault) + u".");
}

HRESULT CCdoMessage::get_HTMLBody(BSTR* html)
{
    return GetBody("html", html);
}

HRESULT CCdoMessage::put_HTMLBody(BSTR html)
{
    return CCdoError::Guard(
        [&]
        {
            CMimePart* found = Document()->FindBody("html");
            if (found == nullptr)
                return CCdoError::Fail(E_FAIL, u"The message has no HTML body.");
            const HRESULT refused = RefuseLossyRewrite(*found, u"HTML");
            if (refused != S_OK)
                return refused;
            Document()->SetBodyText(*found, BstrView(html), true);
            return S_OK;
        });
}

HRESULT CCdoMessage::ViewBody(BOOL html, const char** data, std::size_t* size)
{
    return LendBody(html, false, data, size);
}

HRESULT CCdoMessage::ViewLatin1Body(BOOL html, const char** data, std::size_t* size)
{
    return LendBody(html, true, data, size);
}

HRESULT CCdoMessage::ReserveBody(BOOL html, std::size_t size, std::size_t added, char** data)
{
    return CCdoError::Guard(
        [&]
        {
            if (data == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the room.");
            const CMimePart* found = Document()->FindBody(html ? "html" : "plain");
            // Gives S_FALSE both when no body of that kind exists and when the document declines
            // to reserve room; *data is filled by ReserveLentBody.
            if (found == nullptr || !Document()->ReserveLentBody(*found, size, added, *data))
                return S_FALSE;
            return S_OK;
        });
}

HRESULT CCdoMessage::LendBody(BOOL html, bool latin1, const char** data, std::size_t* size)
{
    return CCdoError::Guard(
        [&]
        {
            if (data == nullptr || size == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the body.");
            const CMimePart* found = Document()->FindBody(html ? "html" : "plain");
            std::string_view bytes;
            // *data is set to the bytes the document lends, and nothing is copied here. On
            // S_FALSE, *data and *size are left as they were.
            if (found == nullptr || !(latin1 ? Document()->LendLatin1Bytes(*found, bytes)
                                             : Document()->LendBodyBytes(*found, bytes)))
                return S_FALSE;
            *data = bytes.data();
            *size = bytes.size();
            return S_OK;
        });
}

HRESULT CCdoMessage::PutBody(BOOL html, const CBodyPiece* pieces, std::size_t count)
{
    return CCdoError::Guard(
        [&]
        {
            // A null array is allowed only with a count of 0.
            if (pieces == nullptr && count != 0)
                return CCdoError::Fail(E_POINTER, u"No pieces for the body.");
            // A lent body is one that can be rewritten without loss.
            CMimePart* found = Document()->FindBody(html ? "html" : "plain");
            if (found == nullptr || !Document()->SetBodyPieces(*found, pieces, count, html != FALSE))
                return CCdoError::Fail(E_INVALIDARG, u"The body was not lent, or a piece lies outside it.");
            return S_OK;
        });
}

HRESULT CCdoMessage::get_Fields(IFields** fields)
{
    return CCdoError::Guard(
        [&]
        {
            if (fields == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the fields.");
            *fields = nullptr;
            auto created = NewCdoObject<CCdoFields>();
            created->Bind(Document(), nullptr);
            return HandOut<IFields>(created, fields);
        });
}

HRESULT CCdoMessage::get_Attachments(IBodyParts** attachments)
{
    return CCdoError::Guard(
        [&]
        {
            if (attachments == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the attachments.");
            *attachments = nullptr;
            auto created = NewCdoObject<CCdoBodyParts>();
            created->Bind(Document(), Document()->Attachments());
            return HandOut<IBodyParts>(created, attachments);
        });
}

HRESULT CCdoMessage::AddAttachment(BSTR url, BSTR userName, BSTR password, IBodyPart** part)
{
    return CCdoError::Guard(
        [&]
        {
            // The out pointer is optional: without one, the attachment is still added and S_OK
            // returned.
            if (part != nullptr)
                *part = nullptr;
            CCdoLocalFile file;
            const HRESULT read = file.Read(BstrToString(url));
            if (FAILED(read))
                return read;
            // The name is flattened to one line before it goes into the Content-Type name and
            // Content-Disposition filename parameters.
            const std::string name = OneLine(file.Name());
            std::string type = file.MediaType() + "; name=";
            std::string disposition = "attachment; filename=";
            // Parameters in the form GMime writes them: quoted, RFC 2231 where the name needs it.
            GMimeContentDisposition* encoder = g_mime_content_disposition_new();
            g_mime_content_disposition_set_disposition(encoder, "attachment");
            g_mime_content_disposition_set_parameter(encoder, "filename", name.c_str());
            char* encoded = g_mime_content_disposition_encode(encoder, nullptr);
            // Unfolding and trimming turn GMime's output into a bare value such as attachment;
            // filename="a.pdf". When GMime returns nothing, the bare disposition is used.
            disposition = TrimBlanks(CMimeText::Unfold(encoded != nullptr ? encoded : "attachment"));
            g_free(encoded);
            g_object_unref(encoder);
            GMimeContentType* typeEncoder = g_mime_content_type_parse(nullptr, file.MediaType().c_str());
            g_mime_content_type_set_parameter(typeEncoder, "name", name.c_str());
            encoded = g_mime_content_type_encode(typeEncoder, nullptr);
            // The same is done for the type with its name parameter, falling back to the bare
            // media type.
            type = TrimBlanks(CMimeText::Unfold(encoded != nullptr ? encoded : file.MediaType().c_str()));
            g_free(encoded);
            g_object_unref(typeEncoder);
            // The file's bytes go into a new base64 part carrying both fields, which is then added
            // as an attachment.
            auto created = Document()->NewBase64Part(
                {{"Content-Type", type}, {"Content-Disposition", disposition}}, file.Contents());
            CMimePart& added = Document()->AddAttachment(std::move(created));
            return part != nullptr ? CCdoBodyPart::Create(Document(), &added, part) : S_OK;
        });
}

HRESULT CCdoMessage::AddRelatedBodyPart(BSTR url, BSTR reference, LONG referenceType, BSTR userName,
                                        BSTR password, IBodyPart** part)
{
    return CCdoError::Guard(
        [&]
        {
            if (part != nullptr)
                *part = nullptr;
            // The reference type and the HTML body are checked before the file is read, so a call
            // that must fail reads nothing.
            if (referenceType != cdoRefTypeId && referenceType != cdoRefTypeLocation)
                return CCdoError::Fail(E_INVALIDARG, u"Unknown reference type.");
            if (Document()->FindBody("html") == nullptr)
                return CCdoError::Fail(E_FAIL, u"The message has no HTML body to add a related part to.");
            CCdoLocalFile file;
            const HRESULT read = file.Read(BstrToString(url));
            if (FAILED(read))
                return read;
            std::string referenceText = OneLine(CMimeText::Utf16ToUtf8(BstrToString(reference)));
            std::vector<std::pair<std::string, std::string>> fields = {{"Content-Type", file.MediaType()}};
            if (referenceType == cdoRefTypeId)
            {
                // A Content-ID gets angle brackets when it has none: "logo" becomes "<logo>",
                // while "<logo>" stays as it is.
                if (!referenceText.starts_with('<'))
                    referenceText = "<" + referenceText + ">";
                fields.emplace_back("Content-ID", CMimeText::AsciiIdentifier(referenceText));
            }
            else
                fields.emplace_back("Content-Location", CMimeText::EncodeHeaderText(referenceText));
            CMimePart* added = Document()->AddRelated(Document()->NewBase64Part(fields, file.Contents()));
            // AddRelated can still decline the part, which is reported like a missing HTML body.
            if (added == nullptr)
                return CCdoError::Fail(E_FAIL, u"The message has no HTML body to add a related part to.");
            return part != nullptr ? CCdoBodyPart::Create(Document(), added, part) : S_OK;
        });
}

HRESULT CCdoMessage::OpenObject(IUnknown* source, BSTR interfaceName)
{
    return CCdoError::Guard(
        [&]
        {
            if (source == nullptr)
                return CCdoError::Fail(E_POINTER, u"No source to open.");
            // The interface name must be exactly "IStream"; any other text, including a different
            // letter case, is refused.
            if (BstrToString(interfaceName) != u"IStream")
                return CCdoError::Fail(E_INVALIDARG, u"Only the interface \"IStream\" can be opened.");
            CComPtrT<IStream> stream;
            if (FAILED(source->QueryInterface(IID_IStream, stream.OutVoid())) || !stream)
                return CCdoError::Fail(E_NOINTERFACE, u"The source is no stream.");
            // What an earlier save wrote is no longer the message.
            m_writtenKeeper.Release();
            // Swapping with an empty string frees the kept bytes, which clear alone would not.
            std::string().swap(m_written);
            // A stream that lends its content is parsed where the bytes lie.
            if (CComPtrT<IContentBuffer> buffer = ContentBufferOf(stream.Get()))
            {
                const char* data = nullptr;
                size_t size = 0;
                CComPtrT<IUnknown> keeper;
                // In-place parsing needs ViewContent to succeed and give a keeper. The new
                // document holds the keeper so the viewed bytes stay valid; otherwise the stream
                // is read into a string.
                if (SUCCEEDED(buffer->ViewContent(&data, &size, &keeper)) && keeper)
                {
                    m_document =
                        std::make_shared<CMimeDocument>(std::string_view(data, size), std::move(keeper));
                    // The stream is remembered only once a document was made from it, so a failed
                    // open keeps the stream from before.
                    m_stream = std::move(stream);
                    return S_OK;
                }
            }
            std::string content;
            const HRESULT read = ReadWholeStream(stream.Get(), content);
            if (FAILED(read))
                return read;
            m_document = std::make_shared<CMimeDocument>(std::move(content));
            m_stream = std::move(stream);
            return S_OK;
        });
}

HRESULT CCdoMessage::WriteToStream(std::string_view content)
{
    const HRESULT sought = m_stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    if (FAILED(sought))
        return CCdoError::Fail(sought, u"The stream cannot be written from its start.");
    constexpr size_t kChunk = size_t{1} << 30;
    for (size_t offset = 0; offset < content.size();)
    {
        // Chunks of at most 2^30 bytes fit a ULONG count, so 3 GiB goes out as three writes.
        const ULONG count = static_cast<ULONG>(std::min(kChunk, content.size() - offset));
        ULONG written = 0;
        const HRESULT result = m_stream->Write(content.data() + offset, count, &written);
        if (FAILED(result))
            return CCdoError::Fail(result, u"The message cannot be written to the stream.");
        // A write that takes nothing without failing would loop forever, so it counts as a write
        // fault.
        if (written == 0)
            return CCdoError::Fail(STG_E_WRITEFAULT, u"The stream took no more bytes.");
        offset += written;
    }
    // Setting the size after writing drops any tail left by a longer earlier content.
    const HRESULT sized = m_stream->SetSize(ULARGE_INTEGER{content.size()});
    if (FAILED(sized))
        return CCdoError::Fail(sized, u"The size of the stream cannot be set.");
    return CommitStream();
}

HRESULT CCdoMessage::Save()
{
    return CCdoError::Guard(
        [&]
        {
            if (!m_stream)
                return CCdoError::Fail(E_UNEXPECTED, u"The message was not opened from a stream.");
            // The whole message is ready before the first byte goes out; an unchanged one is its source.
            CComPtrT<IContentBuffer> buffer = ContentBufferOf(m_stream.Get());
            // When the stream already lends exactly the source bytes, a commit is all that is
            // needed; otherwise the source is written out.
            if (!Document()->Changed())
                return buffer && StreamHoldsSource(buffer.Get()) ? CommitStream()
                                                                 : WriteToStream(Document()->Source());
            // The serialised bytes come back by value. When Spent reports that writing used up the
            // document, KeepWritten keeps those bytes in its place.
            std::string content = Document()->TakeSerialised();
            if (!buffer)
            {
                const HRESULT written = WriteToStream(content);
                if (Document()->Spent())
                    KeepWritten(nullptr, content);
                return written;
            }
            // KeepWritten is reached before the result is checked, so a spent document is replaced
            // even when taking failed. Content the stream took is left empty here, which
            // KeepWritten tests.
            const HRESULT taken = buffer->TakeContent(&content);
            if (Document()->Spent())
                KeepWritten(buffer.Get(), content);
            if (FAILED(taken))
                return CCdoError::Fail(taken, u"The message cannot be written to the stream.");
            return CommitStream();
        });
}

// A document written into the room of its body holds that body no more: the message goes on as
// the content it was written as (where the stream lends it, else as the bytes kept here), read
// again only when it is used again.
void CCdoMessage::KeepWritten(IContentBuffer* buffer, std::string& content)
{
    m_document.reset();
    m_writtenKeeper.Release();
    const char* data = nullptr;
    size_t size = 0;
    // Empty content means the stream took the bytes. They are then viewed where the stream holds
    // them, with m_writtenKeeper keeping them valid; otherwise the string itself is kept and
    // viewed.
    if (buffer != nullptr && content.empty() &&
        SUCCEEDED(buffer->ViewContent(&data, &size, &m_writtenKeeper)) && m_writtenKeeper)
    {
        m_written.clear();
        m_writtenView = std::string_view(data, size);
        return;
    }
    m_writtenKeeper.Release();
    m_written = std::move(content);
    m_writtenView = m_written;
}

const std::shared_ptr<CMimeDocument>& CCdoMessage::Document()
{
    if (m_document)
        return m_document;
    // The message is parsed again from what the last save kept: from the stream's bytes with their
    // keeper, or from the kept string. The kept state is then emptied so it is parsed only once.
    m_document = m_writtenKeeper ? std::make_shared<CMimeDocument>(m_writtenView, std::move(m_writtenKeeper))
                                 : std::make_shared<CMimeDocument>(std::move(m_written));
    m_writtenKeeper.Release();
    m_written.clear();
    m_writtenView = {};
    return m_document;
}

bool CCdoMessage::StreamHoldsSource(IContentBuffer* buffer) const
{
    const char* data = nullptr;
    size_t size = 0;
    CComPtrT<IUnknown> keeper;
    if (FAILED(buffer->ViewContent(&data, &size, &keeper)))
        return false;
    const std::string_view source = m_document->Source();
    // Compares addresses and sizes, not bytes, so a stream holding an equal copy elsewhere does
    // not count. It needs m_document set, which Save ensures by calling Document() first.
    return data == source.data() && size == source.size();
}

HRESULT CCdoMessage::CommitStream()
{
    const HRESULT committed = m_stream->Commit(STGC_DEFAULT);
    if (FAILED(committed))
        return CCdoError::Fail(committed, u"The stream cannot be committed.");
    return S_OK;
}

HRESULT CCdoMessage::GetErrorDescription(BSTR* description)
{
    return CCdoError::Describe(description);
}
