#pragma once
// Reading typed value text, "<code>,<value>": the split at the first comma
// and the number at the start of the code part. Plain portable C++ over any
// character type, so that it is also built and fuzzed on its own.

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace quenbrook {

template <typename Ch>
struct TypedTextParts {
    std::basic_string_view<Ch> code;   // before the first comma, or the whole text
    std::basic_string_view<Ch> value;  // after the first comma, or the whole text
};

// Splits at the first U+002C only; a text without one is both parts whole.
template <typename Ch>
TypedTextParts<Ch> SplitTypedText(std::basic_string_view<Ch> text) {
    const auto comma = text.find(Ch(','));
    if (comma == std::basic_string_view<Ch>::npos) return {text, text};
    return {text.substr(0, comma), text.substr(comma + 1)};
}

// The typed value text of `value` under type code `code`, "<code>,<value>":
// what Put hands the converter, and what SplitTypedText takes apart again.
template <typename Ch>
std::basic_string<Ch> JoinTypedText(std::int32_t code, std::basic_string_view<Ch> value) {
    char digits[12];  // "-2147483648"
    char* const end = std::to_chars(std::begin(digits), std::end(digits), code).ptr;
    std::basic_string<Ch> text(std::begin(digits), end);
    text.reserve(text.size() + 1 + value.size());
    text.push_back(Ch(','));
    text.append(value);
    return text;
}

// The number at the start of `text`: leading blanks skipped, an optional
// minus, digits, optionally a point and fraction digits; reading stops at
// the first other character. No digits read as 0.
double ReadLeadingNumberAscii(std::string_view number);

template <typename Ch>
double ReadLeadingNumber(std::basic_string_view<Ch> text) {
    // Copies only the characters that form the number, as ASCII.
    std::size_t i = 0;
    while (i < text.size() && text[i] == Ch(' ')) ++i;
    const std::size_t start = i;
    if (i < text.size() && text[i] == Ch('-')) ++i;
    while (i < text.size() && text[i] >= Ch('0') && text[i] <= Ch('9')) ++i;
    if (i < text.size() && text[i] == Ch('.')) {
        ++i;
        while (i < text.size() && text[i] >= Ch('0') && text[i] <= Ch('9')) ++i;
    }
    std::string ascii;
    ascii.reserve(i - start);
    for (std::size_t k = start; k < i; ++k) ascii.push_back(static_cast<char>(text[k]));
    return ReadLeadingNumberAscii(ascii);
}

// Rounds to the nearest integer, an exact half to the even neighbour;
// none when the result lies outside the 32-bit signed range.
std::optional<std::int32_t> RoundToCode(double number) noexcept;

}  // namespace quenbrook
