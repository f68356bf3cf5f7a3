// VT_DATE values and their ISO 8601 text, natively on the host. The
// calendar of std::chrono serves as the independent reference.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/ole_date.h"
#include "tests/support/converter_values.h"

namespace quenbrook::converter {
namespace {

// Each char becomes one UTF-16 unit, which is right only for ASCII, so the texts passed in must
// stay ASCII.
std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// A fatal assertion cannot stand in a function that returns a value, so a refused write is
// recorded here and the caller goes on with whatever text was left.
std::u16string Write(double value) {
    std::u16string text;
    EXPECT_TRUE(WriteDate(value, text)) << value;
    return text;
}

// "YYYY-MM-DDThh:mm:ss.fff" for a day count from 1899-12-30 and a
// millisecond of the day, through std::chrono's calendar.
std::string ReferenceText(std::int64_t ole_day, std::int64_t ms) {
    using namespace std::chrono;
    // sys_days counts from 1970-01-01, which is day 25569 counted from 1899-12-30. Day 36585
    // becomes 11016, which is 2000-02-29.
    const year_month_day date{sys_days{days{ole_day - 25569}}};
    char text[40];
    // Each unit is cut from the whole count and then reduced. 49530250 ms gives hour 13, minute
    // 825 % 60 = 45, second 49530 % 60 = 30 and 250 ms.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

// The value of a moment: whole days, counted backwards before 1899-12-30,
// with the time of day always added to the magnitude.
double MomentValue(std::int64_t ole_day, std::int64_t ms) {
    // The sum is built in integers and stays far below 2^53, so the division is the only step that
    // rounds and the result is the double nearest to the moment. Day -1 at 06:00 gives (86400000 +
    // 21600000) / 86400000 = 1.25, returned as -1.25.
    const double magnitude =
        static_cast<double>((ole_day < 0 ? -ole_day : ole_day) * 86400000 + ms) / 86400000.0;
    return ole_day < 0 ? -magnitude : magnitude;
}

// A row is checked in both directions, so its text must be in the full form that the writer
// produces. The label becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct DateCase {
    const char* label;
    const char* text;
    double value;
};

class ConverterDateCases : public testing::TestWithParam<DateCase> {};

TEST_P(ConverterDateCases, ReadsAndWritesTheMoment) {
    const DateCase& row = GetParam();
    // No row expects this value, so a reader that reports ok without storing a result fails the
    // next check.
    double value = 12345;
    ASSERT_EQ(ReadDate(Widen(row.text), value), DateRead::ok);
    // The bits are compared because 0.0 == -0.0 holds for doubles; day zero must read as positive
    // zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(row.value)) << value;
    EXPECT_EQ(Write(row.value), Widen(row.text));
}

// The negative rows fix the sign rule: -1.25 is 06:00 on the 29th, not 18:00 on the 28th.
// 1900-03-01 is day 61 because February 1900 has 28 days; counting it as a leap year would give
// 62.
INSTANTIATE_TEST_SUITE_P(
    Moments, ConverterDateCases,
    testing::Values(
        DateCase{"day_zero", "1899-12-30T00:00:00.000", 0.0},
        DateCase{"noon_of_day_zero", "1899-12-30T12:00:00.000", 0.5},
        DateCase{"day_one", "1899-12-31T00:00:00.000", 1.0},
        DateCase{"day_before_day_zero", "1899-12-29T00:00:00.000", -1.0},
        DateCase{"negative_days_keep_a_positive_time", "1899-12-29T06:00:00.000", -1.25},
        DateCase{"two_days_back_at_18h", "1899-12-28T18:00:00.000", -2.75},
        DateCase{"first_date", "0100-01-01T00:00:00.000", -657434.0},
        DateCase{"last_moment_of_the_first_day", "0100-01-01T23:59:59.999", MomentValue(-657434, 86399999)},
        DateCase{"last_date", "9999-12-31T00:00:00.000", 2958465.0},
        DateCase{"last_millisecond", "9999-12-31T23:59:59.999", MomentValue(2958465, 86399999)},
        DateCase{"leap_day", "2000-02-29T00:00:00.000", 36585.0},
        DateCase{"not_a_leap_century", "1900-03-01T00:00:00.000", 61.0},
        DateCase{"ordinary_moment", "2024-05-01T13:45:30.250", MomentValue(45413, 49530250)}),
    [](const auto& info) { return std::string(info.param.label); });

// These forms are only read, since writing gives the full form. A fraction is scaled by its place,
// not read as a count of milliseconds: ".5" is 500 ms, so 06:00:00.5 is 21600500 ms. The row with
// many trailing zeros must give the same value, however long its digits run.
TEST(ConverterDates, ShorterFormsReadAsTheirMoment) {
    struct Row {
        const char* text;
        double value;
    };
    const Row rows[] = {
        {"1899-12-30", 0.0},
        {"1899-12-30T06:00", 0.25},
        {"1899-12-30 06:00", 0.25},
        {"1899-12-30t06:00:00", 0.25},
        {"1899-12-30T06:00:00.5", MomentValue(0, 21600500)},
        {"1899-12-30T06:00:00.50000000000000000000000000", MomentValue(0, 21600500)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double value = -1;
        ASSERT_EQ(ReadDate(Widen(row.text), value), DateRead::ok);
        EXPECT_EQ(value, row.value);
    }
}

// A moment a hair before or after midnight reads as the midnight nearest
// to it, on both sides of 1899-12-30; before it the time of day adds to a
// day counted backwards, so the next midnight is a smaller magnitude.
TEST(ConverterDates, MomentsNearMidnightReadAsTheNearestMidnight) {
    struct Row {
        const char* label;
        const char* text;
        const char* nearest;
    };
    // On negative days plain rounding of the magnitude goes the wrong way.
    // 1899-12-28T23:59:59.999... is day -2 with a time of almost 1, so its magnitude rounds to 3
    // and -3 would name the 27th; the right midnight is -1. From day -1 the result must be
    // positive zero, which the bit comparison below checks.
    const Row rows[] = {
        {"year_1000", "1000-06-15T23:59:59.999999", "1000-06-16T00:00:00.000"},
        {"year_1800", "1800-01-01T23:59:59.9999999", "1800-01-02T00:00:00.000"},
        {"second_day", "0100-01-02T23:59:59.999999", "0100-01-03T00:00:00.000"},
        {"first_day", "0100-01-01T23:59:59.999999", "0100-01-02T00:00:00.000"},
        {"rounds_before_the_first", "0100-01-01T23:59:59.99999999999999999999", "0100-01-02T00:00:00.000"},
        {"day_before_day_zero", "1899-12-29T23:59:59.99999999999999999", "1899-12-30T00:00:00.000"},
        {"two_days_before_day_zero", "1899-12-28T23:59:59.99999999999999999", "1899-12-29T00:00:00.000"},
        {"after_day_zero", "2024-05-01T23:59:59.99999999999", "2024-05-02T00:00:00.000"},
        {"just_after_midnight_before_1899", "1000-06-15T00:00:00.0000000000001", "1000-06-15T00:00:00.000"},
        {"last_day", "9999-12-30T23:59:59.99999999999", "9999-12-31T00:00:00.000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The two start values differ, so two reads that store nothing cannot pass as equal.
        double value = 12345, nearest = 54321;
        ASSERT_EQ(ReadDate(Widen(row.text), value), DateRead::ok);
        ASSERT_EQ(ReadDate(Widen(row.nearest), nearest), DateRead::ok);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(nearest)) << value;
        EXPECT_EQ(Write(value), Widen(row.nearest));
    }
}

// The date value nearest to a moment, from integers alone: the day, and
// the time of day as numerator / (86400 * 10^digits) of a day. Within a
// day the values are evenly spaced (a day's whole part fixes the binary
// exponent), except on 1899-12-30, whose values are those of [0, 1); the
// midnight that ends a day is the next day's value.
using Wide = unsigned __int128;  // this test runs on the Linux host only

// With at most 16 digits the divisor is below 2^70, and the shifted numerators below stay under
// 2^123, so nothing overflows 128 bits. More digits would need this checked again.
double NearestValue(std::int64_t ole_day, Wide numerator, int digits) {
    Wide divisor = 86400;
    for (int k = 0; k < digits; ++k) divisor *= 10;
    // Ties go to the even quotient, as in the default rounding of doubles: 5 / 2 gives 2 and 7 / 2
    // gives 4.
    const auto round_half_even = [](Wide scaled, Wide by) {
        Wide quotient = scaled / by;
        const Wide twice_rest = 2 * (scaled % by);
        if (twice_rest > by || (twice_rest == by && (quotient & 1))) ++quotient;
        return quotient;
    };
    if (ole_day == 0) {
        // A zero numerator would keep the loop below running for ever, since shifting it never
        // reaches the divisor.
        if (numerator == 0) return 0.0;
        // For 06:00 the numerator is 21600 of 86400, so below becomes 2 and bits 54. The quotient
        // is then 2^52, and scaling by 2^-54 gives 0.25. The quotient always has 53 significant
        // bits, or is 2^53 when it rounds up, so turning it into a double is exact.
        int below = 1;  // 2^-below <= the time < 2^(1 - below)
        while ((numerator << below) < divisor) ++below;
        const int bits = 52 + below;
        return std::ldexp(static_cast<double>(round_half_even(numerator << bits, divisor)), -bits);
    }
    const std::uint64_t whole = static_cast<std::uint64_t>(ole_day < 0 ? -ole_day : ole_day);
    // The day's whole part takes some of the 53 significant bits and the rest are left for the
    // time. Day 45413 lies between 2^15 and 2^16, which leaves 37 bits, a step of about 0.63
    // microseconds.
    const int bits = 52 - (63 - std::countl_zero(whole));
    const Wide steps = round_half_even(numerator << bits, divisor);
    // The time rounded up to a full day. Adding one to the signed day moves forward on both sides:
    // -2 becomes -1, and -1 becomes positive zero. Carrying into the magnitude instead would move
    // a negative day backwards.
    if (steps == (Wide(1) << bits)) return static_cast<double>(ole_day + 1);
    const double magnitude =
        std::ldexp(static_cast<double>((static_cast<Wide>(whole) << bits) + steps), -bits);
    return ole_day < 0 ? -magnitude : magnitude;
}

// Random moments on both sides of 1899-12-30, with up to 16 fraction
// digits, many of them a hair before or after midnight, read as the value
// that the exact reference gives.
TEST(ConverterDates, RandomMomentsReadAsTheNearestValue) {
    // The fixed seed lets a failure be repeated with the same standard library.
    std::mt19937_64 random(13);
    std::uniform_int_distribution<std::int64_t> anywhere(-657434, 2958465), near_zero(-3, 3),
        second(0, 86399);
    std::uniform_int_distribution<int> digit_count(0, 16), digit(0, 9), kind(0, 7);
    int mismatches = 0, near_midnight = 0;
    for (int n = 0; n < 200'000; ++n) {
        const int shape = kind(random);
        // Shapes 0 to 2 stay within three days of 1899-12-30, shape 3 takes the first day of the
        // range, and the others are spread over all of it.
        const std::int64_t day = shape < 3 ? near_zero(random) : shape == 3 ? -657434 : anywhere(random);
        std::int64_t seconds = second(random);
        const int digits = digit_count(random);
        std::string fraction;
        for (int k = 0; k < digits; ++k) fraction.push_back(static_cast<char>('0' + digit(random)));
        if (shape % 2 == 0 && digits > 0) {
            // A hair before the next midnight, or after this one.
            const bool before = shape % 4 == 0;
            // Only the last digit stays random. With three digits the moment is 23:59:59.99d
            // before midnight, or 00:00:00.00d after it.
            seconds = before ? 86399 : 0;
            for (int k = 0; k + 1 < digits; ++k) fraction[static_cast<std::size_t>(k)] = before ? '9' : '0';
            ++near_midnight;
        }
        // Appending the digits scales the seconds along with them, to match the divisor in
        // NearestValue: 06:00:00.5 becomes 216005 over 864000.
        Wide numerator = static_cast<Wide>(seconds);
        for (char c : fraction) numerator = numerator * 10 + static_cast<unsigned>(c - '0');

        using namespace std::chrono;
        const year_month_day date{sys_days{days{day - 25569}}};
        char text[80];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld%s%s", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                      digits ? "." : "", fraction.c_str());
        const double expected = NearestValue(day, numerator, digits);
        double value = 0;
        const DateRead read = ReadDate(Widen(text), value);
        // A moment late on 9999-12-31 can round up to the midnight that follows, which lies past
        // the range and must be refused, not clamped.
        const bool right = expected >= kEndOfDates
                               ? read == DateRead::out_of_range
                               : read == DateRead::ok &&
                                     std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(expected);
        // The counter rises for each mismatch, but only the first four are printed.
        if (!right && ++mismatches < 5) {
            ADD_FAILURE() << text << ": read " << value << ", nearest " << expected;
        }
    }
    std::printf("[ figures  ] 200000 random moments, %d of them a hair from midnight\n", near_midnight);
    EXPECT_EQ(mismatches, 0);
}

// Whole milliseconds must come back as exactly three fraction digits, so the written text is
// compared with the reference as well as the value read.
TEST(ConverterDates, RandomMillisecondsMatchTheReferenceCalendar) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::int64_t> day(-657434, 2958465), ms(0, 86399999);
    int mismatches = 0;
    for (int n = 0; n < 200'000; ++n) {
        const std::int64_t d = day(random), t = ms(random);
        const std::string text = ReferenceText(d, t);
        double value = 0;
        if (ReadDate(Widen(text), value) != DateRead::ok || value != MomentValue(d, t) ||
            Write(value) != Widen(text)) {
            if (++mismatches < 5) ADD_FAILURE() << text;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every double of the range writes a text that reads back to it, also
// those between milliseconds; only the values between -1 and 0, which
// name the same moments as their positive counterparts, read back as those.
TEST(ConverterDates, EveryDoubleOfTheRangeReadsBack) {
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> anywhere(kBeforeFirstDate, kEndOfDates);
    // The bit patterns of positive doubles sort like the numbers themselves, so drawing patterns
    // spreads the values over all exponents and yields many tiny ones, which the uniform draw
    // above hardly ever gives.
    std::uniform_int_distribution<std::uint64_t> bits(0, std::bit_cast<std::uint64_t>(kEndOfDates));
    std::uint64_t checked = 0, longer = 0;
    for (int n = 0; n < 60'000; ++n) {
        double value = n % 2 ? anywhere(random) : std::bit_cast<double>(bits(random));
        // This negates half of the values drawn as bit patterns; the odd rounds already cover both
        // signs.
        if (n % 4 == 2) value = -value;
        // Both bounds are exclusive. A negated value can fall below the lower one, because the
        // range reaches further above zero than below it.
        if (!(value > kBeforeFirstDate && value < kEndOfDates)) continue;
        std::u16string text;
        ASSERT_TRUE(WriteDate(value, text)) << value;
        double back = 0;
        ASSERT_EQ(ReadDate(text, back), DateRead::ok) << ToUtf8(text);
        // -0.25 is 06:00 on 1899-12-30, so it comes back as 0.25.
        const double expected = value > -1 && value <= 0 ? -value : value;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(expected))
            << value << " " << ToUtf8(text);
        ++checked;
        // 23 is the length of a text with exactly three fraction digits.
        longer += text.size() > 23 ? 1 : 0;
    }
    std::printf("[ figures  ] %llu date values read back, %llu of them needed more than milliseconds\n",
                static_cast<unsigned long long>(checked), static_cast<unsigned long long>(longer));
}

TEST(ConverterDates, ValuesBetweenMillisecondsGetMoreDigits) {
    // This is 2^-53 of a day before midnight, about 10 picoseconds. The text must show that
    // distance and not round up to the next day.
    const double just_below_one = std::nextafter(1.0, 0.0);
    EXPECT_EQ(Write(just_below_one).substr(0, 30), u"1899-12-30T23:59:59.9999999999");
    // The smallest positive double is so short a time that its first digit other than zero comes
    // after more than 300 zeros. The text must keep them all for the value to read back.
    const std::u16string tiny = Write(std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(tiny.substr(0, 23), u"1899-12-30T00:00:00.000");
    double back = 0;
    ASSERT_EQ(ReadDate(tiny, back), DateRead::ok);
    EXPECT_EQ(back, std::numeric_limits<double>::denorm_min());
    // Near day 45000 neighbouring doubles are about 0.63 microseconds apart, so three digits
    // cannot tell this value from noon.
    EXPECT_EQ(Write(std::nextafter(45000.5, 1e9)).size() > 23, true);
}

TEST(ConverterDates, ValuesBetweenMinusOneAndZeroNameTheirPositiveMoment) {
    // The whole part is zero in both cases, so the time counts forward from day zero and the sign
    // is lost.
    EXPECT_EQ(Write(-0.0), u"1899-12-30T00:00:00.000");
    EXPECT_EQ(Write(-0.5), u"1899-12-30T12:00:00.000");
}

struct BadDate {
    const char* label;
    const char* text;
    DateRead expected;
};

class ConverterBadDates : public testing::TestWithParam<BadDate> {};

// Only the reason is checked; what a refused read leaves in value is not.
TEST_P(ConverterBadDates, RefusesWithTheReason) {
    double value = 0;
    EXPECT_EQ(ReadDate(Widen(GetParam().text), value), GetParam().expected);
}

// The reasons form an order: a text of the wrong shape is syntax, a well-formed text with an
// impossible field is no_such_date, and a real moment the type cannot hold is out_of_range. On the
// last day doubles are about 40 microseconds apart, so a moment 10 microseconds before midnight is
// nearer to the refused midnight than to the last value inside the range.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConverterBadDates,
    testing::Values(BadDate{"empty", "", DateRead::syntax},
                    BadDate{"slashes", "2024/01/01", DateRead::syntax},
                    BadDate{"two_digit_year", "24-01-01", DateRead::syntax},
                    BadDate{"one_digit_month", "2024-1-01", DateRead::syntax},
                    BadDate{"separator_alone", "2024-01-01T", DateRead::syntax},
                    BadDate{"hour_alone", "2024-01-01T12", DateRead::syntax},
                    BadDate{"colon_without_seconds", "2024-01-01T12:00:", DateRead::syntax},
                    BadDate{"point_without_digits", "2024-01-01T12:00:00.", DateRead::syntax},
                    BadDate{"zone", "2024-01-01T12:00:00Z", DateRead::syntax},
                    BadDate{"other_separator", "2024-01-01x12:00", DateRead::syntax},
                    BadDate{"five_digit_year", "10000-01-01", DateRead::syntax},
                    BadDate{"sign", "-2024-01-01", DateRead::syntax},
                    BadDate{"no_leap_day", "2023-02-29", DateRead::no_such_date},
                    BadDate{"no_leap_day_in_1900", "1900-02-29", DateRead::no_such_date},
                    BadDate{"month_13", "2024-13-01", DateRead::no_such_date},
                    BadDate{"month_0", "2024-00-10", DateRead::no_such_date},
                    BadDate{"day_0", "2024-01-00", DateRead::no_such_date},
                    BadDate{"april_31", "2024-04-31", DateRead::no_such_date},
                    BadDate{"hour_24", "2024-01-01T24:00", DateRead::no_such_date},
                    BadDate{"minute_60", "2024-01-01T12:60", DateRead::no_such_date},
                    BadDate{"second_60", "2024-01-01T12:00:60", DateRead::no_such_date},
                    BadDate{"year_99", "0099-12-31", DateRead::out_of_range},
                    BadDate{"year_0", "0000-01-01", DateRead::out_of_range},
                    BadDate{"rounds_past_the_last",
                            "9999-12-31T23:59:59.99999999999999999999", DateRead::out_of_range},
                    BadDate{"rounds_past_the_last_from_ten_microseconds",
                            "9999-12-31T23:59:59.99999", DateRead::out_of_range}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConverterDates, WritingRefusesValuesOutsideTheRange) {
    // The two constants are themselves outside the range. NaN compares false with everything, so a
    // check must ask whether the value is inside the bounds; asking whether it is outside would
    // let NaN through.
    const double values[] = {kBeforeFirstDate, kEndOfDates, 1e10, -1e10,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double value : values) {
        SCOPED_TRACE(value);
        std::u16string text;
        EXPECT_FALSE(WriteDate(value, text));
    }
}

}  // namespace
}  // namespace quenbrook::converter
