/*
 * Holds a message body as an unchanged source (UTF-16, UTF-8 bytes or Latin-1 bytes) plus an
 * ordered list of pieces, each either a range of the source or an owned inserted UTF-16 text.
 * Positions count source units in source pieces and UTF-16 units in inserted ones, so in byte
 * bodies an original part is addressed by byte. SplitAt cuts a piece at a position and underlies
 * Insert and Erase, while PieceAt walks the pieces from the start. Searches fold ASCII letters
 * only: Find searches inside each piece and then checks matches that run across a boundary.
 * FindEach scans for many patterns in one pass while the body is unedited.
 */
#include "engine/BodyPieces.h"

#include "engine/BodySearch.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Lowercases only A to Z. Every other unit, including letters beyond ASCII, is compared as it is.
template <class Unit> Unit FoldAscii(Unit unit)
{
    return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit - Unit('A') + Unit('a')) : unit;
}

template <class Unit>
bool EqualsFolded(std::basic_string_view<Unit> text, std::size_t position,
                  std::basic_string_view<Unit> pattern)
{
    // Subtracting first avoids overflowing position plus size. Callers keep position below the
    // text's size.
    if (text.size() - position < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (FoldAscii(text[position + i]) != FoldAscii(pattern[i]))
            return false;
    return true;
}

// The units that may start a pattern, found many at a time: each block of the text is compared
// with every such unit at once, so the text between candidates costs a fraction of an
// instruction per unit. Up to eight units; with more the caller looks unit by unit.
template <class Unit> class CStartScan
{
public:
    // Bounds the wanted array in Next. FirstOfEach builds a scan only when it has at most this
    // many units.
    static constexpr std::size_t kMaxUnits = 8;

    explicit CStartScan(const std::vector<Unit>& units) : m_units(units) {}

    // The first position at or after `from` that holds one of the units; the text's size when
    // none does.
    std::size_t Next(std::basic_string_view<Unit> text, std::size_t from) const
    {
        std::size_t position = from;
#if defined(__SSE2__)
        // An SSE2 register holds 16 bytes: 16 one-byte units or 8 two-byte units.
        constexpr std::size_t kPerBlock = 16 / sizeof(Unit);
        __m128i wanted[kMaxUnits];
        for (std::size_t index = 0; index < m_units.size(); ++index)
            wanted[index] = sizeof(Unit) == 1 ? _mm_set1_epi8(static_cast<char>(m_units[index]))
                                              : _mm_set1_epi16(static_cast<short>(m_units[index]));
        // Only whole blocks are loaded. The remaining units, fewer than a block, fall through to
        // the plain loop below.
        for (; position + kPerBlock <= text.size(); position += kPerBlock)
        {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + position));
            __m128i hits = _mm_setzero_si128();
            for (std::size_t index = 0; index < m_units.size(); ++index)
                hits = _mm_or_si128(hits, sizeof(Unit) == 1 ? _mm_cmpeq_epi8(block, wanted[index])
                                                            : _mm_cmpeq_epi16(block, wanted[index]));
            // movemask yields one bit per byte, and a matching two-byte unit sets two bits. So the
            // index of the lowest set bit, divided by the unit size, is the lane. For example, a
            // match in lane 3 of 16-bit units sets bits 6 and 7: ctz gives 6, and 6 / 2 = 3.
            const int found = _mm_movemask_epi8(hits);
            if (found != 0)
                return position +
                       static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found))) / sizeof(Unit);
        }
#endif
        for (; position < text.size(); ++position)
            if (std::find(m_units.begin(), m_units.end(), text[position]) != m_units.end())
                return position;
        return text.size();
    }

private:
    // Only a reference, so the vector must outlive the scan. The starts vector in FirstOfEach
    // does.
    const std::vector<Unit>& m_units;
};

