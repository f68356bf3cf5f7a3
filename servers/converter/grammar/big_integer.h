/*
 * Holds a number as 32-bit limbs and works on it in place, carrying through 64-bit intermediates.
 * A count of limbs in use separates live limbs from unset storage, and growth beyond the fixed
 * room throws std::length_error. Division and shifts trim leading zero limbs, since zero tests,
 * bit lengths and comparison rely on a nonzero top limb. Conversions scale a value up, divide it
 * while noting whether a remainder was left, then read its top bits and test the rest for
 * rounding.
 */
#pragma once
// An unsigned integer of up to 6400 bits on the stack, with just the
// operations the exact number and date conversions need: multiplying and
// dividing by small factors, shifting, comparing and reading bits. Used
// only on the slow, exact paths; it never allocates.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>

namespace quenbrook::converter::detail {

class BigInteger {
public:
    static constexpr int kLimbs = 200;

    BigInteger() noexcept = default;
    explicit BigInteger(std::uint64_t value) noexcept {
        // Tests the whole value, not its low half, so 2^32 still stores its zero low limb before
        // the high one. Zero stores no limb.
        if (value) limb_[size_++] = static_cast<std::uint32_t>(value);
        if (value >> 32) limb_[size_++] = static_cast<std::uint32_t>(value >> 32);
    }

    bool IsZero() const noexcept { return size_ == 0; }

    int BitLength() const noexcept {
        if (size_ == 0) return 0;
        // Relies on a nonzero top limb: 2^32 is held as {0, 1} and gives 32 + (32 - 31) = 33.
        return (size_ - 1) * 32 + (32 - std::countl_zero(limb_[size_ - 1]));
    }

    bool Bit(int index) const noexcept {
        // Positions outside the number read as zero, so Bits may run past the top.
        if (index < 0 || index >= size_ * 32) return false;
        return (limb_[index / 32] >> (index % 32)) & 1u;
    }

    // Whether any bit below `index` is set.
    bool AnyBelow(int index) const noexcept {
        // Index 40 tests all of limb 0, then the low 8 bits of limb 1. The index must not be
        // negative.
        const int whole = std::min(index / 32, size_);
        for (int i = 0; i < whole; ++i) {
            if (limb_[i]) return true;
        }
        if (whole < size_ && index % 32) {
            return (limb_[whole] & ((1u << (index % 32)) - 1)) != 0;
        }
        return false;
    }

    // `count` (at most 64) bits starting at bit `from`.
    std::uint64_t Bits(int from, int count) const noexcept {
        std::uint64_t result = 0;
        for (int i = count - 1; i >= 0; --i) result = (result << 1) | (Bit(from + i) ? 1u : 0u);
        return result;
    }

    void MultiplySmall(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            // Cannot overflow: (2^32 - 1)^2 + (2^32 - 1) is still below 2^64.
            const std::uint64_t product = std::uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry) Push(static_cast<std::uint32_t>(carry));
    }

