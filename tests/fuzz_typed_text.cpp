// libFuzzer target over Get's reading of typed value text: the split at
// the first comma and the number at the start of the code part. Each
// input's parts put together give the text again, and the code is the
// number read, rounded to the nearest integer within a half. Put's join of
// a code (the input's first four bytes) and the input as value splits back
// into both.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/portable/typed_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two bytes make one UTF-16 unit, so that every unit can occur.
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const std::u16string_view view(text);
    const auto parts = quenbrook::SplitTypedText(view);
    const std::size_t comma = view.find(u',');
    if (comma == std::u16string_view::npos) {
        if (parts.code != view || parts.value != view) std::abort();
    } else {
        if (parts.code.size() != comma || parts.code.find(u',') != std::u16string_view::npos) std::abort();
        if (std::u16string(parts.code) + u"," + std::u16string(parts.value) != text) std::abort();
    }
    const double number = quenbrook::ReadLeadingNumber(parts.code);
    if (std::isnan(number)) std::abort();
    if (const auto code = quenbrook::RoundToCode(number)) {
        if (std::fabs(static_cast<double>(*code) - number) > 0.5) std::abort();
    } else if (std::fabs(number) < 2147483647.0) {
        std::abort();
    }

    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) bits = bits << 8 | data[i];
    const auto code = static_cast<std::int32_t>(bits);
    const std::u16string joined = quenbrook::JoinTypedText(code, view);
    const auto back = quenbrook::SplitTypedText(std::u16string_view(joined));
    if (back.value != view || quenbrook::RoundToCode(quenbrook::ReadLeadingNumber(back.code)) != code) std::abort();
    return 0;
}
