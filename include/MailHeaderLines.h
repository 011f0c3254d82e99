#pragma once
// Where a message's header fields end, read one way by every part that looks at them: the MIME
// reader and writer, the engine's scan for the From line and the service's categorizer. The
// fields end at the empty line, or without one at the first line that is neither a field nor the
// continuation of one: that line and everything after it is body, so no field is ever taken from
// below it.

#include <cstddef>
#include <cstring>
#include <string_view>

class CMailHeaderLines
{
public:
    enum class Kind
    {
        Field,        // "Name:" (blanks may stand before the colon)
        Continuation, // starts with a blank or a TAB
        Empty,        // the empty line that ends the fields
        Body,         // anything else: the body starts with this line
    };

    // What a line is within the header; line holds the line without its LF (its CR kept), and
    // endedByLineFeed whether an LF followed it. A lone CR at the very end is no empty line.
    static Kind KindOf(std::string_view line, bool endedByLineFeed)
    {
        std::string_view content = line;
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        if (content.empty())
            return endedByLineFeed ? Kind::Empty : Kind::Body;
        if (content.front() == ' ' || content.front() == '\t')
            return Kind::Continuation;
        std::size_t nameEnd = 0;
        while (nameEnd < content.size() && IsFieldNameChar(content[nameEnd]))
            ++nameEnd;
        std::size_t colon = nameEnd;
        while (colon < content.size() && (content[colon] == ' ' || content[colon] == '\t'))
            ++colon;
        return nameEnd > 0 && colon < content.size() && content[colon] == ':' ? Kind::Field : Kind::Body;
    }

    // The length of the field lines at the start of the content: up to the empty line that ends
    // them, the first line of the body, or the end.
    static std::size_t FieldsLength(std::string_view content)
    {
        std::size_t position = 0;
        while (position < content.size())
        {
            const void* found = std::memchr(content.data() + position, '\n', content.size() - position);
            const std::size_t lineEnd =
                found == nullptr ? content.size()
                                 : static_cast<std::size_t>(static_cast<const char*>(found) - content.data());
            const Kind kind = KindOf(content.substr(position, lineEnd - position), found != nullptr);
            if (kind == Kind::Empty || kind == Kind::Body)
                return position;
            position = found == nullptr ? content.size() : lineEnd + 1;
        }
        return content.size();
    }

    // Printable ASCII but the colon.
    static bool IsFieldNameChar(char c)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && c != ':';
    }
};
