#include "core/portable/typed_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quenbrook {

double ReadLeadingNumberAscii(std::string_view number) {
    // `number` is "-"? digits* ("." digits*)?; from_chars wants at least
    // one digit and no lone point, so those forms are completed first.
    bool negative = false;
    if (!number.empty() && number.front() == '-') {
        negative = true;
        number.remove_prefix(1);
    }
    std::string digits(number);
    if (!digits.empty() && digits.front() == '.') digits.insert(digits.begin(), '0');
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    if (digits.empty()) return negative ? -0.0 : 0.0;

    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    return negative ? -value : value;
}

std::optional<std::int32_t> RoundToCode(double number) noexcept {
    if (std::isnan(number)) return std::nullopt;
    // nearbyint rounds half to even in the default rounding mode.
    const double rounded = std::nearbyint(number);
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace quenbrook
