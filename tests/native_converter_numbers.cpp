// The converter's exact reading and shortest writing of VT_R4 and VT_R8
// numbers, natively on the host (where std::from_chars is exact and serves
// as the reference).

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "servers/converter/grammar/binary_float.h"
#include "tests/converter_exact_check.h"
#include "tests/support/converter_values.h"

namespace quenbrook::converter {
namespace {

// Copies each char into one char16_t, which gives the right text for ASCII alone. A test that
// needs other characters must pass a u"" literal instead.
std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Expects text that std::from_chars accepts, so no leading plus. If the text is out of range, the
// expectation fails without stopping the test and the result is 0, since from_chars leaves the
// value untouched on error.
double Reference(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc()) << text;
    return value;
}

TEST(ConverterNumbers, ShortestTextsOfRandomDoublesReadBackExactly) {
    // The fixed arguments make a failure repeatable. The misreads of std::from_chars are printed
    // for information; the test passes or fails on the converter's count alone.
    const ExactCheck check = CheckRandomDoubles(3'000'000, 20240501);
    std::printf("[ figures  ] %llu random doubles: %llu read back exactly (std::from_chars: %llu misread)\n",
                static_cast<unsigned long long>(check.values),
                static_cast<unsigned long long>(check.exact),
                static_cast<unsigned long long>(check.reference_misreads));
    EXPECT_EQ(check.exact, check.values) << check.first_failure;
}

TEST(ConverterNumbers, ShortestTextsOfRandomFloatsReadBackExactly) {
    const ExactCheck check = CheckRandomFloats(3'000'000, 77);
    std::printf("[ figures  ] %llu random floats: %llu read back exactly\n",
                static_cast<unsigned long long>(check.values),
                static_cast<unsigned long long>(check.exact));
    // Requires each checked value to read back, with no tolerance. The first failure is kept in
    // the result because the loop runs inside the helper.
    EXPECT_EQ(check.exact, check.values) << check.first_failure;
}

// Decimal texts that are no double's shortest form: up to 40 digits, any
// exponent in range, compared with the host's exact std::from_chars.
TEST(ConverterNumbers, RandomDecimalTextsRoundLikeTheExactReference) {
    // The seed fixes the generator's sequence, but the standard leaves the distributions'
    // algorithm to the library, so another standard library may produce other texts from the same
    // seed.
    std::mt19937_64 random(5);
    // The exponents run past both ends of the double range, about 5e-324 to 1.8e308, so overflow
    // and underflow are exercised too.
    std::uniform_int_distribution<int> digit_count(1, 40), digit(0, 9), exponent(-360, 330);
    int mismatches = 0;
    for (int n = 0; n < 300'000; ++n) {
        std::string text;
        const int count = digit_count(random);
        for (int k = 0; k < count; ++k) {
            text.push_back(static_cast<char>('0' + digit(random)));
            // The point goes in after the first digit, and only when more digits follow. Digits 3,
            // 1, 4 with exponent 20 give "3.14e20"; a lone 7 gives "7e20". The first digit may be
            // 0, so "0.05e10" also occurs.
            if (k == 0 && count > 1) text.push_back('.');
        }
        text += "e" + std::to_string(exponent(random));
        double expected = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
        double value = 0;
        const NumberRead read = ReadDouble(text, value);
        // Magnitude tells the two cases apart: "5e320" accepted as a large value is a mismatch,
        // while "1e-340" read as 0 passes. The expected value cannot be compared here because
        // from_chars did not set it.
        if (result.ec == std::errc::result_out_of_range) {
            // The reference reports both overflow and underflow; an
            // underflow reads as zero or a subnormal here.
            if (read == NumberRead::ok && std::fabs(value) > 1) ++mismatches;
            continue;
        }
        // Comparing the bits demands the very same double; a neighbour one step away is a
        // mismatch.
        if (read != NumberRead::ok || std::bit_cast<std::uint64_t>(value) !=
                                          std::bit_cast<std::uint64_t>(expected)) {
            // Prints the first few texts at most, so a broad failure doesn't flood the log. The
            // total is still counted and checked after the loop.
            if (++mismatches < 5) ADD_FAILURE() << text;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// One row of the reading tests. The label becomes part of the test's name, so it must be unique
// within the suite and made of letters, digits and underscores.
struct DoubleCase {
    const char* label;
    const char* text;
    double expected;
};

class ConverterDoubleCases : public testing::TestWithParam<DoubleCase> {};

TEST_P(ConverterDoubleCases, ReadsTheNearestDouble) {
    const DoubleCase& row = GetParam();
    // Starts from a value that no row expects, so a read that reports ok without storing a result
    // fails, even in the rows that expect zero.
    double value = 12345;
    ASSERT_EQ(ReadDouble(Widen(row.text), value), NumberRead::ok);
    // The bits are compared because -0.0 == 0.0 holds, and a lost minus sign would otherwise pass.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(row.expected))
        << value;
}

// This is the smallest subnormal, 2^-1074, not numeric_limits::min(), which is the smallest normal
// value, about 2.2e-308.
constexpr double kMin = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// The exact half between 0 and the smallest subnormal, 2^-1075, in full.
const std::string kHalfOfSmallest = [] {
    // 2^-1075 = 5^1075 / 10^1075; its digits come from exact integer
    // arithmetic in decimal, a vector of digits times five, 1075 times.
    std::string digits = "1";
    // Each pass multiplies the whole number by five, from the last digit to the first. For "125":
    // 5*5 = 25 leaves 5 and carries 2, 2*5+2 = 12 leaves 2 and carries 1, 1*5+1 = 6, giving "625".
    for (int n = 0; n < 1075; ++n) {
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const int product = (*it - '0') * 5 + carry;
            *it = static_cast<char>('0' + product % 10);
            carry = product / 10;
        }
        // A carry left after the first digit becomes a new leading digit: "25" turns into "25"
        // with carry 1, then "125". The carry is at most 4, as 9*5+4 = 49, so one digit is enough.
        // Inserting invalidates the iterators, so it must wait until the digit loop is done.
        while (carry) {
            digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
    }
    // Dividing by 10^1075 means the digits must end at the 1075th decimal place. 5^1075 has 752
    // digits, so 323 zeros go in front.
    return "0." + std::string(1075 - digits.size(), '0') + digits;
}();

// Above 2^53 doubles are 2 apart, so 9007199254740993 lies midway between ...992 and ...994 and
// goes to the even mantissa, ...992, while ...995 goes up to ...996. Texts that underflow are read
// as ok and keep their sign: "-1e-400" gives -0.0. The twenty-digit exponents do not fit in 64
// bits, yet must still give zero.
INSTANTIATE_TEST_SUITE_P(
    Edges, ConverterDoubleCases,
    testing::Values(
        DoubleCase{"zero", "0", 0.0}, DoubleCase{"negative_zero", "-0", -0.0},
        DoubleCase{"negative_zero_point", "-0.000e5", -0.0},
        DoubleCase{"plus_sign", "+1.5", 1.5}, DoubleCase{"trailing_point", "1.", 1.0},
        DoubleCase{"leading_point", ".25", 0.25}, DoubleCase{"capital_exponent", "1E3", 1000.0},
        DoubleCase{"leading_zeros", "0000000000000000000000000042", 42.0},
        DoubleCase{"one_tenth", "0.1", 0.1}, DoubleCase{"point_three", "0.3", 0.3},
        DoubleCase{"sum_of_tenths", "0.30000000000000004", 0.1 + 0.2},
        DoubleCase{"two_to_53_plus_1_ties_to_even", "9007199254740993", 9007199254740992.0},
        DoubleCase{"two_to_53_plus_3_ties_to_even", "9007199254740995", 9007199254740996.0},
        DoubleCase{"just_above_the_tie", "9007199254740993.0000000000000000001", 9007199254740994.0},
        DoubleCase{"largest", "1.7976931348623157e308", kMax},
        DoubleCase{"largest_by_rounding", "1.7976931348623158e308", kMax},
        DoubleCase{"smallest_normal", "2.2250738585072014e-308", std::numeric_limits<double>::min()},
        DoubleCase{"largest_subnormal", "2.225073858507201e-308", 2.225073858507201e-308},
        DoubleCase{"smallest_subnormal", "4.9406564584124654e-324", kMin},
        DoubleCase{"smallest_subnormal_short", "5e-324", kMin},
        DoubleCase{"just_below_half_of_smallest", "2.4703282292062327e-324", 0.0},
        DoubleCase{"just_above_half_of_smallest", "2.4703282292062328e-324", kMin},
        DoubleCase{"far_below", "1e-400", 0.0}, DoubleCase{"negative_far_below", "-1e-400", -0.0},
        DoubleCase{"huge_negative_exponent", "1e-99999999999999999999", 0.0},
        DoubleCase{"huge_exponent_on_zero", "0e99999999999999999999", 0.0},
        DoubleCase{"many_digits_small_exponent", "123456789012345678901234567890e-29", 1.2345678901234568},
        DoubleCase{"infinity", "inf", std::numeric_limits<double>::infinity()},
        DoubleCase{"infinity_word", "-Infinity", -std::numeric_limits<double>::infinity()},
        DoubleCase{"infinity_capitals", "INF", std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConverterNumbers, ExactHalfOfTheSmallestSubnormalTiesToZero) {
    double value = 1;
    ASSERT_EQ(ReadDouble(kHalfOfSmallest, value), NumberRead::ok);
    // The text is equally far from 0 and the smallest subnormal. Ties go to the even mantissa,
    // which is 0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), 0u);
    // One more digit past the half rounds up.
    ASSERT_EQ(ReadDouble(kHalfOfSmallest + "1", value), NumberRead::ok);
    EXPECT_EQ(value, kMin);
}

TEST(ConverterNumbers, LongTextsDecideOnTheirLastDigits) {
    // Digits far beyond the 800 kept still decide a near tie.
    const std::string tie = "9007199254740993." + std::string(2000, '0');
    // 9007199254740993 is a tie, and 2000 zeros leave it one, so it goes to ...992. A single 1
    // after those zeros puts the text above the tie, and the result must change to ...994.
    double value = 0;
    ASSERT_EQ(ReadDouble(tie, value), NumberRead::ok);
    EXPECT_EQ(value, 9007199254740992.0);
    ASSERT_EQ(ReadDouble(tie + "1", value), NumberRead::ok);
    EXPECT_EQ(value, 9007199254740994.0);
    // The value comes from the host's reader, since no expected literal is written out here for
    // 5000 digits.
    const std::string long_fraction = "0." + std::string(5000, '3');
    ASSERT_EQ(ReadDouble(long_fraction, value), NumberRead::ok);
    EXPECT_EQ(value, Reference(long_fraction));
}

TEST(ConverterNumbers, NaNKeepsItsSign) {
    double value = 0;
    ASSERT_EQ(ReadDouble(u"nan", value), NumberRead::ok);
    // NaN compares unequal to itself, so the test asks for NaN and the sign bit separately. The
    // payload is left unchecked.
    EXPECT_TRUE(std::isnan(value) && !std::signbit(value));
    ASSERT_EQ(ReadDouble(u"-NaN", value), NumberRead::ok);
    EXPECT_TRUE(std::isnan(value) && std::signbit(value));
}

// A row names the reason as well as the refusal: malformed text and a well-formed number that is
// too large must be told apart.
struct RejectCase {
    const char* label;
    const char* text;
    NumberRead expected;
};

class ConverterNumberRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(ConverterNumberRejects, RefusesWithTheReason) {
    const RejectCase& row = GetParam();
    double value = 0;
    EXPECT_EQ(ReadDouble(Widen(row.text), value), row.expected);
    float single = 0;
    // Syntax does not depend on the target type, so those rows must fail for float as well. Range
    // does depend on it, and float limits have their own test.
    if (row.expected == NumberRead::syntax) EXPECT_EQ(ReadFloat(Widen(row.text), single), row.expected);
}

// Rows such as "1 ", "1,5" and "1.2.3" begin with a valid number, so they check that the whole
// text must be consumed. 1.7976931348623159e308 lies more than half a step above the largest
// double and is refused, while ...158e308 in the accepted rows still rounds down to it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConverterNumberRejects,
    testing::Values(RejectCase{"empty", "", NumberRead::syntax},
                    RejectCase{"sign_alone", "-", NumberRead::syntax},
                    RejectCase{"point_alone", ".", NumberRead::syntax},
                    RejectCase{"exponent_alone", "e5", NumberRead::syntax},
                    RejectCase{"exponent_without_digits", "1e", NumberRead::syntax},
                    RejectCase{"exponent_sign_without_digits", "1e+", NumberRead::syntax},
                    RejectCase{"two_points", "1.2.3", NumberRead::syntax},
                    RejectCase{"leading_blank", " 1", NumberRead::syntax},
                    RejectCase{"trailing_blank", "1 ", NumberRead::syntax},
                    RejectCase{"comma_as_point", "1,5", NumberRead::syntax},
                    RejectCase{"hex", "0x10", NumberRead::syntax},
                    RejectCase{"two_signs", "+-1", NumberRead::syntax},
                    RejectCase{"partial_infinity", "infinit", NumberRead::syntax},
                    RejectCase{"nan_payload", "nan(1)", NumberRead::syntax},
                    RejectCase{"beyond_the_largest", "1.7976931348623159e308", NumberRead::out_of_range},
                    RejectCase{"far_beyond", "1e400", NumberRead::out_of_range},
                    RejectCase{"huge_exponent", "1e99999999999999999999", NumberRead::out_of_range},
                    RejectCase{"negative_far_beyond", "-2e308", NumberRead::out_of_range}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConverterNumbers, NonAsciiDigitsAreNoDigits) {
    double value = 0;
    // Written as char16_t literals because Widen cannot produce these characters from a narrow
    // string.
    EXPECT_EQ(ReadDouble(u"\u0661", value), NumberRead::syntax);      // Arabic-Indic one
    EXPECT_EQ(ReadDouble(u"1\uFF0E5", value), NumberRead::syntax);    // full-width point
}

// Like DoubleCase, but the expected value is a float, so its bits are compared in 32-bit form.
struct FloatCase {
    const char* label;
    const char* text;
    float expected;
};

class ConverterFloatCases : public testing::TestWithParam<FloatCase> {};

// Among them rows where reading a double first and narrowing it would
// round twice.
TEST_P(ConverterFloatCases, ReadsTheNearestFloatDirectly) {
    const FloatCase& row = GetParam();
    float value = 12345;
    ASSERT_EQ(ReadFloat(Widen(row.text), value), NumberRead::ok);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(row.expected)) << value;
}

constexpr float kFloatMin = std::numeric_limits<float>::denorm_min();

// The half after one is 1 + 2^-24 = 1.000000059604644775390625. The first text is about 1e-19
// above it, far less than a double's step there, so a double would land exactly on the half and
// narrowing would tie down to 1.0. A direct read must give 1.00000012.
INSTANTIATE_TEST_SUITE_P(
    Edges, ConverterFloatCases,
    testing::Values(
        FloatCase{"just_above_the_half_after_one", "1.00000005960464477550", 1.00000012f},
        FloatCase{"exact_half_after_one_ties_to_even", "1.000000059604644775390625", 1.0f},
        FloatCase{"largest", "3.4028235e38", std::numeric_limits<float>::max()},
        FloatCase{"largest_by_rounding", "3.40282356e38", std::numeric_limits<float>::max()},
        FloatCase{"smallest_normal", "1.17549435e-38", std::numeric_limits<float>::min()},
        FloatCase{"smallest_subnormal", "1.4e-45", kFloatMin},
        FloatCase{"just_above_half_of_smallest", "7.0064924e-46", kFloatMin},
        FloatCase{"just_below_half_of_smallest", "7.0064923e-46", 0.0f},
        FloatCase{"negative_zero", "-0", -0.0f}, FloatCase{"one_tenth", "0.1", 0.1f}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConverterNumbers, FloatRangeEndsAtItsOwnLargest) {
    float value = 0;
    // The limit is half a step above the largest float, about 3.40282357e38. 3.40282356e38
    // therefore still rounds to the largest, and 3.4028236e38 is refused.
    EXPECT_EQ(ReadFloat(u"3.4028236e38", value), NumberRead::out_of_range);
    EXPECT_EQ(ReadFloat(u"1e39", value), NumberRead::out_of_range);
    // Underflow is no error: 1e-50 is below half of the smallest subnormal, about 7.0e-46, and
    // reads as zero.
    EXPECT_EQ(ReadFloat(u"1e-50", value), NumberRead::ok);
    EXPECT_EQ(value, 0.0f);
}

TEST(ConverterNumbers, WritesTheShortestText) {
    // Each call starts with a fresh string, so no result can depend on the text before it.
    const auto text = [](double value) {
        std::u16string out;
        WriteDouble(value, out);
        return out;
    };
    EXPECT_EQ(text(0.1), u"0.1");
    EXPECT_EQ(text(0.1 + 0.2), u"0.30000000000000004");
    EXPECT_EQ(text(-0.0), u"-0");
    EXPECT_EQ(text(1e300), u"1e+300");
    EXPECT_EQ(text(kMin), u"5e-324");
    EXPECT_EQ(text(kMax), u"1.7976931348623157e+308");
    EXPECT_EQ(text(std::numeric_limits<double>::infinity()), u"inf");
    EXPECT_EQ(text(-std::numeric_limits<double>::infinity()), u"-inf");
    EXPECT_EQ(text(std::numeric_limits<double>::quiet_NaN()), u"nan");
    EXPECT_EQ(text(-std::numeric_limits<double>::quiet_NaN()), u"-nan");
    std::u16string single;
    // The float must be written with float precision: widened to double, 0.1f would need the text
    // 0.10000000149011612.
    WriteFloat(0.1f, single);
    EXPECT_EQ(single, u"0.1");
}

// Large whole numbers in plain form are written with their fewest digits,
// padded with zeros, not with all the exact digits of the binary value;
// a value halfway between two texts of those digits takes the even one.
TEST(ConverterNumbers, LargeNumbersInPlainFormGetTheFewestDigits) {
    struct Row {
        const char* label;
        // Float rows are stored as double too and rounded by the cast before writing: 123456789.0
        // becomes 123456792 as a float, whose fewest digits are 12345679, padded to 123456790.
        double value;
        bool single;  // written as a float
        const char16_t* text;
    };
    // 2^64 is 18446744073709551616; 17 digits identify it, so the last three places become zeros.
    // Plain form holds as long as it is no longer than the exponent form: 1.2345678901234568e21
    // takes 22 characters either way and stays plain, while e22 would take 23 against 22.
    const Row rows[] = {
        {"double_near_8e18", 8435687216474221000.0, false, u"8435687216474221000"},
        {"double_near_1e20", 123456789012345678901.0, false, u"123456789012345680000"},
        {"double_2_to_64", 18446744073709551616.0, false, u"18446744073709552000"},
        {"double_exactly_whole", 9007199254740993.0, false, u"9007199254740992"},
        {"double_17_digits", 50000000000000008.0, false, u"50000000000000010"},
        {"double_negative", -8435687216474221000.0, false, u"-8435687216474221000"},
        {"double_longest_plain", 1.2345678901234568e21, false, u"1234567890123456800000"},
        {"double_past_plain", 1.2345678901234568e22, false, u"1.2345678901234568e+22"},
        {"float_123456789", 123456789.0, true, u"123456790"},
        {"float_2_to_40", 1099511627776.0, true, u"1099511600000"},
        {"float_past_plain", 1e14, true, u"1e+14"},
        // Halfway between two texts of the fewest digits: the even last digit.
        {"double_tie_down", 1125899906842624.25, false, u"1125899906842624.2"},
        {"double_tie_up", 1125899906842624.75, false, u"1125899906842624.8"},
        {"float_tie_down", 2097152.25, true, u"2097152.2"},
        {"float_tie_up", 2097153.75, true, u"2097153.8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::u16string text;
        if (row.single) WriteFloat(static_cast<float>(row.value), text);
        else WriteDouble(row.value, text);
        EXPECT_EQ(text, std::u16string(row.text));
    }
}

// The significant digits of a number text: no sign, point, exponent,
// leading or trailing zeros.
std::string SignificantDigits(std::string_view text) {
    // Makes both forms comparable: "1.2345e+20" and "123450000000000000000" both give "12345". The
    // magnitude is lost, so callers must check it some other way; zero gives an empty string.
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

// Random values of both types, many of them whole numbers large enough
// for the plain form to need padding: the text has the digits of
// std::to_chars's shortest scientific text, the form and length to_chars
// chooses, and reads back exactly.
template <typename F, typename Bits> void CheckFewestDigits(int count, std::uint64_t seed, int low, int high) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> binary_exponent(low, high);
    int checked = 0, padded = 0, failures = 0;
    while (checked < count) {
        // Random bits cover the full range of exponents, including infinities and NaNs. Those are
        // skipped below without being counted, so the loop ends with exactly the requested number
        // of finite values.
        F value = std::bit_cast<F>(static_cast<Bits>(random()));
        if (checked % 2) {
            // A random mantissa scaled into the range of large whole numbers.
            value = std::ldexp(static_cast<F>(random() >> 11) / F(1ull << 53), binary_exponent(random));
            if (random() & 1) value = -value;
        }
        if (!std::isfinite(value)) continue;
        ++checked;
        std::u16string wide;
        if constexpr (sizeof(F) == 8) WriteDouble(value, wide);
        else WriteFloat(value, wide);
        const std::string text(wide.begin(), wide.end());
        char shortest[64], chosen[64];
        // Without a precision, to_chars writes the fewest digits that read back exactly. The
        // second call, without a format, chooses the shorter form but may spell out a large whole
        // number in full, so it serves for form and length, not for digits.
        const auto shortest_end = std::to_chars(shortest, shortest + sizeof shortest, value,
                                                std::chars_format::scientific).ptr;
        const auto chosen_end = std::to_chars(chosen, chosen + sizeof chosen, value).ptr;
        const std::string_view scientific(shortest, shortest_end - shortest), plain(chosen, chosen_end - chosen);
        F back = 0;
        NumberRead read;
        if constexpr (sizeof(F) == 8) read = ReadDouble(text, back);
        else read = ReadFloat(text, back);
        const bool exact = read == NumberRead::ok && std::bit_cast<Bits>(back) == std::bit_cast<Bits>(value);
        // Reading back proves the value, and the other checks prove the form. Lengths agree even
        // where digits differ: for 2^64, to_chars writes 18446744073709551616 and the converter
        // 18446744073709552000, both 20 characters.
        if (!exact || SignificantDigits(text) != SignificantDigits(scientific) ||
            text.size() != plain.size() || (text.find('e') == std::string::npos) != (plain.find('e') == std::string_view::npos)) {
            if (++failures < 5) ADD_FAILURE() << text << " for " << scientific << " (to_chars: " << plain << ")";
        }
        // Counts texts that differ from to_chars's own choice. It is printed to show how often
        // padding occurred and does not affect the result.
        padded += text != plain ? 1 : 0;
    }
    std::printf("[ figures  ] %d random %s: %d written with fewer digits than to_chars's plain form\n", checked,
                sizeof(F) == 8 ? "doubles" : "floats", padded);
    EXPECT_EQ(failures, 0);
}

TEST(ConverterNumbers, RandomDoublesGetTheFewestDigitsInBothForms) {
    // The scaled values reach up to 2^80, about 1.2e24, which straddles the change from plain to
    // exponent form near 1e22.
    CheckFewestDigits<double, std::uint64_t>(500'000, 31, 50, 80);
}

TEST(ConverterNumbers, RandomFloatsGetTheFewestDigitsInBothForms) {
    // Floats have fewer digits, so their change of form comes earlier; 2^20 to 2^50 spans roughly
    // 1e6 to 1.1e15.
    CheckFewestDigits<float, std::uint32_t>(500'000, 32, 20, 50);
}

}  // namespace
}  // namespace quenbrook::converter
