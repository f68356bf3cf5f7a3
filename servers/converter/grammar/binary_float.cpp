#include "servers/converter/grammar/binary_float.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "servers/converter/grammar/exact_round.h"
#include "servers/converter/grammar/text_form.h"

namespace quenbrook::converter {
namespace detail {
namespace {

// 5^q as a 128-bit mantissa T in [2^127, 2^128) and a binary exponent:
// 5^q / 2^exponent lies in [T, T + 1), and equals T for 0 <= q <= 55.
struct PowerOfFive {
    std::uint64_t high;
    std::uint64_t low;
    int exponent;
};

constexpr int kMinPower = -343;
constexpr int kMaxPower = 310;
constexpr int kLastExactPower = 55;  // 5^55 < 2^128 < 5^56

const PowerOfFive& PowerOf5(int q) {
    static const auto table = [] {
        std::array<PowerOfFive, kMaxPower - kMinPower + 1> result{};
        for (int power = kMinPower; power <= kMaxPower; ++power) {
            BigInteger mantissa(1);
            int exponent = 0;
            if (power >= 0) {
                mantissa.MultiplyPow5(power);
                const int length = mantissa.BitLength();
                if (length <= 128) mantissa.ShiftLeft(128 - length);
                else mantissa.ShiftRight(length - 128);
                exponent = length - 128;
            } else {
                // floor(2^(127 + L) / 5^n), L the bit length of 5^n, taken
                // as repeated floors of small divisions.
                BigInteger five(1);
                five.MultiplyPow5(-power);
                const int length = five.BitLength();
                mantissa.ShiftLeft(127 + length);
                int n = -power;
                for (; n >= 13; n -= 13) mantissa.DivideSmall(1220703125u);
                std::uint32_t rest = 1;
                for (; n > 0; --n) rest *= 5;
                mantissa.DivideSmall(rest);
                exponent = -(127 + length);
            }
            result[power - kMinPower] = {mantissa.Bits(64, 64), mantissa.Bits(0, 64), exponent};
        }
        return result;
    }();
    return table[q - kMinPower];
}

// The decimal bounds beyond which no digit count can bring a value back:
// below 10^min it rounds to zero, from 10^max on it is out of range.
template <typename Format> struct DecimalLimits;
template <> struct DecimalLimits<DoubleFormat> {
    static constexpr int min = -324;
    static constexpr int max = 309;
};
template <> struct DecimalLimits<FloatFormat> {
    static constexpr int min = -46;
    static constexpr int max = 39;
};

// w * 10^q for w of at most 19 digits, when the result is normal and the
// error bound decides the rounding. False hands the text to the exact path.
template <typename Format>
QUENBROOK_EVERY_ELEMENT bool FastPath(std::uint64_t w, int q, typename Format::type& out) noexcept {
    const PowerOfFive& power = PowerOf5(q);
    const int leading_zeros = std::countl_zero(w);
    const std::uint64_t normalized = w << leading_zeros;

    // P = normalized * T, 192 bits in three words. The true scaled value
    // lies in [P, P + 2^64), and is P itself when T is exact.
    const Product128 a = Multiply64(normalized, power.low);
    const Product128 b = Multiply64(normalized, power.high);
    const std::uint64_t p0 = a.low;
    const std::uint64_t p1 = a.high + b.low;
    const std::uint64_t p2 = b.high + (p1 < a.high ? 1u : 0u);

    const int top = (p2 >> 63) ? 191 : 190;
    int exponent = top + power.exponent + q - leading_zeros;
    if (exponent < Format::min_exponent || exponent > Format::max_exponent) return false;

    // The mantissa's lowest bit sits at 128 + shift; the rest below it.
    const int shift = top - (Format::precision - 1) - 128;
    std::uint64_t mantissa = p2 >> shift;
    const std::uint64_t rest_top = p2 & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half_top = std::uint64_t{1} << (shift - 1);
    const bool exact = q >= 0 && q <= kLastExactPower;

    bool up = false;
    if (rest_top > half_top || (rest_top == half_top && (p1 | p0) != 0)) {
        up = true;
    } else if (rest_top == half_top) {
        if (!exact) return false;  // at or just above the half
        up = (mantissa & 1) != 0;
    } else if (!exact && rest_top + 1 == half_top && p1 == ~std::uint64_t{0}) {
        return false;  // just below the half
    }
    mantissa += up ? 1 : 0;
    if (mantissa >> Format::precision) {
        mantissa >>= 1;
        if (++exponent > Format::max_exponent) return false;
    }
    // A normal number: the biased exponent and the mantissa without its
    // leading bit.
    using Bits = std::conditional_t<sizeof(typename Format::type) == 8, std::uint64_t, std::uint32_t>;
    const auto biased = static_cast<Bits>(exponent - Format::min_exponent + 1);
    const auto fraction = static_cast<Bits>(mantissa) & ((Bits{1} << (Format::precision - 1)) - 1);
    const Bits bits = static_cast<Bits>(biased << (Format::precision - 1)) | fraction;
    if constexpr (sizeof(Bits) == 8) out = scan::DoubleFromBits(bits);
    else out = std::bit_cast<typename Format::type>(bits);
    return true;
}

template <typename Ch> bool IsDigit(Ch c) noexcept {
    return static_cast<std::uint32_t>(c) - std::uint32_t{'0'} < 10u;
}

template <typename Ch>
bool EqualsLowerAscii(std::basic_string_view<Ch> text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Ch c = text[i];
        if (c >= Ch('A') && c <= Ch('Z')) c = static_cast<Ch>(c - Ch('A') + Ch('a'));
        if (c != Ch(lower[i])) return false;
    }
    return true;
}

constexpr std::int64_t kExponentClamp = 1'000'000'000;

// Reads the optional exponent at `i`; false on a malformed one.
template <typename Ch>
QUENBROOK_EVERY_ELEMENT bool ReadExponent(std::basic_string_view<Ch> text, std::size_t& i,
                                          std::int64_t& exponent) {
    exponent = 0;
    if (i == text.size() || (text[i] != Ch('e') && text[i] != Ch('E'))) return true;
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == Ch('+') || text[i] == Ch('-'))) negative = text[i++] == Ch('-');
    if (i == text.size() || !IsDigit(text[i])) return false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - Ch('0'));
    }
    if (negative) exponent = -exponent;
    return true;
}

