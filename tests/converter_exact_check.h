#pragma once
// The exact-reading check shared by the native and the Windows tests:
// random bit patterns, their shortest texts, read back by the converter's
// reader (as UTF-16 and as narrow text) and compared bit for bit. The
// standard std::from_chars reads the same texts alongside, as a figure (it
// misreads some on i686).

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "tests/support/converter_values.h"

namespace quenbrook::converter {

struct ExactCheck {
    std::uint64_t values = 0;
    std::uint64_t exact = 0;
    std::uint64_t reference_misreads = 0;  // std::from_chars, for comparison
    std::string first_failure;
};

// The text the converter writes for a finite value, made from
// std::to_chars's: its shortest choice of form, where a plain whole number
// (which to_chars writes with all its exact digits) is the shortest
// scientific text's digits followed by zeros. Returns the end of the text
// in `buffer`.
template <typename F> char* FewestDigitsText(F value, char* buffer, std::size_t room) {
    char* const end = std::to_chars(buffer, buffer + room, value).ptr;
    if (std::find(buffer, end, 'e') != end || std::find(buffer, end, '.') != end) return end;
    char shortest[64];
    char* const shortest_end = std::to_chars(shortest, shortest + sizeof shortest, value,
                                             std::chars_format::scientific).ptr;
    char* place = buffer + (*buffer == '-' ? 1 : 0);
    for (const char* p = shortest; p != shortest_end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') *place++ = *p;
    }
    std::fill(place, end, '0');
    return end;
}

template <typename F, typename Bits>
ExactCheck CheckRandom(std::uint64_t count, std::uint64_t seed) {
    ExactCheck check;
    std::mt19937_64 random(seed);
    char buffer[64];
    while (check.values < count) {
        const auto bits = static_cast<Bits>(random());
        const F value = std::bit_cast<F>(bits);
        if (!std::isfinite(value)) continue;
        ++check.values;
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        // Read as the converter reads its UTF-16 texts, and as narrow text.
        char16_t wide[64];
        for (std::size_t k = 0; k < text.size(); ++k) wide[k] = static_cast<char16_t>(text[k]);
        const std::u16string_view wide_text(wide, text.size());
        F back = 0, wide_back = 0;
        NumberRead read, wide_read;
        if constexpr (sizeof(F) == 8) {
            read = ReadDouble(text, back);
            wide_read = ReadDouble(wide_text, wide_back);
        } else {
            read = ReadFloat(text, back);
            wide_read = ReadFloat(wide_text, wide_back);
        }
        if (read == NumberRead::ok && std::bit_cast<Bits>(back) == bits && wide_read == NumberRead::ok &&
            std::bit_cast<Bits>(wide_back) == bits) {
            ++check.exact;
        } else if (check.first_failure.empty()) {
            check.first_failure = std::string(text);
        }
        F reference = 0;
        std::from_chars(text.data(), text.data() + text.size(), reference);
        if (std::bit_cast<Bits>(reference) != bits) ++check.reference_misreads;
    }
    return check;
}

inline ExactCheck CheckRandomDoubles(std::uint64_t count, std::uint64_t seed) {
    return CheckRandom<double, std::uint64_t>(count, seed);
}
inline ExactCheck CheckRandomFloats(std::uint64_t count, std::uint64_t seed) {
    return CheckRandom<float, std::uint32_t>(count, seed);
}

}  // namespace quenbrook::converter
