// The converter's whole numbers of every width, read and written, against
// the standard library's integer conversions on the same texts and values:
// the edges of each type's range and of its magnitude's width, leading
// zeros past them, and random texts made from the form's parts (sign,
// zeros, digits). Whole values, elements of arrays and elements of variant
// arrays are each read where they stand, so each is held to the same answer.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "servers/converter/grammar/value_text.h"
#include "tests/support/converter_values.h"

namespace quenbrook::converter {
namespace {

std::u16string Widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

template <typename I> std::string Decimal(I value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// What a text of sign, digits and nothing else is as an I, by the plain
// rule: leading zeros say nothing, and a magnitude the standard library
// cannot take in 64 bits is outside every range. Empty when out of range.
template <typename I> std::optional<I> Expected(const std::string& text) {
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    const bool negative = text[0] == '-';
    while (i + 1 < text.size() && text[i] == '0') ++i;
    std::uint64_t magnitude = 0;
    const auto read = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    if (read.ec != std::errc()) return std::nullopt;
    using L = std::numeric_limits<I>;
    if constexpr (std::is_signed_v<I>) {
        const auto max = static_cast<std::uint64_t>(L::max());
        if (magnitude > (negative ? max + 1 : max)) return std::nullopt;
        return negative ? static_cast<I>(std::uint64_t{0} - magnitude) : static_cast<I>(magnitude);
    } else {
        if (negative ? magnitude != 0 : magnitude > L::max()) return std::nullopt;
        return static_cast<I>(magnitude);
    }
}

// The texts of the values where reading and writing change their step:
// the range's ends and one beyond, and each power of ten and the number
// below it up to 20 digits (past 2^32 and 2^64), with both signs.
template <typename I> std::vector<std::string> EdgeTexts() {
    using L = std::numeric_limits<I>;
    std::vector<std::string> texts = {Decimal(L::min()), Decimal(L::max()), "0", "-0", "+0", "1", "-1",
                                      // One past each end, in the 64-bit types too.
                                      "18446744073709551616", "-9223372036854775809", "9223372036854775808"};
    if constexpr (sizeof(I) < 8) {
        texts.push_back(Decimal(std::int64_t{L::min()} - 1));
        texts.push_back(Decimal(std::int64_t{L::max()} + 1));
    }
    std::string power = "1";
    for (int digits = 1; digits <= 20; ++digits, power += '0') {
        std::string below(static_cast<std::size_t>(digits - 1), '9');
        for (const std::string& magnitude : {power, below}) {
            if (magnitude.empty()) continue;
            texts.push_back(magnitude);
            texts.push_back("-" + magnitude);
        }
    }
    // The same with leading zeros: the 32-bit magnitude's unchecked
    // digits must count digits, not value.
    const std::size_t plain = texts.size();
    for (std::size_t k = 0; k < plain; ++k) {
        const std::string text = texts[k];  // a copy: the vector grows
        const std::size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
        for (const std::size_t zeros : {1, 8, 12}) {
            texts.push_back(text.substr(0, sign) + std::string(zeros, '0') + text.substr(sign));
        }
    }
    return texts;
}

// Random texts of the form: an optional sign, leading zeros, 1 to 22
// digits whose first is not a zero.
std::vector<std::string> RandomTexts(std::mt19937_64& random, int count) {
    std::vector<std::string> texts;
    for (int k = 0; k < count; ++k) {
        std::string text;
        switch (random() % 3) {
            case 0: text += '-'; break;
            case 1: if (random() % 4 == 0) text += '+'; break;
            default: break;
        }
        text.append(static_cast<std::size_t>(random() % 5 == 0 ? random() % 12 : 0), '0');
        const auto digits = static_cast<std::size_t>(1 + random() % 22);
        text += static_cast<char>('1' + random() % 9);
        for (std::size_t d = 1; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        texts.push_back(text);
    }
    return texts;
}

template <VarType T> void CheckType(const std::vector<std::string>& texts) {
    using I = StorageOf<T>;
    const std::u16string code = Widened(Decimal(int{T}));
    const std::u16string array_code = Widened(Decimal(int{vt::array | T}));
    const std::u16string variant_code = Widened(Decimal(int{vt::array | vt::variant}));
    std::vector<I> fitting;
    std::u16string list;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::optional<I> expected = Expected<I>(text);
        const std::u16string wide = Widened(text);
        // A whole value, an element among others with blanks around it,
        // and a variant's element.
        const std::u16string forms[] = {code + u"," + wide, array_code + u",1, " + wide + u" ,2",
                                        variant_code + u",\"" + code + u",1\",\"" + code + u"," + wide + u"\""};
        for (const std::u16string& form : forms) {
            SCOPED_TRACE(ToUtf8(form));
            try {
                const Value value = ReadTypedValueText(form);
                ASSERT_TRUE(expected.has_value()) << "read beyond the range";
                const Value* number = &value;
                if (value.type() & vt::array) {
                    const Array& array = std::get<Boxed<Array>>(value.data()).get();
                    number = nullptr;
                    if (array.element == T) {
                        ASSERT_EQ(array.Elements<T>().at(1), *expected);
                    } else {
                        number = &array.Elements<vt::variant>().at(1);
                    }
                }
                if (number) {
                    ASSERT_EQ(number->type(), T);
                    ASSERT_EQ(std::get<I>(number->data()), *expected);
                }
            } catch (const ConversionError& error) {
                ASSERT_FALSE(expected.has_value()) << error.what();
                EXPECT_EQ(error.failure(), Failure::out_of_range) << error.what();
                EXPECT_EQ(ToUtf8(error.text()), text);
            }
        }
        if (!expected) continue;
        EXPECT_EQ(ToUtf8(WriteTypedValueText(Value::Of<T>(*expected))), ToUtf8(code) + "," + Decimal(*expected));
        fitting.push_back(*expected);
        list += (list.empty() ? u"" : u",") + Widened(Decimal(*expected));
    }
    // All of them as one array, written and read back.
    const Value array = ArrayOf<T>(fitting);
    EXPECT_EQ(ToUtf8(WriteTypedValueText(array)), ToUtf8(array_code + u"," + list));
    EXPECT_EQ(ReadTypedValueText(array_code + u"," + list), array);
}

template <VarType T> void CheckEdgesAndRandomTexts(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    CheckType<T>(EdgeTexts<StorageOf<T>>());
    CheckType<T>(RandomTexts(random, 2000));
}

TEST(ConverterWholeNumbers, EveryWidthReadsAndWritesAsTheStandardConversionsDo) {
    struct Row {
        const char* label;
        void (*check)(std::uint64_t seed);
    };
    const Row rows[] = {
        {"VT_I1", CheckEdgesAndRandomTexts<vt::i1>},   {"VT_UI1", CheckEdgesAndRandomTexts<vt::ui1>},
        {"VT_I2", CheckEdgesAndRandomTexts<vt::i2>},   {"VT_UI2", CheckEdgesAndRandomTexts<vt::ui2>},
        {"VT_I4", CheckEdgesAndRandomTexts<vt::i4>},   {"VT_UI4", CheckEdgesAndRandomTexts<vt::ui4>},
        {"VT_INT", CheckEdgesAndRandomTexts<vt::int_>}, {"VT_UINT", CheckEdgesAndRandomTexts<vt::uint>},
        {"VT_I8", CheckEdgesAndRandomTexts<vt::i8>},   {"VT_UI8", CheckEdgesAndRandomTexts<vt::ui8>},
    };
    std::uint64_t seed = 20261219;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.check(seed++);
    }
}

}  // namespace
}  // namespace quenbrook::converter
