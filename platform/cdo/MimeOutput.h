#pragma once
// Where a message is written: either only counted, so that the buffer can then be reserved with
// exactly the room the message needs, or appended to that buffer. Both passes see the same last
// byte, which decides where a line break must be added.

#include <string>
#include <string_view>

class CMimeOutput
{
public:
    // Counts only.
    CMimeOutput() = default;
    // Appends to the buffer.
    explicit CMimeOutput(std::string& buffer) : m_buffer(&buffer) {}

    void Append(std::string_view text)
    {
        if (text.empty())
            return;
        if (m_buffer != nullptr)
            m_buffer->append(text);
        m_size += text.size();
        m_last = text.back();
    }
    bool Empty() const { return m_size == 0; }
    // The last byte written; only meaningful when something was.
    char Last() const { return m_last; }
    size_t Size() const { return m_size; }

private:
    std::string* m_buffer = nullptr;
    size_t m_size = 0;
    char m_last = '\0';
};
