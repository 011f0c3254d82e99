#pragma once
// Where a message is written: either only counted, so that the buffer can then be reserved with
// exactly the room the message needs, or appended to that buffer. Both passes see the same last
// byte, which decides where a line break must be added.
//
// A message can also be written into the room a body was filled into, around that body: the count
// notes where each range of the room goes, the ranges are moved there, and the writing pass then
// passes over them instead of copying them, so that the filled body is never held twice.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class CMimeOutput
{
public:
    // One range of the room and where in the message it goes.
    struct CMove
    {
        size_t from = 0;
        size_t to = 0;
        size_t length = 0;
    };

    // Counts only.
    CMimeOutput() = default;
    // Appends to the buffer.
    explicit CMimeOutput(std::string& buffer) : m_buffer(&buffer) {}
    // Counts, and notes the ranges of the room that are written as they lie in it.
    explicit CMimeOutput(std::string_view room) : m_room(room) {}
    // Writes into the room, which holds the message's size and the noted ranges at their places
    // already: those ranges are passed over.
    CMimeOutput(std::string& room, std::string_view original)
        : m_buffer(&room), m_room(original), m_inPlace(true)
    {
    }

    void Append(std::string_view text)
    {
        if (text.empty())
            return;
        if (m_buffer != nullptr)
        {
            if (m_inPlace) [[unlikely]]
                return PlaceInRoom(text);
            m_buffer->append(text);
        }
        else if (m_room.data() != nullptr) [[unlikely]]
            NoteRoomRange(text);
        m_size += text.size();
        m_last = text.back();
    }
    bool Empty() const { return m_size == 0; }
    // The last byte written; only meaningful when something was.
    char Last() const { return m_last; }
    size_t Size() const { return m_size; }

    // The ranges of the room noted while counting, in the order they are written; not in order
    // when one starts before the end of the one written before it, and cannot be moved then.
    const std::vector<CMove>& Moves() const { return m_moves; }
    bool MovesInOrder() const { return m_inOrder; }

private:
    bool IsInRoom(std::string_view text) const
    {
        return text.data() >= m_room.data() && text.data() < m_room.data() + m_room.size();
    }
    // A range of the room has been moved to its place already; anything else is copied there.
    [[gnu::noinline]] void PlaceInRoom(std::string_view text)
    {
        if (!IsInRoom(text))
            std::memcpy(m_buffer->data() + m_size, text.data(), text.size());
        m_size += text.size();
        m_last = (*m_buffer)[m_size - 1];
    }
    [[gnu::noinline]] void NoteRoomRange(std::string_view text)
    {
        if (!IsInRoom(text))
            return;
        const size_t from = static_cast<size_t>(text.data() - m_room.data());
        if (!m_moves.empty() && from < m_moves.back().from + m_moves.back().length)
            m_inOrder = false;
        m_moves.push_back({from, m_size, text.size()});
    }

    std::string* m_buffer = nullptr;
    std::string_view m_room;
    std::vector<CMove> m_moves;
    bool m_inPlace = false;
    bool m_inOrder = true;
    size_t m_size = 0;
    char m_last = '\0';
};