// The exact path: up to 800 significant digits, the rest standing in as
// one more nonzero digit when any of them is nonzero. No rounding boundary
// of either type has more than 767 significant digits, so that digit
// decides exactly as the full tail would.
template <typename Format, typename Ch>
NumberRead SlowPath(std::basic_string_view<Ch> text, std::size_t i, bool negative,
                    typename Format::type& out) {
    constexpr int kMaxDigits = 800;
    BigInteger digits;
    int kept = 0;
    std::int64_t exponent10 = 0;
    bool dropped_nonzero = false;
    std::uint32_t chunk = 0;
    int chunk_digits = 0;
    const auto take = [&](int digit) {
        chunk = chunk * 10 + static_cast<std::uint32_t>(digit);
        if (++chunk_digits == 9) {
            digits.MultiplySmall(1000000000u);
            digits.AddSmall(chunk);
            chunk = 0;
            chunk_digits = 0;
        }
        ++kept;
    };
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const int digit = text[i] - Ch('0');
        if (kept == 0 && digit == 0) continue;
        if (kept < kMaxDigits) {
            take(digit);
        } else {
            ++exponent10;
            dropped_nonzero |= digit != 0;
        }
    }
    if (i < text.size() && text[i] == Ch('.')) {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            const int digit = text[i] - Ch('0');
            if (kept == 0 && digit == 0) {
                --exponent10;
            } else if (kept < kMaxDigits) {
                take(digit);
                --exponent10;
            } else {
                dropped_nonzero |= digit != 0;
            }
        }
    }
    std::int64_t written_exponent = 0;
    ReadExponent(text, i, written_exponent);  // checked by the caller already
    exponent10 += written_exponent;
    if (dropped_nonzero) {
        take(1);
        --exponent10;
    }
    if (chunk_digits) {
        static constexpr std::uint32_t kPow10[9] = {1,      10,      100,      1000,    10000,
                                                    100000, 1000000, 10000000, 100000000};
        digits.MultiplySmall(kPow10[chunk_digits]);
        digits.AddSmall(chunk);
    }
    using F = typename Format::type;
    const F sign = negative ? F(-1) : F(1);
    if (kept == 0) {
        out = sign * F(0);
        return NumberRead::ok;
    }
    if (kept + exponent10 <= DecimalLimits<Format>::min) {
        out = sign * F(0);
        return NumberRead::ok;
    }
    if (kept + exponent10 - 1 >= DecimalLimits<Format>::max) return NumberRead::out_of_range;

    F magnitude{};
    bool finite = false;
    if (exponent10 >= 0) {
        digits.MultiplyPow10(static_cast<int>(exponent10));
        finite = RoundScaled<Format>(digits, 0, false, magnitude);
    } else {
        const int n = static_cast<int>(-exponent10);
        // Enough fraction bits that the quotient has precision + 2 bits.
        const int shift =
            std::max(0, Format::precision + 3 + (n * 3322 + 999) / 1000 - digits.BitLength());
        digits.ShiftLeft(shift);
        const bool remainder = digits.DividePow10(n);
        finite = RoundScaled<Format>(digits, shift, remainder, magnitude);
    }
    if (!finite) return NumberRead::out_of_range;
    out = sign * magnitude;
    return NumberRead::ok;
}

