#pragma once
// What the reader and the writer of typed value text share: the blanks
// and digits of the form, whole numbers in decimal, the sentences of the
// descriptions, and the count of an array's elements by its shape.

#include <charconv>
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

// A whole number's decimal digits, widened from to_chars' ASCII into
// `wide` (room for 24); returns their count.
template <typename I> std::size_t DecimalDigits(I value, char16_t* wide) noexcept {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::size_t length = 0;
    for (const char* p = buffer; p != end; ++p) wide[length++] = static_cast<char16_t>(*p);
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
