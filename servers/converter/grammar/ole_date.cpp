#include "servers/converter/grammar/ole_date.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "servers/converter/grammar/exact_round.h"

// The millisecond fast paths divide two exact doubles and rely on that one
// division being rounded once, to double; x87 code would round twice.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "Build the converter grammar with SSE2 floating point (-msse2 -mfpmath=sse)."
#endif

namespace quenbrook::converter {
namespace {

using detail::BigInteger;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kOleEpoch = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr int kMaxFractionDigits = 1200;     // beyond: one sticky digit stands in

// Days from 1970-01-01 in the proleptic Gregorian calendar.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil CivilFromDays(std::int64_t z) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2 ? 1 : 0), m, d};
}

static_assert(DaysFromCivil(1899, 12, 30) == kOleEpoch);
static_assert(DaysFromCivil(100, 1, 1) - kOleEpoch == -657434);
static_assert(DaysFromCivil(9999, 12, 31) - kOleEpoch == 2958465);

constexpr unsigned DaysInMonth(std::int64_t y, unsigned m) noexcept {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

bool ReadFixedDigits(std::u16string_view text, std::size_t& i, int count, unsigned& value) {
    value = 0;
    for (int k = 0; k < count; ++k, ++i) {
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
    }
    return true;
}

bool Expect(std::u16string_view text, std::size_t& i, char16_t c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
}

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000};

void AppendDigits(std::uint64_t value, int width, TextBuffer& out) {
    char16_t digits[20];
    for (int k = width - 1; k >= 0; --k) {
        digits[k] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// Writes the day `ole_day` and the time `seconds` + `fraction` (its
// digits, most significant first).
void AppendDate(std::int64_t ole_day, std::uint64_t seconds, std::u16string_view fraction,
                TextBuffer& out) {
    const Civil civil = CivilFromDays(ole_day + kOleEpoch);
    AppendDigits(static_cast<std::uint64_t>(civil.year), 4, out);
    out.push_back(u'-');
    AppendDigits(civil.month, 2, out);
    out.push_back(u'-');
    AppendDigits(civil.day, 2, out);
    out.push_back(u'T');
    AppendDigits(seconds / 3600, 2, out);
    out.push_back(u':');
    AppendDigits(seconds / 60 % 60, 2, out);
    out.push_back(u':');
    AppendDigits(seconds % 60, 2, out);
    out.push_back(u'.');
    out.append(fraction);
}

// The magnitude day + seconds / (86400 * 10^digits), where `scaled` is the
// seconds of the day times 10^digits; false when beyond every double.
bool Magnitude(std::uint64_t day, const BigInteger& scaled, int digits, double& out) {
    if (digits <= 4) {
        // Both operands below 2^53: one correctly rounded division.
        const std::uint64_t unit = static_cast<std::uint64_t>(kSecondsPerDay) * kPow10[digits];
        const std::uint64_t numerator = day * unit + scaled.Bits(0, 64);
        out = static_cast<double>(numerator) / static_cast<double>(unit);
        return true;
    }
    BigInteger numerator(day);
    numerator.MultiplySmall(static_cast<std::uint32_t>(kSecondsPerDay));
    numerator.MultiplyPow10(digits);
    numerator.Add(scaled);
    return detail::RoundRatio(numerator, static_cast<std::uint32_t>(kSecondsPerDay), digits, out);
}

}  // namespace

DateRead ReadDate(std::u16string_view text, double& value) {
    std::size_t i = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadFixedDigits(text, i, 4, year) || !Expect(text, i, u'-') ||
        !ReadFixedDigits(text, i, 2, month) || !Expect(text, i, u'-') ||
        !ReadFixedDigits(text, i, 2, day)) {
        return DateRead::syntax;
    }
    std::u16string_view fraction;
    if (i < text.size()) {
        if (text[i] != u'T' && text[i] != u't' && text[i] != u' ') return DateRead::syntax;
        ++i;
        if (!ReadFixedDigits(text, i, 2, hour) || !Expect(text, i, u':') ||
            !ReadFixedDigits(text, i, 2, minute)) {
            return DateRead::syntax;
        }
        if (i < text.size()) {
            if (!Expect(text, i, u':') || !ReadFixedDigits(text, i, 2, second)) {
                return DateRead::syntax;
            }
            if (i < text.size()) {
                if (!Expect(text, i, u'.')) return DateRead::syntax;
                const std::size_t start = i;
                while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
                if (i == start || i != text.size()) return DateRead::syntax;
                fraction = text.substr(start);
            }
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return DateRead::no_such_date;
    }
    if (year < 100) return DateRead::out_of_range;

    // Trailing zeros change nothing; past the limit one digit stands in
    // for the rest (no rounding boundary of a date needs that many).
    while (!fraction.empty() && fraction.back() == u'0') fraction.remove_suffix(1);
    bool dropped_nonzero = false;
    if (fraction.size() > kMaxFractionDigits) {
        for (char16_t c : fraction.substr(kMaxFractionDigits)) dropped_nonzero |= c != u'0';
        fraction = fraction.substr(0, kMaxFractionDigits);
    }
    BigInteger scaled(std::uint64_t{hour} * 3600 + minute * 60 + second);
    for (char16_t c : fraction) {
        scaled.MultiplySmall(10);
        scaled.AddSmall(static_cast<std::uint32_t>(c - u'0'));
    }
    int digits = static_cast<int>(fraction.size());
    if (dropped_nonzero) {
        scaled.MultiplySmall(10);
        scaled.AddSmall(1);
        ++digits;
    }

    const std::int64_t ole_day = DaysFromCivil(year, month, day) - kOleEpoch;
    const bool negative = ole_day < 0;
    const auto whole_days = static_cast<std::uint64_t>(negative ? -ole_day : ole_day);
    double magnitude = 0;
    if (!Magnitude(whole_days, scaled, digits, magnitude)) return DateRead::out_of_range;
    // Before 1899-12-30 the time of day adds to the magnitude, so a moment
    // whose time rounds up to a whole day gives |day| + 1, which names the
    // midnight that starts the day before; the moment nearest is the
    // midnight that ends the day, |day| - 1.
    if (negative && magnitude == static_cast<double>(whole_days + 1)) {
        value = whole_days == 1 ? 0.0 : -static_cast<double>(whole_days - 1);
        return DateRead::ok;
    }
    // Rounding can reach the first moment past the range.
    if (magnitude >= kEndOfDates) return DateRead::out_of_range;
    value = negative ? -magnitude : magnitude;
    return DateRead::ok;
}

bool WriteDate(double value, TextBuffer& out) {
    if (!(value > kBeforeFirstDate && value < kEndOfDates)) return false;
    const double magnitude = std::fabs(value);

    // magnitude = mantissa * 2^exponent exactly.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto field = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (field) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = field - 1075;
    }
    // Whole days and the time of day, fraction * 2^-fraction_bits.
    std::uint64_t day = 0;
    std::uint64_t fraction = 0;
    int fraction_bits = 0;
    if (mantissa == 0 || exponent >= 0) {
        day = mantissa << (exponent > 0 ? exponent : 0);
    } else if (-exponent >= 64) {
        fraction = mantissa;
        fraction_bits = -exponent;
    } else {
        fraction_bits = -exponent;
        day = mantissa >> fraction_bits;
        fraction = mantissa & ((std::uint64_t{1} << fraction_bits) - 1);
    }
    const std::int64_t ole_day =
        value < 0 ? -static_cast<std::int64_t>(day) : static_cast<std::int64_t>(day);
    constexpr std::uint64_t kMillisecondsPerDay = 86400000;

    // The nearest millisecond, when its text reads back to this value.
    if (fraction_bits < 64) {
        std::uint64_t ms = 0;
        if (fraction_bits > 0) {
            const detail::Product128 product = detail::Multiply64(fraction, kMillisecondsPerDay);
            ms = (product.high << (64 - fraction_bits)) | (product.low >> fraction_bits);
            const bool round = (product.low >> (fraction_bits - 1)) & 1;
            const bool sticky = (product.low & ((std::uint64_t{1} << (fraction_bits - 1)) - 1)) != 0;
            if (round && (sticky || (ms & 1))) ++ms;
        }
        if (ms < kMillisecondsPerDay &&
            static_cast<double>(day * kMillisecondsPerDay + ms) /
                    static_cast<double>(kMillisecondsPerDay) ==
                magnitude) {
            char16_t digits[3] = {static_cast<char16_t>(u'0' + ms / 100 % 10),
                                  static_cast<char16_t>(u'0' + ms / 10 % 10),
                                  static_cast<char16_t>(u'0' + ms % 10)};
            AppendDate(ole_day, ms / 1000, std::u16string_view(digits, 3), out);
            return true;
        }
    }

    // Between milliseconds: more digits, from about the value's own
    // resolution on, until the text reads back to this value. At
    // fraction_bits digits the time is written exactly, so this ends.
    const int resolution = static_cast<int>(std::floor(-exponent * 0.30103 - 4.94));
    for (int digits = std::max(4, resolution);; ++digits) {
        BigInteger scaled(fraction);
        scaled.MultiplySmall(static_cast<std::uint32_t>(kSecondsPerDay));
        scaled.MultiplyPow10(digits);
        const bool round = scaled.Bit(fraction_bits - 1);
        const bool sticky = scaled.AnyBelow(fraction_bits - 1);
        scaled.ShiftRight(fraction_bits);
        if (round && (sticky || scaled.Bit(0))) scaled.AddSmall(1);

        BigInteger whole_day(static_cast<std::uint64_t>(kSecondsPerDay));
        whole_day.MultiplyPow10(digits);
        if (Compare(scaled, whole_day) >= 0) continue;  // would show the next day
        double back = 0;
        if (!Magnitude(day, scaled, digits, back) || back != magnitude) continue;

        std::u16string text(static_cast<std::size_t>(digits), u'0');
        for (int k = digits - 1; k >= 0; --k) {
            text[static_cast<std::size_t>(k)] = static_cast<char16_t>(u'0' + scaled.DivideSmall(10));
        }
        while (text.size() > 3 && text.back() == u'0') text.pop_back();
        AppendDate(ole_day, scaled.Bits(0, 64), text, out);
        return true;
    }
}

}  // namespace quenbrook::converter