// The first position of each pattern in one text, found in one pass: only the positions whose
// unit may start a pattern (an ASCII letter in either case) are compared.
template <class Unit>
std::vector<std::size_t> FirstOfEach(std::basic_string_view<Unit> text,
                                     const std::vector<std::basic_string_view<Unit>>& patterns,
                                     const std::function<bool(std::size_t, std::size_t)>& accept)
{
    std::vector<std::size_t> found(patterns.size(), CBodyPieces::npos);
    // Counts the patterns still without a position, so the scan stops as soon as every pattern has
    // been placed.
    std::size_t left = patterns.size();
    std::vector<Unit> starts;
    for (std::size_t index = 0; index < patterns.size(); ++index)
    {
        // An empty pattern is placed at 0 without consulting accept, and it adds no start unit.
        if (patterns[index].empty())
        {
            found[index] = 0;
            --left;
            continue;
        }
        // Matches fold case, so both cases of the first unit are start candidates. A pattern
        // beginning with 'r' adds both 'r' and 'R'.
        const Unit first = FoldAscii(patterns[index].front());
        const Unit upper = first >= Unit('a') && first <= Unit('z')
                               ? static_cast<Unit>(first - Unit('a') + Unit('A'))
                               : first;
        for (const Unit unit : {first, upper})
            if (std::find(starts.begin(), starts.end(), unit) == starts.end())
                starts.push_back(unit);
    }
    // With many starting units, a table of their low bytes sorts out most positions instead.
    std::array<bool, 256> mayStart{};
    // Only the low byte indexes the table. A UTF-16 unit that merely shares its low byte with a
    // start unit passes this filter and is rejected by the comparison below.
    for (const Unit unit : starts)
        mayStart[static_cast<unsigned char>(unit & 0xFF)] = true;
    // Five patterns with five different first letters already give 10 start units, more than 8.
    // The loop then steps through every position and filters with the table.
    const bool scans = starts.size() <= CStartScan<Unit>::kMaxUnits;
    const CStartScan<Unit> scan(starts);
    // The scan resumes at position + 1, so overlapping matches are still considered.
    for (std::size_t position = scans ? scan.Next(text, 0) : 0; position < text.size() && left > 0;
         position = scans ? scan.Next(text, position + 1) : position + 1)
    {
        if (!mayStart[static_cast<unsigned char>(text[position] & 0xFF)])
            continue;
        const Unit unit = FoldAscii(text[position]);
        // A pattern keeps the first position that accept takes. A rejected match leaves that
        // pattern open for later positions.
        for (std::size_t index = 0; index < patterns.size(); ++index)
            if (found[index] == CBodyPieces::npos && FoldAscii(patterns[index].front()) == unit &&
                EqualsFolded(text, position, patterns[index]) && accept(index, position))
            {
                found[index] = position;
                --left;
            }
    }
    return found;
}
} // namespace

// The whole text starts as one source piece, and an empty text has no pieces at all. Other methods
// depend on this when they read m_pieces.
CBodyPieces::CBodyPieces(std::u16string_view text) : m_wide(text), m_size(text.size())
{
    if (!text.empty())
        m_pieces.push_back({0, text.size(), {}, false});
}

CBodyPieces::CBodyPieces(std::string_view utf8) : m_bytes(utf8), m_isUtf8(true), m_size(utf8.size())
{
    if (!utf8.empty())
        m_pieces.push_back({0, utf8.size(), {}, false});
}

// Reuses the byte constructor for storage and the single piece, then switches the flags from UTF-8
// to Latin-1.
CBodyPieces CBodyPieces::Latin1(std::string_view bytes)
{
    CBodyPieces body(bytes);
    body.m_isUtf8 = false;
    body.m_isLatin1 = true;
    return body;
}

// Converts a pattern into the body's byte form. Conversion to UTF-8 always succeeds. Latin-1 fails
// on any unit above 0xFF, because no byte could match it.
bool CBodyPieces::Narrow(std::u16string_view pattern, std::string& bytes) const
{
    if (!m_isLatin1)
    {
        bytes = WideToMultiByte(pattern, CP_UTF8);
        return true;
    }
    bytes.clear();
    bytes.reserve(pattern.size());
    for (const char16_t unit : pattern)
    {
        if (unit > 0xFF)
            return false;
        bytes.push_back(static_cast<char>(unit));
    }
    return true;
}

// Sums piece lengths from the first piece on. For lengths 5 and 3, position 6 gives piece 1 with
// within 1. A position at or past the end gives the piece count with within 0.
std::size_t CBodyPieces::PieceAt(std::size_t position, std::size_t& within) const
{
    std::size_t start = 0;
    for (std::size_t index = 0; index < m_pieces.size(); ++index)
    {
        if (position < start + m_pieces[index].length)
        {
            within = position - start;
            return index;
        }
        start += m_pieces[index].length;
    }
    within = 0;
    return m_pieces.size();
}

