#pragma once
// Checks on written messages: GMime reads them back, and the bytes are mail-safe.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct GObjectUnref
{
    void operator()(void* object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
using GMimeMessagePtr = std::unique_ptr<GMimeMessage, GObjectUnref>;

// The message as GMime parses it.
inline GMimeMessagePtr ParseWithGMime(const std::string& content)
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(content.data(), content.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return GMimeMessagePtr(message);
}

// The media type of an entity, "type/subtype" in lower case.
inline std::string MediaTypeOf(GMimeObject* entity)
{
    char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(entity));
    char* lower = g_ascii_strdown(type, -1);
    std::string text = lower;
    g_free(lower);
    g_free(type);
    return text;
}

// The decoded content of a leaf.
inline std::string ContentOf(GMimeObject* entity)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(entity));
    GMimeStream* memory = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, memory);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(memory);
    return content;
}

// Every line ends with CR LF, holds at most 998 octets and only 7-bit bytes; returns the first
// fault found, empty when there is none.
inline std::string MailSafetyFault(std::string_view content)
{
    size_t lineStart = 0;
    for (size_t i = 0; i < content.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(content[i]);
        if (c >= 0x80 || c == 0)
            return "8-bit byte at " + std::to_string(i);
        if (c == '\n')
        {
            if (i == 0 || content[i - 1] != '\r')
                return "bare LF at " + std::to_string(i);
            if (i - 1 - lineStart > 998)
                return "line of " + std::to_string(i - 1 - lineStart) + " octets at " +
                       std::to_string(lineStart);
            lineStart = i + 1;
        }
        else if (c == '\r' && (i + 1 >= content.size() || content[i + 1] != '\n'))
            return "bare CR at " + std::to_string(i);
    }
    return {};
}

// The first leaf of that media type, looking into multiparts (not into attached messages).
inline GMimeObject* FirstPartOfType(GMimeObject* entity, const std::string& type)
{
    if (GMIME_IS_MULTIPART(entity))
    {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(entity)); ++i)
            if (GMimeObject* found =
                    FirstPartOfType(g_mime_multipart_get_part(GMIME_MULTIPART(entity), i), type))
                return found;
        return nullptr;
    }
    return MediaTypeOf(entity) == type ? entity : nullptr;
}

// UTF-16 test text as UTF-8, to compare with what GMime gives.
inline std::string CMimeTestText(std::u16string_view text)
{
    glong written = 0;
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                  static_cast<glong>(text.size()), nullptr, &written, nullptr);
    std::string result(utf8 != nullptr ? utf8 : "", static_cast<size_t>(written));
    g_free(utf8);
    return result;
}

// The first direct child of a multipart with that media type.
inline GMimeObject* ChildOfType(GMimeObject* entity, const std::string& type)
{
    if (!GMIME_IS_MULTIPART(entity))
        return nullptr;
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(entity)); ++i)
        if (MediaTypeOf(g_mime_multipart_get_part(GMIME_MULTIPART(entity), i)) == type)
            return g_mime_multipart_get_part(GMIME_MULTIPART(entity), i);
    return nullptr;
}