    void AddSmall(std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (int i = 0; i < size_ && carry; ++i) {
            const std::uint64_t sum = std::uint64_t{limb_[i]} + carry;
            limb_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        if (carry) Push(static_cast<std::uint32_t>(carry));
    }

    void Add(const BigInteger& other) {
        std::uint64_t carry = 0;
        const int n = std::max(size_, other.size_);
        for (int i = 0; i < n; ++i) {
            // Storage past size_ is unset, so a limb is zeroed into use before it is read.
            if (i == size_) Push(0);
            const std::uint64_t sum =
                std::uint64_t{limb_[i]} + (i < other.size_ ? other.limb_[i] : 0u) + carry;
            limb_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        if (carry) Push(static_cast<std::uint32_t>(carry));
    }

    void MultiplyPow10(int exponent) {
        // 10^9 is the largest power of ten that fits a limb; 0 to 8 remain for the table.
        for (; exponent >= 9; exponent -= 9) MultiplySmall(1000000000u);
        if (exponent > 0) MultiplySmall(kPow10[exponent]);
    }

    void MultiplyPow5(int exponent) {
        // 5^13 is the largest power of five that fits 32 bits, so the rest, at most 5^12, fits
        // too.
        for (; exponent >= 13; exponent -= 13) MultiplySmall(1220703125u);  // 5^13
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent) rest *= 5;
        MultiplySmall(rest);
    }

    // Divides in place and returns the remainder.
    std::uint32_t DivideSmall(std::uint32_t divisor) noexcept {
        std::uint64_t remainder = 0;
        for (int i = size_ - 1; i >= 0; --i) {
            // The remainder stays below the divisor, so each quotient fits a limb. For 2^32 / 10,
            // the top limb gives 0 remainder 1, then 2^32 / 10 gives 429496729 remainder 6.
            const std::uint64_t current = (remainder << 32) | limb_[i];
            limb_[i] = static_cast<std::uint32_t>(current / divisor);
            remainder = current % divisor;
        }
        Trim();
        return static_cast<std::uint32_t>(remainder);
    }

    // Divides by 10^exponent; true when the division left a remainder.
    bool DividePow10(int exponent) noexcept {
        bool remainder = false;
        // Repeated floors equal one floor by the whole power, and that division is exact only if
        // each step is, so the remainders can be or-ed.
        for (; exponent >= 9; exponent -= 9) remainder |= DivideSmall(1000000000u) != 0;
        if (exponent > 0) remainder |= DivideSmall(kPow10[exponent]) != 0;
        return remainder;
    }

    void ShiftLeft(int bits) {
        if (size_ == 0 || bits <= 0) return;
        const int whole = bits / 32;
        const int part = bits % 32;
        // Keeps one limb for bits pushed out of the top, and checks before any change so that a
        // throw leaves the value intact.
        if (size_ + whole + 1 > kLimbs) throw std::length_error("number too large to convert");
        // A zero part must skip this, as shifting a limb by 32 is undefined. Working downwards
        // reads each lower neighbour before it changes.
        if (part) {
            limb_[size_] = 0;
            for (int i = size_; i > 0; --i) {
                limb_[i] = (limb_[i] << part) | (limb_[i - 1] >> (32 - part));
            }
            limb_[0] <<= part;
            ++size_;
        }
        if (whole) {
            // From the top down, so no limb is overwritten before it is moved.
            for (int i = size_ - 1; i >= 0; --i) limb_[i + whole] = limb_[i];
            for (int i = 0; i < whole; ++i) limb_[i] = 0;
            size_ += whole;
        }
        Trim();
    }

    void ShiftRight(int bits) noexcept {
        if (bits <= 0) return;
        const int whole = bits / 32;
        const int part = bits % 32;
        if (whole >= size_) {
            size_ = 0;
            return;
        }
        // From the bottom up, since sources lie at or above their targets. Bits shifted out are
        // lost, which rounds down.
        for (int i = 0; i + whole < size_; ++i) {
            std::uint32_t value = limb_[i + whole] >> part;
            if (part && i + whole + 1 < size_) value |= limb_[i + whole + 1] << (32 - part);
            limb_[i] = value;
        }
        size_ -= whole;
        Trim();
    }

    friend int Compare(const BigInteger& a, const BigInteger& b) noexcept {
        // With no leading zero limbs, more limbs means a larger number.
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int i = a.size_ - 1; i >= 0; --i) {
            if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    static constexpr std::uint32_t kPow10[9] = {1,      10,      100,      1000,     10000,
                                                100000, 1000000, 10000000, 100000000};

    void Push(std::uint32_t value) {
        if (size_ == kLimbs) throw std::length_error("number too large to convert");
        limb_[size_++] = value;
    }
    void Trim() noexcept {
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
    }

    // Not initialized: only the first size_ limbs hold values, so code that grows the number must
    // write a limb before reading it.
    std::array<std::uint32_t, kLimbs> limb_;  // least significant first
    int size_ = 0;
};

}  // namespace quenbrook::converter::detail
