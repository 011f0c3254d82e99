#pragma once
// Scans of UTF-16 text at the speed of a memory scan: eight code units compared at a time where
// the processor allows, one by one elsewhere. Header only, so that the libraries that link no
// common code (the CDO class) scan the same way.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first position at or after `from` that holds `a` or `b`; npos when none does.
inline std::size_t FindEitherUnit(std::u16string_view text, std::size_t from, char16_t a, char16_t b)
{
    std::size_t position = from;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
    for (; position + 8 <= text.size(); position += 8)
    {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + position));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB)));
        if (found != 0)
            return position + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found))) / 2;
    }
#endif
    for (; position < text.size(); ++position)
        if (text[position] == a || text[position] == b)
            return position;
    return std::u16string_view::npos;
}

// The first position at or after `from` that holds the unit; npos when none does.
inline std::size_t FindUnit(std::u16string_view text, std::size_t from, char16_t unit)
{
    return FindEitherUnit(text, from, unit, unit);
}
