#pragma once
// A body being placed into: the text as read (UTF-16, or the UTF-8 or ISO-8859-1 bytes the
// message lent) with texts inserted into it and ranges taken out of it, held as pieces, so that
// the text read is never copied whole. Positions count units of the pieces: bytes of lent UTF-8,
// code units elsewhere (an ISO-8859-1 byte is one). Searches compare the ASCII letters without
// regard to case; a pattern of other characters than ASCII is found across two pieces only where
// the text read is not UTF-8.

#include "platform/cdo/MessageBodyBytes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CBodyPieces
{
public:
    static constexpr std::size_t npos = std::u16string_view::npos;

    explicit CBodyPieces(std::u16string_view text);
    explicit CBodyPieces(std::string_view utf8);
    // ISO-8859-1 bytes, each the character of its number.
    static CBodyPieces Latin1(std::string_view bytes);

    std::size_t Size() const { return m_size; }
    // The first position at or after `from` where the pattern stands; npos when none.
    std::size_t Find(std::u16string_view pattern, std::size_t from = 0) const;
    // The first position of each pattern that `accept` (pattern index, position) takes; npos for
    // a pattern found nowhere. The text as read is passed over once for all of them.
    std::vector<std::size_t> FindEach(const std::vector<std::u16string_view>& patterns,
                                      const std::function<bool(std::size_t, std::size_t)>& accept) const;
    // Whether the pattern stands at the position (ASCII letters folded).
    bool EqualsAt(std::size_t position, std::u16string_view pattern) const;

    // Whether `count` UTF-16 code units of text stand from the position on.
    bool HasRoom(std::size_t position, std::size_t count) const;

    // The text becomes the piece itself: one made for the insertion is never copied beside it.
    void Insert(std::size_t position, std::u16string text);
    void Erase(std::size_t position, std::size_t count);
    void Append(std::u16string text) { Insert(m_size, std::move(text)); }

    // The whole text as UTF-16.
    std::u16string Text() const;
    // The pieces as the message takes them back: ranges of the lent bytes, and texts that
    // stay valid while this object does not change.
    std::vector<CBodyPiece> ForMessage() const;

private:
    struct CPiece
    {
        std::size_t offset = 0;
        std::size_t length = 0;
        std::u16string text;
        bool inserted = false;
    };

    // The piece that holds the position and the position within it (the end: one past the last).
    std::size_t PieceAt(std::size_t position, std::size_t& within) const;
    // Splits the piece at the position so that a piece starts there; its index.
    std::size_t SplitAt(std::size_t position);
    char16_t UnitAt(std::size_t position) const;
    std::size_t FindInPiece(const CPiece& piece, std::u16string_view pattern, const std::string& utf8Pattern,
                            std::size_t from) const;

    // A pattern as the bytes read hold it; false when they cannot hold it.
    bool Narrow(std::u16string_view pattern, std::string& bytes) const;

    std::u16string_view m_wide;
    std::string_view m_bytes;
    bool m_isUtf8 = false;
    bool m_isLatin1 = false;
    std::vector<CPiece> m_pieces;
    std::size_t m_size = 0;
};