// Reads the number at the start of `text`; `length` receives how many
// characters it took.
template <typename Format, typename Ch>
QUENBROOK_EVERY_ELEMENT NumberRead ReadBinary(std::basic_string_view<Ch> text, typename Format::type& out,
                      std::size_t& length) {
    using F = typename Format::type;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == Ch('+') || text[i] == Ch('-'))) negative = text[i++] == Ch('-');
    if (i < text.size() && !IsDigit(text[i]) && text[i] != Ch('.')) {
        const auto word = [&](std::string_view lower) {
            const auto part = text.substr(i, lower.size());
            if (!EqualsLowerAscii(part, lower)) return false;
            length = i + lower.size();
            return true;
        };
        if (word("infinity") || word("inf")) {
            out = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
            return NumberRead::ok;
        }
        if (word("nan")) {
            out = std::copysign(std::numeric_limits<F>::quiet_NaN(), negative ? F(-1) : F(1));
            return NumberRead::ok;
        }
        return NumberRead::syntax;
    }

    // The digits accumulate without a check per digit; past 19 of them w
    // has wrapped and the exact path reads the text again.
    const std::size_t start = i;
    const std::size_t n = text.size();
    while (i < n && text[i] == Ch('0')) ++i;
    const std::size_t whole_start = i;
    std::uint64_t w = 0;
    form::TakeDigits(text, i, w);
    auto significant = static_cast<std::int64_t>(i - whole_start);
    bool any_digit = i > start;
    std::int64_t exponent10 = 0;
    if (i < n && text[i] == Ch('.')) {
        const std::size_t fraction_start = ++i;
        if (significant == 0) {
            while (i < n && text[i] == Ch('0')) ++i;  // zeros before the first digit
        }
        const std::size_t digits_start = i;
        form::TakeDigits(text, i, w);
        significant += static_cast<std::int64_t>(i - digits_start);
        exponent10 = -static_cast<std::int64_t>(i - fraction_start);
        any_digit |= i > fraction_start;
    }
    if (!any_digit) return NumberRead::syntax;
    std::int64_t written_exponent = 0;
    if (!ReadExponent(text, i, written_exponent)) return NumberRead::syntax;
    length = i;
    text = text.substr(0, i);  // the exact path reads just the number

    const F sign = negative ? F(-1) : F(1);
    if (significant == 0) {
        out = sign * F(0);
        return NumberRead::ok;
    }
    if (significant > 19) return SlowPath<Format>(text, start, negative, out);
    exponent10 += written_exponent;
    if (significant + exponent10 <= DecimalLimits<Format>::min) {
        out = sign * F(0);
        return NumberRead::ok;
    }
    if (significant + exponent10 - 1 >= DecimalLimits<Format>::max) return NumberRead::out_of_range;
    F magnitude{};
    if (FastPath<Format>(w, static_cast<int>(exponent10), magnitude)) {
        out = sign * magnitude;
        return NumberRead::ok;
    }
    return SlowPath<Format>(text, start, negative, out);
}

