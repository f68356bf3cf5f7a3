#pragma once
// What the reader and the writer of typed value text share: the blanks
// and digits of the form, whole numbers in decimal, the sentences of the
// descriptions, and the count of an array's elements by its shape.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/quoting.h"
#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/scan.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter::form {

using Text = std::u16string_view;
inline constexpr std::size_t npos = Text::npos;

inline bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }
inline bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// Adds the digits at `i` of `text` to `w` and leaves `i` after them:
// eight at a time where it can (in UTF-16), else one at a time. `w` wraps
// past 19 digits as it does a digit at a time.
template <typename Ch>
QUENBROOK_EVERY_ELEMENT void TakeDigits(std::basic_string_view<Ch> text, std::size_t& i, std::uint64_t& w) noexcept {
    const std::size_t n = text.size();
    if constexpr (std::is_same_v<Ch, char16_t>) {
        std::uint32_t eight = 0;
        while (i + 8 <= n && scan::EightDigits(text.data() + i, eight)) {
            w = w * 100000000u + eight;
            i += 8;
        }
    }
    for (; i < n && static_cast<std::uint32_t>(text[i]) - std::uint32_t{'0'} < 10u; ++i) {
        w = w * 10 + static_cast<std::uint64_t>(text[i] - Ch('0'));
    }
}

inline Text Trim(Text text) noexcept {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// "00" to "99": the digits of a whole number are written two at a time,
// straight in UTF-16, with one division by 100 for each pair.
inline constexpr auto kDigitPairs = [] {
    struct Pairs {
        char16_t units[200];
    } pairs{};
    for (int k = 0; k < 100; ++k) {
        pairs.units[2 * k] = static_cast<char16_t>(u'0' + k / 10);
        pairs.units[2 * k + 1] = static_cast<char16_t>(u'0' + k % 10);
    }
    return pairs;
}();

// 10^k for k from 0 to 19.
inline constexpr auto kPowersOfTen = [] {
    struct Powers {
        std::uint64_t of[20];
    } powers{};
    std::uint64_t power = 1;
    for (int k = 0; k < 20; ++k, power *= 10) powers.of[k] = power;
    return powers;
}();

// A whole number's decimal digits, after a '-' when it is negative, into
// `wide` (room for 24); returns their count. Types of 32 bits or less are
// worked in 32 bits, which a 32-bit target divides without a call.
template <typename I> QUENBROOK_EVERY_ELEMENT std::size_t DecimalDigits(I value, char16_t* wide) noexcept {
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool> && sizeof(I) <= 8);
    using U = std::conditional_t<(sizeof(I) <= 4), std::uint32_t, std::uint64_t>;
    U magnitude = static_cast<U>(value);
    std::size_t length = 0;
    if constexpr (std::is_signed_v<I>) {
        if (value < 0) {
            wide[length++] = u'-';
            magnitude = U{0} - magnitude;  // the sign-extended value, negated modulo 2^N
        }
    }
    // floor(log10) from the bit width (1233 / 4096 is just above log10 2),
    // one too many below a power of ten; a 0 counts as 1, as a 1 does.
    const U odd = magnitude | 1u;
    const unsigned estimate = static_cast<unsigned>(std::bit_width(odd)) * 1233u >> 12;
    const std::size_t digits = estimate + 1 - (odd < kPowersOfTen.of[estimate] ? 1 : 0);
    length += digits;
    char16_t* end = wide + length;
    while (magnitude >= 100) {
        const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        end -= 2;
        end[0] = kDigitPairs.units[pair];
        end[1] = kDigitPairs.units[pair + 1];
    }
    if (magnitude >= 10) {
        end[-2] = kDigitPairs.units[magnitude * 2];
        end[-1] = kDigitPairs.units[magnitude * 2 + 1];
    } else {
        end[-1] = static_cast<char16_t>(u'0' + magnitude);
    }
    return length;
}

template <typename I> std::u16string Digits(I value) {
    char16_t wide[24];
    return std::u16string(wide, DecimalDigits(value, wide));
}

inline std::u16string Quoted(Text text) {
    const std::u16string shown = ConversionError::Shorten(text);
    return quoted(std::u16string_view(shown));
}

// "The VT_I4 value "12x" "
inline std::u16string TheValue(VarType type, Text text) {
    return u"The " + TypeName(type) + u" value " + Quoted(text) + u" ";
}

[[noreturn]] inline void Fail(Failure failure, VarType type, Text text, std::u16string sentence) {
    throw ConversionError(failure, type, text, std::move(sentence));
}

// The product of the counts, saturating.
inline std::uint64_t ElementCount(const std::vector<Bound>& dims) noexcept {
    std::uint64_t total = 1;
    for (const Bound& dim : dims) {
        total = dim.count == 0 || total <= UINT64_MAX / dim.count ? total * dim.count : UINT64_MAX;
    }
    return total;
}

}  // namespace quenbrook::converter::form