// Makes a piece boundary at position and returns the index of the piece that starts there, or the
// piece count at the end. A position already on a boundary (within 0) needs no split.
std::size_t CBodyPieces::SplitAt(std::size_t position)
{
    std::size_t within = 0;
    const std::size_t index = PieceAt(position, within);
    if (index == m_pieces.size() || within == 0)
        return index;
    CPiece& piece = m_pieces[index];
    // The second part of a source piece continues at offset + within in the source.
    CPiece rest{piece.offset + within, piece.length - within, {}, piece.inserted};
    // An inserted piece owns its text, so the text itself is divided and the offset is unused. For
    // example, "abcde" split at 2 becomes "ab" and "cde".
    if (piece.inserted)
    {
        rest.offset = 0;
        rest.text = piece.text.substr(within);
        piece.text.resize(within);
    }
    piece.length = within;
    m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(rest));
    return index + 1;
}

void CBodyPieces::Insert(std::size_t position, std::u16string text)
{
    if (text.empty())
        return;
    // A position past the end is clamped to the size, where SplitAt returns the piece count, so
    // the text is appended.
    const std::size_t index = SplitAt(std::min(position, m_size));
    const std::size_t length = text.size();
    // The new piece goes before the piece starting at the position, so text inserted at an
    // existing boundary comes before what was there.
    m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index),
                    CPiece{0, length, std::move(text), true});
    m_size += length;
}

void CBodyPieces::Erase(std::size_t position, std::size_t count)
{
    if (position >= m_size || count == 0)
        return;
    // Clamped to the remaining length: with size 10, position 8 and count 5, only 2 units are
    // removed.
    count = std::min(count, m_size - position);
    // The start is split first. Splitting at the end can only add a piece after that index, so
    // first stays valid.
    const std::size_t first = SplitAt(position);
    const std::size_t end = SplitAt(position + count);
    m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                   m_pieces.begin() + static_cast<std::ptrdiff_t>(end));
    m_size -= count;
}

char16_t CBodyPieces::UnitAt(std::size_t position) const
{
    std::size_t within = 0;
    // Requires position < size. Otherwise PieceAt returns the piece count, which is not a valid
    // index.
    const CPiece& piece = m_pieces[PieceAt(position, within)];
    if (piece.inserted)
        return piece.text[within];
    // Source bytes are widened without conversion, so a UTF-8 body yields single bytes here, not
    // decoded characters.
    return m_isUtf8 || m_isLatin1 ? static_cast<unsigned char>(m_bytes[piece.offset + within])
                                  : m_wide[piece.offset + within];
}

bool CBodyPieces::EqualsAt(std::size_t position, std::u16string_view pattern) const
{
    // A position past the end, or too little text after it, fails before any unit is read.
    if (position > m_size || m_size - position < pattern.size())
        return false;
    const auto fold = [](char16_t unit)
    { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit; };
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (fold(UnitAt(position + i)) != fold(pattern[i]))
            return false;
    return true;
}

bool CBodyPieces::HasRoom(std::size_t position, std::size_t count) const
{
    // Tells whether at least count UTF-16 units follow the position. Outside UTF-8, positions are
    // already counted in such units.
    if (!m_isUtf8)
        return position <= m_size && m_size - position >= count;
    // A byte that continues a sequence adds no code unit; one that starts four bytes adds two.
    std::size_t units = 0;
    for (std::size_t at = position; at < m_size && units < count; ++at)
    {
        std::size_t within = 0;
        const bool inserted = m_pieces[PieceAt(at, within)].inserted;
        const char16_t unit = UnitAt(at);
        // Inserted units and ASCII or lead bytes count, while continuation bytes (0x80 to 0xBF)
        // add nothing. A lead byte of 0xF0 or above counts 2, because its character needs a
        // surrogate pair.
        if (inserted || unit < 0x80 || unit >= 0xC0)
            units += !inserted && unit >= 0xF0 ? 2 : 1;
    }
    return units >= count;
}

// from is relative to the piece. Byte pieces are searched with the narrowed pattern, and inserted
// pieces with the UTF-16 one.
std::size_t CBodyPieces::FindInPiece(const CPiece& piece, std::u16string_view pattern,
                                     const std::string& narrowPattern, std::size_t from) const
{
    if (piece.inserted)
    {
        const int found = FindIgnoringAsciiCase(piece.text, pattern, from);
        return found < 0 ? npos : static_cast<std::size_t>(found);
    }
    if (m_isUtf8 || m_isLatin1)
        return FindIgnoringAsciiCase(m_bytes.substr(piece.offset, piece.length), narrowPattern, from);
    const int found = FindIgnoringAsciiCase(m_wide.substr(piece.offset, piece.length), pattern, from);
    return found < 0 ? npos : static_cast<std::size_t>(found);
}

