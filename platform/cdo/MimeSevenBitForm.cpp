/*
 * Converts a whole message to a form whose bytes are all 7-bit, using GMime. Make parses the
 * content and rewrites each header field holding 8-bit octets, first on the root and then on every
 * part. GMime then picks 7-bit transfer encodings, and the message is written back with CR LF line
 * ends. The result is kept only if every byte is below 0x80, and the exported function turns
 * Make's answer or an exception into a status.
 */
#include "platform/cdo/MimeSevenBitForm.h"

#include <algorithm>
#include <exception>
#include <gmime/gmime.h>
#include <memory>
#include <mutex>
#include <string_view>

namespace
{
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct FormatOptionsFree
{
    void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};

bool IsSevenBit(std::string_view text)
{
    return std::none_of(text.begin(), text.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

// Each header field with 8-bit octets written again from its decoded value, which GMime encodes
// as RFC 2047 words (display names of addresses included); false when one stays 8-bit.
bool EncodeHeaders(GMimeObject* object)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i)
    {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* raw = g_mime_header_get_raw_value(header);
        if (raw == nullptr || IsSevenBit(raw))
            continue;
        const std::string value = g_mime_header_get_value(header);
        g_mime_header_set_value(header, nullptr, value.c_str(), "utf-8");
        // The raw value is what gets written, so that is what must come out 7-bit after the
        // rewrite.
        raw = g_mime_header_get_raw_value(header);
        if (raw == nullptr || !IsSevenBit(raw))
            return false;
    }
    return true;
}

// Callback for g_mime_message_foreach: one part that stays 8-bit clears the shared flag, and later
// parts never set it back.
void EncodePartHeaders(GMimeObject* /*parent*/, GMimeObject* part, gpointer allEncoded)
{
    if (!EncodeHeaders(part))
        *static_cast<bool*>(allEncoded) = false;
}
} // namespace

bool CMimeSevenBitForm::Make(std::string& content)
{
    static std::once_flag once;
    // call_once makes the first call set up GMime, even when calls race.
    std::call_once(once, [] { g_mime_init(); });

    const GObjectPtr<GMimeStream> input(g_mime_stream_mem_new_with_buffer(content.data(), content.size()));
    const GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(input.get()));
    const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        return false;
    GMimeObject* const root = GMIME_OBJECT(message.get());
    // The header fields are checked before any part is encoded, so one unencodable field ends the
    // work early.
    bool allEncoded = EncodeHeaders(root);
    g_mime_message_foreach(message.get(), EncodePartHeaders, &allEncoded);
    if (!allEncoded)
        return false;
    g_mime_object_encode(root, GMIME_ENCODING_CONSTRAINT_7BIT);
    // A transfer encoding counts only in a MIME message.
    if (g_mime_object_get_header(root, "MIME-Version") == nullptr)
        g_mime_object_set_header(root, "MIME-Version", "1.0", nullptr);

    const std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    const GObjectPtr<GMimeStream> output(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(root, options.get(), output.get()) < 0)
        return false;
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(output.get()));
    const std::string_view converted(reinterpret_cast<const char*>(bytes->data), bytes->len);
    // This last scan catches 8-bit bytes that no transfer encoding covers, such as text outside
    // every part.
    if (!IsSevenBit(converted))
        return false;
    // Content is replaced only here, so every earlier return leaves it as it was.
    content.assign(converted);
    return true;
}

// C linkage keeps the name unmangled, so it can be looked up by kSevenBitFormExport.
extern "C" __attribute__((visibility("default"))) int VyrMakeSevenBitForm(std::string& content)
{
    // No exception leaves the library: the caller sees a failure as a status.
    try
    {
        return CMimeSevenBitForm::Make(content) ? kSevenBitFormMade : kSevenBitFormNone;
    }
    catch (const std::exception&)
    {
        return kSevenBitFormFailed;
    }
}
