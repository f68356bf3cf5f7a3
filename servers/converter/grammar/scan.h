#pragma once
// The scans over UTF-16 text that every element of an array goes through:
// the next comma or quote, the commas outside quotes, eight digits at
// once; the widening of a number's text, written in bytes, into UTF-16;
// and a double made from its bits. Each is written twice: in SSE2, where a unit is a 16-bit lane, and
// plainly, for targets without SSE2 and as the twin the vector one is
// tested against. Nothing else in the converter uses vector instructions.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QUENBROOK_SSE2 1
#endif

// For the few functions on the path of every element of an array read:
// inlined, so that no text view is copied to the stack for a call (the x64
// Windows convention passes it through memory), which costs 40 % more
// time per number element.
#if defined(_MSC_VER)
#define QUENBROOK_EVERY_ELEMENT __forceinline
#else
#define QUENBROOK_EVERY_ELEMENT [[gnu::always_inline]] inline
#endif

namespace quenbrook::converter::scan {

namespace plain {

// Where the first comma or quote from `i` on lies, or the end.
inline std::size_t CommaOrQuote(std::u16string_view text, std::size_t i) noexcept {
    while (i < text.size() && text[i] != u',' && text[i] != u'"') ++i;
    return i;
}

// The commas outside quotes, from inside quotes when `quoted`; a doubled
// quote leaves and enters the quotes at once.
inline std::size_t CommasOutsideQuotes(std::u16string_view text, bool quoted = false) noexcept {
    std::size_t commas = 0;
    for (const char16_t c : text) {
        if (c == u'"') quoted = !quoted;
        else if (c == u',' && !quoted) ++commas;
    }
    return commas;
}

// The eight units at `p` as one number, when all eight are digits.
inline bool EightDigits(const char16_t* p, std::uint32_t& value) noexcept {
    std::uint32_t number = 0;
    for (int k = 0; k < 8; ++k) {
        const std::uint32_t digit = static_cast<std::uint32_t>(p[k]) - std::uint32_t{'0'};
        if (digit > 9) return false;
        number = number * 10 + digit;
    }
    value = number;
    return true;
}

// The 32 bytes at `bytes`, each widened to a UTF-16 unit at `units`.
inline void Widen32(const char* bytes, char16_t* units) noexcept {
    for (int k = 0; k < 32; ++k) units[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[k]));
}

// The double whose bits these are.
inline double DoubleFromBits(std::uint64_t bits) noexcept { return std::bit_cast<double>(bits); }

}  // namespace plain

#ifdef QUENBROOK_SSE2

// Eight units at a time.
QUENBROOK_EVERY_ELEMENT std::size_t CommaOrQuote(std::u16string_view text, std::size_t i) noexcept {
    const char16_t* p = text.data();
    const std::size_t n = text.size();
    const __m128i comma = _mm_set1_epi16(u',');
    const __m128i quote = _mm_set1_epi16(u'"');
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, comma), _mm_cmpeq_epi16(units, quote)));
        if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found))) / 2;
    }
    return plain::CommaOrQuote(text, i);
}

namespace detail {
// std::popcount is a call into the compiler's runtime where the target
// has no instruction for it (x86 before SSE4.2, which the builds assume).
inline std::size_t BitCount(std::uint32_t x) noexcept {
    x -= (x >> 1) & 0x55555555u;
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}
}  // namespace detail

// 32 units at a time: the running parity of the quotes is a prefix XOR of
// their bits.
inline std::size_t CommasOutsideQuotes(std::u16string_view text, bool quoted_at_start = false) noexcept {
    const char16_t* p = text.data();
    const std::size_t n = text.size();
    std::size_t commas = 0;
    std::uint32_t quoted = quoted_at_start ? ~0u : 0u;  // all ones while inside quotes
    std::size_t i = 0;
    const __m128i comma = _mm_set1_epi16(u',');
    const __m128i quote = _mm_set1_epi16(u'"');
    // One bit per unit: a 16-bit compare per unit, packed to 8 bits.
    const auto bits = [](__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    };
    for (; i + 32 <= n; i += 32) {
        __m128i u[4];
        for (int k = 0; k < 4; ++k) u[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8 * k));
        const std::uint32_t commas_here = bits(_mm_cmpeq_epi16(u[0], comma), _mm_cmpeq_epi16(u[1], comma)) |
                                          bits(_mm_cmpeq_epi16(u[2], comma), _mm_cmpeq_epi16(u[3], comma)) << 16;
        std::uint32_t inside = bits(_mm_cmpeq_epi16(u[0], quote), _mm_cmpeq_epi16(u[1], quote)) |
                               bits(_mm_cmpeq_epi16(u[2], quote), _mm_cmpeq_epi16(u[3], quote)) << 16;
        if (inside != 0) {
            inside ^= inside << 1;
            inside ^= inside << 2;
            inside ^= inside << 4;
            inside ^= inside << 8;
            inside ^= inside << 16;
        }
        inside ^= quoted;
        commas += detail::BitCount(commas_here & ~inside);
        quoted = 0u - (inside >> 31);
    }
    return commas + plain::CommasOutsideQuotes(text.substr(i), quoted != 0);
}

// Pairs and then fours of digits combine by multiply-adds. A digit at a
// time costs a 64-bit multiplication each, which 32-bit targets make of
// three.
inline bool EightDigits(const char16_t* p, std::uint32_t& value) noexcept {
    const __m128i digits = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16('0'));
    // Above 9 as unsigned: compared signed with the sign bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i above_nine =
        _mm_cmpgt_epi16(_mm_xor_si128(digits, flip), _mm_set1_epi16(static_cast<short>(0x8009)));
    if (_mm_movemask_epi8(above_nine) != 0) return false;
    const __m128i pairs = _mm_madd_epi16(digits, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
    const __m128i fours =
        _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(fours)) * 10000u +
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
    return true;
}

// Four vector stores: a copy that stops at the text's length goes unit by
// unit, with a branch each.
QUENBROOK_EVERY_ELEMENT void Widen32(const char* bytes, char16_t* units) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    auto* out = reinterpret_cast<__m128i*>(units);
    _mm_storeu_si128(out, _mm_unpacklo_epi8(low, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(low, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi8(high, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi8(high, zero));
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// The two halves joined in a vector register. A 32-bit target keeps them
// in two registers: stored as two words and read back as one double, the
// read waits for both stores to finish.
QUENBROOK_EVERY_ELEMENT double DoubleFromBits(std::uint64_t bits) noexcept {
    const __m128i low = _mm_cvtsi32_si128(static_cast<int>(static_cast<std::uint32_t>(bits)));
    const __m128i high = _mm_cvtsi32_si128(static_cast<int>(static_cast<std::uint32_t>(bits >> 32)));
    return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_unpacklo_epi32(low, high)));
}
#else
using plain::DoubleFromBits;
#endif

#else

using plain::CommaOrQuote;
using plain::CommasOutsideQuotes;
using plain::EightDigits;
using plain::Widen32;
using plain::DoubleFromBits;

#endif

}  // namespace quenbrook::converter::scan