std::size_t CBodyPieces::Find(std::u16string_view pattern, std::size_t from) const
{
    // An empty pattern matches at from itself, as long as from lies within the body.
    if (pattern.empty())
        return from <= m_size ? from : npos;
    std::string narrowPattern;
    // Bytes read that cannot hold the pattern still hold it across an inserted text.
    const bool narrows = (!m_isUtf8 && !m_isLatin1) || Narrow(pattern, narrowPattern);
    // Units of UTF-8 and of UTF-16 compare alike only for ASCII.
    const bool crossesPieces =
        !m_isUtf8 || std::all_of(pattern.begin(), pattern.end(), [](char16_t unit) { return unit < 0x80; });
    std::size_t start = 0;
    for (const CPiece& piece : m_pieces)
    {
        const std::size_t end = start + piece.length;
        if (end > from)
        {
            // A match inside the piece lies before any that runs on into the next one.
            const std::size_t within = from > start ? from - start : 0;
            const std::size_t found =
                narrows || piece.inserted ? FindInPiece(piece, pattern, narrowPattern, within) : npos;
            if (found != npos)
                return start + found;
            // The last pattern.size() - 1 positions of the piece are the ones where a match could
            // run into the next piece. With a piece ending at 20 and a pattern of 4, positions 17
            // to 19 are tried with EqualsAt.
            const std::size_t tail = end >= pattern.size() - 1 ? end - (pattern.size() - 1) : 0;
            // Skipped when a UTF-8 body meets a pattern with non-ASCII units, because EqualsAt
            // would compare raw bytes with UTF-16 units.
            for (std::size_t position = std::max({tail, from, start}); crossesPieces && position < end;
                 ++position)
                if (EqualsAt(position, pattern))
                    return position;
        }
        start = end;
    }
    return npos;
}

std::vector<std::size_t>
CBodyPieces::FindEach(const std::vector<std::u16string_view>& patterns,
                      const std::function<bool(std::size_t, std::size_t)>& accept) const
{
    // The fast path applies only while the body is a single unedited source piece, so positions
    // equal source offsets.
    if (m_pieces.size() == 1 && !m_pieces.front().inserted)
    {
        const CPiece& piece = m_pieces.front();
        if (!m_isUtf8 && !m_isLatin1)
            return FirstOfEach(m_wide.substr(piece.offset, piece.length), patterns, accept);
        // Patterns the bytes cannot hold are found nowhere.
        std::vector<std::string> narrow(patterns.size());
        std::vector<std::string_view> views;
        std::vector<std::size_t> indexes;
        for (std::size_t index = 0; index < patterns.size(); ++index)
            if (Narrow(patterns[index], narrow[index]))
            {
                views.emplace_back(narrow[index]);
                indexes.push_back(index);
            }
        const std::vector<std::size_t> foundNarrow = FirstOfEach(
            m_bytes.substr(piece.offset, piece.length), views,
            [&](std::size_t index, std::size_t position) { return accept(indexes[index], position); });
        std::vector<std::size_t> found(patterns.size(), npos);
        for (std::size_t index = 0; index < indexes.size(); ++index)
            found[indexes[index]] = foundNarrow[index];
        return found;
    }
    // A text already placed into is searched pattern by pattern.
    std::vector<std::size_t> found(patterns.size(), npos);
    for (std::size_t index = 0; index < patterns.size(); ++index)
        for (std::size_t position = Find(patterns[index]); position != npos;
             position = Find(patterns[index], position + 1))
            if (accept(index, position))
            {
                found[index] = position;
                break;
            }
    return found;
}

std::u16string CBodyPieces::Text() const
{
    std::u16string text;
    // For UTF-8 bodies m_size counts bytes, so the reserve is only an estimate.
    text.reserve(m_size);
    for (const CPiece& piece : m_pieces)
    {
        if (piece.inserted)
            text += piece.text;
        else if (m_isUtf8)
            text += MultiByteToWide(m_bytes.substr(piece.offset, piece.length), CP_UTF8);
        else if (m_isLatin1)
            for (const char byte : m_bytes.substr(piece.offset, piece.length))
                text.push_back(static_cast<unsigned char>(byte));
        else
            text += m_wide.substr(piece.offset, piece.length);
    }
    return text;
}

std::vector<CBodyPiece> CBodyPieces::ForMessage() const
{
    // Inserted records point into this object's own strings, so they stay valid only while the
    // object lives and is not edited. Source records carry an offset and a null text.
    std::vector<CBodyPiece> pieces;
    pieces.reserve(m_pieces.size());
    for (const CPiece& piece : m_pieces)
        pieces.push_back(piece.inserted ? CBodyPiece{0, piece.length, piece.text.data()}
                                        : CBodyPiece{piece.offset, piece.length, nullptr});
    return pieces;
}
