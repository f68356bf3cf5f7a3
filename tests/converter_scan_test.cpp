// The converter's vector scans against their plain twins, at every offset
// and length of texts made from a few units: the units they look for, and
// units that share a byte with them, which a scan comparing bytes instead
// of 16-bit units would take for them.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "servers/converter/grammar/scan.h"

namespace quenbrook::converter {
namespace {

struct Alphabet {
    const char* label;
    std::u16string units;
};

const Alphabet kAlphabets[] = {
    {"commas, quotes and letters", u",\"a"},
    {"mostly letters", u"abcdefghijklmnopqrstuvwxyz,\""},
    {"units sharing a byte with a comma or a quote", u",\"\u2c2c\u222c\u2c00\u2200\u002c\u8022"},
    {"digits and a little else", u"0123456789012345678901234567890123456789/:,\u0130\u0039"},
};

// A text of `length` units drawn from the alphabet.
std::u16string Draw(const std::u16string& units, std::size_t length, std::mt19937& random) {
    std::u16string text(length, u' ');
    std::uniform_int_distribution<std::size_t> pick(0, units.size() - 1);
    for (char16_t& c : text) c = units[pick(random)];
    return text;
}

std::string Shown(std::u16string_view text) {
    std::string shown;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) shown += static_cast<char>(c);
        else shown += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
    return shown;
}

TEST(ConverterScan, EveryScanFindsWhatItsPlainTwinFinds) {
    std::mt19937 random(20261219);
    for (const Alphabet& alphabet : kAlphabets) {
        SCOPED_TRACE(alphabet.label);
        for (int round = 0; round < 16; ++round) {
            // Past two of the widest steps (32 units), so that every scan
            // ends both in its vector loop and in its plain tail.
            const std::u16string whole = Draw(alphabet.units, 80, random);
            for (std::size_t offset = 0; offset <= whole.size(); ++offset) {
                for (std::size_t length = 0; offset + length <= whole.size(); ++length) {
                    const std::u16string_view text = std::u16string_view(whole).substr(offset, length);
                    SCOPED_TRACE(Shown(text));
                    for (const bool quoted : {false, true}) {
                        ASSERT_EQ(scan::CommasOutsideQuotes(text, quoted), scan::plain::CommasOutsideQuotes(text, quoted))
                            << (quoted ? "from inside quotes" : "from outside quotes");
                    }
                    for (std::size_t i = 0; i <= length; ++i) {
                        ASSERT_EQ(scan::CommaOrQuote(text, i), scan::plain::CommaOrQuote(text, i)) << "from " << i;
                    }
                    if (length == 8) {
                        std::uint32_t vector = 0xDEADBEEF, plain = 0xDEADBEEF;
                        ASSERT_EQ(scan::EightDigits(text.data(), vector), scan::plain::EightDigits(text.data(), plain));
                        ASSERT_EQ(vector, plain);
                    }
                }
            }
        }
    }
}

// Widening: every byte value at every position of the 32.
TEST(ConverterScan, WideningGivesEveryByteItsUnit) {
    for (int start = 0; start < 256; start += 32) {
        char bytes[32];
        for (int k = 0; k < 32; ++k) bytes[k] = static_cast<char>(start + (k * 7 + start / 32) % 32);
        char16_t vector[33], plain[33];
        vector[32] = plain[32] = u'#';
        scan::Widen32(bytes, vector);
        scan::plain::Widen32(bytes, plain);
        for (int k = 0; k < 32; ++k) {
            ASSERT_EQ(plain[k], static_cast<char16_t>(static_cast<unsigned char>(bytes[k]))) << k;
            ASSERT_EQ(vector[k], plain[k]) << k;
        }
        EXPECT_EQ(vector[32], u'#') << "wrote past its 32 units";
    }
}

// A double from its bits: halves that differ, and the patterns whose
// halves are all zeros or all ones. No NaNs: the reader makes only finite
// numbers, and a 32-bit target may quiet a NaN as a function returns it.
TEST(ConverterScan, DoublesFromBitsAreTheirTwins) {
    std::mt19937_64 random(20261219);
    std::vector<std::uint64_t> patterns = {0, 0xFFEFFFFFFFFFFFFFu, 0xFFFFFFFF, 0xFFF0000000000000u, 0x7FF0000000000000u,
                                           0x8000000000000001u, 0x3FF0000000000000u};
    const auto is_nan = [](std::uint64_t bits) {
        return (bits >> 52 & 0x7FF) == 0x7FF && (bits & ((std::uint64_t{1} << 52) - 1)) != 0;
    };
    while (patterns.size() < 1000) {
        if (const std::uint64_t bits = random(); !is_nan(bits)) patterns.push_back(bits);
    }
    for (const std::uint64_t bits : patterns) {
        const double vector = scan::DoubleFromBits(bits), plain = scan::plain::DoubleFromBits(bits);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(vector), bits) << std::hex << bits;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(plain), bits) << std::hex << bits;
    }
}

// The plain twins themselves, on texts whose answers are known.
TEST(ConverterScan, PlainTwinsGiveTheKnownAnswers) {
    const struct {
        const char* label;
        std::u16string_view text;
        std::size_t commas_outside;
        std::size_t first_comma_or_quote;
    } rows[] = {
        {"empty", u"", 0, 0},
        {"no comma", u"abc", 0, 3},
        {"plain list", u"1,2,3", 2, 1},
        {"comma inside quotes", u"\"a,b\",c", 1, 0},
        {"doubled quote inside quotes", u"\"a\"\",b\",c", 1, 0},
        {"quote left open", u"a,\"b,c", 1, 1},
        {"unit with a comma's low byte", u"\u012c\u2c2c,", 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(scan::plain::CommasOutsideQuotes(row.text), row.commas_outside);
        EXPECT_EQ(scan::CommasOutsideQuotes(row.text), row.commas_outside);
        EXPECT_EQ(scan::plain::CommaOrQuote(row.text, 0), row.first_comma_or_quote);
    }
    std::uint32_t value = 0;
    EXPECT_TRUE(scan::plain::EightDigits(u"01234567", value));
    EXPECT_EQ(value, 1234567u);
    EXPECT_TRUE(scan::EightDigits(u"99999999", value));
    EXPECT_EQ(value, 99999999u);
    EXPECT_FALSE(scan::EightDigits(u"1234567/", value));
    EXPECT_FALSE(scan::EightDigits(u"\u0661" u"2345678", value));
}

}  // namespace
}  // namespace quenbrook::converter
