#pragma once
// Rounding exact big-integer quantities to binary floating point, shared by
// the number reader and the date conversions.

#include <cstdint>
#if defined(_M_X64) && !defined(__SIZEOF_INT128__)
#include <intrin.h>
#endif

#include "servers/converter/grammar/big_integer.h"

namespace quenbrook::converter::detail {

struct Product128 {
    std::uint64_t high;
    std::uint64_t low;
};

// 64 x 64 -> 128 bits: one instruction where the compiler has a 128-bit
// product, portable C++ elsewhere (32-bit targets).
inline Product128 Multiply64(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#elif defined(_M_X64)
    // MSVC on x64, which has no 128-bit integer type.
    std::uint64_t high = 0;
    const std::uint64_t low = _umul128(a, b, &high);
    return {high, low};
#else
    const std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t high_high = a_high * b_high;
    const std::uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xFFFFFFFFu)};
#endif
}

struct DoubleFormat {
    using type = double;
    static constexpr int precision = 53;  // mantissa bits, the leading one included
    static constexpr int min_exponent = -1022;
    static constexpr int max_exponent = 1023;
};

struct FloatFormat {
    using type = float;
    static constexpr int precision = 24;
    static constexpr int min_exponent = -126;
    static constexpr int max_exponent = 127;
};

// The value (x + e) * 2^-shift, where 0 <= e < 1 and e > 0 exactly when
// `inexact` is set, rounded to nearest (ties to even). `inexact` may only
// be set when x has at least precision + 2 bits. False when the value
// lies beyond the largest finite one.
template <typename Format>
bool RoundScaled(const BigInteger& x, int shift, bool inexact, typename Format::type& out);

// numerator / (factor * 10^pow10) rounded to nearest double; false when
// beyond the largest finite one.
bool RoundRatio(const BigInteger& numerator, std::uint32_t factor, int pow10, double& out);

}  // namespace quenbrook::converter::detail