// A whole number written plain by std::to_chars has all its exact digits
// (8435687216474220544 for the double nearest 8.435687216474221e18), more
// than the fewest that read back. Such a number is written again from the
// shortest digits of the scientific form, padded with zeros.
template <typename F> std::size_t WriteShortest(F value, char16_t* out) {
    // Below the first every whole number is a value of the type, so its
    // exact digits are the fewest; from the second on to_chars writes the
    // exponent form.
    constexpr F kFirstInexactWhole = sizeof(F) == 8 ? F(1e15) : F(1e7);
    constexpr F kPastPlainWholes = sizeof(F) == 8 ? F(1e23) : F(1e15);
    static_assert(kNumberTextRoom == 32, "widened 32 units at once");
    char buffer[kNumberTextRoom] = {};
    const char* end = buffer;
    if (std::isnan(value)) {
        end = std::copy_n(std::signbit(value) ? "-nan" : "nan", std::signbit(value) ? 4 : 3, buffer);
    } else if (std::isinf(value)) {
        end = std::copy_n(value < 0 ? "-inf" : "inf", value < 0 ? 4 : 3, buffer);
    } else {
        end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    }
    scan::Widen32(buffer, out);
    std::size_t length = static_cast<std::size_t>(end - buffer);
    const auto put = [&](char c) { out[length++] = static_cast<char16_t>(c); };
    const F magnitude = std::fabs(value);
    if (!(magnitude >= kFirstInexactWhole && magnitude < kPastPlainWholes) ||
        std::find_if(static_cast<const char*>(buffer), end, [](char c) { return c == '.' || c == 'e'; }) != end) {
        return length;
    }

    const std::size_t sign = value < 0 ? 1 : 0;
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const char* const exponent_mark = std::find(static_cast<const char*>(buffer), end, 'e');
    char digits[kNumberTextRoom];
    int count = 0;
    for (const char* p = buffer + sign; p != exponent_mark; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(exponent_mark + (exponent_mark[1] == '+' ? 2 : 1), end, exponent);
    // to_chars chose the plain form as no longer than the exponent form of
    // the shortest digits, so only the digits change, not the length.
    length = sign;
    for (int k = 0; k <= exponent; ++k) put(k < count ? digits[k] : '0');
    return length;
}

template <typename F> void AppendShortest(F value, std::u16string& out) {
    char16_t wide[kNumberTextRoom];
    out.append(wide, WriteShortest(value, wide));
}

}  // namespace

template <typename Format>
bool RoundScaled(const BigInteger& x, int shift, bool inexact, typename Format::type& out) {
    using F = typename Format::type;
    const int length = x.BitLength();
    if (length == 0) {
        out = F(0);
        return true;
    }
    // Position in x of the lowest bit the result keeps: the precision of a
    // normal number, or the fixed lowest bit of the subnormals.
    const int lowest = std::max(length - Format::precision,
                                Format::min_exponent - (Format::precision - 1) + shift);
    std::uint64_t mantissa = 0;
    int exponent = 0;  // value = mantissa * 2^exponent
    if (lowest <= 0) {
        mantissa = x.Bits(0, length);
        exponent = -shift;
    } else {
        mantissa = x.Bits(lowest, length - lowest);
        const bool round = x.Bit(lowest - 1);
        const bool sticky = inexact || x.AnyBelow(lowest - 1);
        if (round && (sticky || (mantissa & 1))) ++mantissa;
        exponent = lowest - shift;
        if (mantissa >> Format::precision) {
            mantissa >>= 1;
            ++exponent;
        }
    }
    if (exponent + (64 - std::countl_zero(mantissa)) - 1 > Format::max_exponent) return false;
    out = std::ldexp(static_cast<F>(mantissa), exponent);
    return true;
}

template bool RoundScaled<DoubleFormat>(const BigInteger&, int, bool, double&);
template bool RoundScaled<FloatFormat>(const BigInteger&, int, bool, float&);

bool RoundRatio(const BigInteger& numerator, std::uint32_t factor, int pow10, double& out) {
    if (numerator.IsZero()) {
        out = 0;
        return true;
    }
    const int divisor_bits = 32 + (pow10 * 3322 + 999) / 1000;
    const int shift =
        std::max(0, DoubleFormat::precision + 3 + divisor_bits - numerator.BitLength());
    BigInteger x = numerator;
    x.ShiftLeft(shift);
    bool remainder = x.DivideSmall(factor) != 0;
    remainder |= x.DividePow10(pow10);
    return RoundScaled<DoubleFormat>(x, shift, remainder, out);
}

}  // namespace detail

NumberRead ReadDoublePrefix(std::u16string_view text, double& value, std::size_t& length) {
    return detail::ReadBinary<detail::DoubleFormat>(text, value, length);
}
NumberRead ReadFloatPrefix(std::u16string_view text, float& value, std::size_t& length) {
    return detail::ReadBinary<detail::FloatFormat>(text, value, length);
}

void WriteDouble(double value, std::u16string& out) { detail::AppendShortest(value, out); }
void WriteFloat(float value, std::u16string& out) { detail::AppendShortest(value, out); }
std::size_t WriteDouble(double value, char16_t* out) { return detail::WriteShortest(value, out); }
std::size_t WriteFloat(float value, char16_t* out) { return detail::WriteShortest(value, out); }

}  // namespace quenbrook::converter
