#pragma once
// Walks rule records in the archive form without building them: the values a rule is chosen by
// are read, everything else is stepped over. Only the regular form is taken, the one that the
// archive writes: a value of exactly its field's size, a string with its marker and a length that
// the bytes hold, a count that the bytes can hold. Anything else stops the walk (Ok() turns false)
// so that the archive's own reader, which knows what every irregular form means, reads the file.
//
// The walk runs over every rule of a pipe filter's rule file for every message, so its steps are
// inline.

#include "platform/win32/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

class CJobRecordScanner
{
public:
    explicit CJobRecordScanner(std::string_view bytes) : m_bytes(bytes) {}

    bool Ok() const { return m_ok; }
    DWORD Position() const { return static_cast<DWORD>(m_position); }
    std::size_t Remaining() const { return m_bytes.size() - m_position; }

    DWORD Dword()
    {
        if (!Has(8) || Little32(m_position) != 4)
            return Fail();
        m_position += 8;
        return Little32(m_position - 4);
    }
    LONGLONG Int64()
    {
        if (!Has(12) || Little32(m_position) != 8)
            return Fail();
        m_position += 12;
        return static_cast<LONGLONG>(ULONGLONG{Little32(m_position - 8)} | ULONGLONG{Little32(m_position - 4)}
                                                                               << 32);
    }
    BYTE Byte()
    {
        if (!Has(5) || Little32(m_position) != 1)
            return Fail();
        m_position += 5;
        return static_cast<BYTE>(m_bytes[m_position - 1]);
    }
    // Steps over a string; its bytes as stored (the archive's reader cuts them at the first zero
    // byte).
    std::string_view SkipString()
    {
        constexpr unsigned char kStringMarker = 1;
        if (!Has(kMinStringBytes) || static_cast<unsigned char>(m_bytes[m_position]) != kStringMarker)
            return Fail(), std::string_view();
        const DWORD length = Little32(m_position + 1);
        m_position += kMinStringBytes;
        // A length with the top bit set is negative to the archive: it reads nothing.
        if (length > 0x7FFFFFFFu || length > Remaining())
            return Fail(), std::string_view();
        m_position += length;
        return m_bytes.substr(m_position - length, length);
    }
    // The string as the archive reads it: cut at its first zero byte; a view into the bytes.
    std::string_view String()
    {
        const std::string_view text = SkipString();
        return text.substr(0, text.find('\0'));
    }
    // A string list (a count, then the strings), read into the list or stepped over.
    void StringList(std::vector<std::string>& list);
    void SkipStringList()
    {
        const DWORD count = Count(kMinStringBytes, true);
        for (DWORD index = 0; index < count && m_ok; ++index)
            SkipString();
    }
    // Steps over a stored record set (version, count, two strings per record) and returns where
    // it began.
    DWORD SkipRecordSet()
    {
        const DWORD start = Position();
        Dword(); // the set's version: any
        const DWORD count = Count(kMinRecordBytes, false);
        for (DWORD index = 0; index < 2 * count && m_ok; ++index)
            SkipString();
        return start;
    }
    // The count of a stored record set, after which its records follow.
    DWORD RecordSetCount()
    {
        Dword();
        return Count(kMinRecordBytes, false);
    }

private:
    // As the archive stores them: a string's marker and length; a record of a set, two strings.
    static constexpr std::size_t kMinStringBytes = 5;
    static constexpr std::size_t kMinRecordBytes = 2 * kMinStringBytes;

    bool Has(std::size_t count) const { return m_ok && Remaining() >= count; }
    DWORD Little32(std::size_t at) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes.data() + at);
        return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
    }
    // A count as the archive takes it: a list's signed (nothing below 1), a set's unsigned, and
    // never more items than the bytes can hold.
    DWORD Count(std::size_t minItemBytes, bool takenSigned)
    {
        const DWORD count = Dword();
        if (count == 0 || (takenSigned && static_cast<LONG>(count) < 0))
            return 0;
        if (count > Remaining() / minItemBytes)
            return Fail();
        return count;
    }
    // Once the walk has failed, every read gives 0.
    DWORD Fail()
    {
        m_ok = false;
        return 0;
    }

    std::string_view m_bytes;
    std::size_t m_position = 0;
    bool m_ok = true;
};
