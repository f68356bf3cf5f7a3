// The typed value text grammar of the converter, natively on the host:
// every type both ways with its edge values, the array, quoting and shape
// forms, every failure, and random values of every type read back.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "servers/converter/grammar/ole_date.h"
#include "servers/converter/grammar/value_text.h"
#include "tests/support/converter_values.h"

namespace quenbrook::converter {

// GoogleTest looks this overload up by argument-dependent lookup when an assertion fails, and that
// lookup does not see into the unnamed namespace below, so the function has to stay out here.
void PrintTo(const Value& value, std::ostream* out) {
    try {
        *out << ToUtf8(WriteTypedValueText(value));
    } catch (const ConversionError& error) {
        *out << "(type " << value.type() << ": " << error.what() << ")";
    }
}

namespace {

// The type code is given by the caller and fixes the storage type, so a plain literal converts to
// it at the call: Of<vt::cy>(15000) takes the scaled integer and Of<vt::bstr>(u"abc") builds a
// text.
template <VarType T> Value Of(StorageOf<T> value) { return Value::Of<T>(std::move(value)); }


// Elements come as one flat list, and a bound is a count followed by a lower bound: {{1, 1}, {2,
// -2}} is the shape written [1x2@1,-2]. Nothing here compares the product of the counts with the
// number of elements, so a row has to give lists that agree.
template <VarType T>
Value Shaped(std::vector<Bound> dims, std::vector<StorageOf<T>> elements) {
    Array array;
    array.element = T;
    array.dims = std::move(dims);
    array.data = std::move(elements);
    // The array flag is joined to the element's code, as the text shows it: 8192 | 3 gives 8195
    // for an array of VT_I4.
    return Value(vt::array | T, std::move(array));
}

// The number is high * 2^64 + low, divided by ten to the power of scale. So 150 with scale 2 is
// 1.50, and all 96 bits set with scale 0 is 79228162514264337593543950335. The scale is taken
// unchecked, which the test of unwritable values uses to make one of 29.
Decimal MakeDecimal(std::uint64_t low, std::uint32_t high, std::uint8_t scale, bool negative) {
    Decimal value;
    value.low = low;
    value.high = high;
    value.scale = scale;
    value.negative = negative;
    return value;
}

// Gives a date as days since 1899-12-30. The sum is made in whole milliseconds, which for the last
// day stays near 2.6e14 and so is exact in a double, leaving one rounding, at the division. It
// suits days from zero up: before day zero the fraction counts away from zero, so that -1.25 is
// 06:00 on the day before, not 18:00 two days before.
double Moment(std::int64_t day, std::int64_t ms) {
    return static_cast<double>(day * 86400000 + ms) / 86400000.0;
}

// A row holds in both directions, so its text must be exactly what the writer gives. Texts that
// are merely accepted belong in Reading instead.
struct RoundTrip {
    const char* label;
    Value value;
    std::u16string text;
};

using L8 = std::numeric_limits<std::int8_t>;
using L16 = std::numeric_limits<std::int16_t>;
using L32 = std::numeric_limits<std::int32_t>;
using L64 = std::numeric_limits<std::int64_t>;
using F32 = std::numeric_limits<float>;
using F64 = std::numeric_limits<double>;

// Each row: the value, the text it writes, and the value that text reads.
std::vector<RoundTrip> RoundTrips() {
    // Some texts follow from the storage. Currency counts ten-thousandths, so -5 is -0.0005. A
    // text holding a NUL is built with its length, since a plain literal would end at the NUL. In
    // an array of variants each element is a whole typed text, quoted, with its quotes doubled:
    // the text of one quote is 8,", which becomes "8,""" in the inner array, and seven quotes
    // follow the inner 8, once the outer array has doubled them again. The nan rows need a Value
    // comparison that, unlike that of double, finds nan equal to nan.
    return {
        {"empty", Value(), u"0,"},
        {"null", Null(), u"1,"},
        {"true", Bool(true), u"11,True"},
        {"false", Bool(false), u"11,False"},
        {"ui1_lowest", Of<vt::ui1>(0), u"17,0"},
        {"ui1_highest", Of<vt::ui1>(255), u"17,255"},
        {"i2_lowest", Of<vt::i2>(L16::min()), u"2,-32768"},
        {"i2_highest", Of<vt::i2>(L16::max()), u"2,32767"},
        {"i4_lowest", Of<vt::i4>(L32::min()), u"3,-2147483648"},
        {"i4_highest", Of<vt::i4>(L32::max()), u"3,2147483647"},
        {"r4_tenth", Of<vt::r4>(0.1f), u"4,0.1"},
        {"r4_negative_zero", Of<vt::r4>(-0.0f), u"4,-0"},
        {"r4_largest", Of<vt::r4>(F32::max()), u"4,3.4028235e+38"},
        {"r4_smallest_subnormal", Of<vt::r4>(F32::denorm_min()), u"4,1e-45"},
        {"r4_infinity", Of<vt::r4>(F32::infinity()), u"4,inf"},
        {"r8_sum_of_tenths", Of<vt::r8>(0.1 + 0.2), u"5,0.30000000000000004"},
        {"r8_largest", Of<vt::r8>(F64::max()), u"5,1.7976931348623157e+308"},
        {"r8_lowest", Of<vt::r8>(F64::lowest()), u"5,-1.7976931348623157e+308"},
        {"r8_smallest_normal", Of<vt::r8>(F64::min()), u"5,2.2250738585072014e-308"},
        {"r8_smallest_subnormal", Of<vt::r8>(F64::denorm_min()), u"5,5e-324"},
        {"r8_negative_zero", Of<vt::r8>(-0.0), u"5,-0"},
        {"r8_negative_infinity", Of<vt::r8>(-F64::infinity()), u"5,-inf"},
        {"r8_nan", Of<vt::r8>(F64::quiet_NaN()), u"5,nan"},
        {"r8_negative_nan", Of<vt::r8>(-F64::quiet_NaN()), u"5,-nan"},
        {"bstr", Of<vt::bstr>(u"abc"), u"8,abc"},
        {"bstr_empty", Of<vt::bstr>(u""), u"8,"},
        {"bstr_commas_and_blanks", Of<vt::bstr>(u"  a, b ,c  "), u"8,  a, b ,c  "},
        {"bstr_quotes", Of<vt::bstr>(u"say \"hi\", \"\""), u"8,say \"hi\", \"\""},
        {"bstr_typed_text_inside", Of<vt::bstr>(u"3,5"), u"8,3,5"},
        {"bstr_beyond_the_basic_plane", Of<vt::bstr>(u"\u00e9\u0301\U0001F600"), u"8,\u00e9\u0301\U0001F600"},
        {"bstr_embedded_nul", Of<vt::bstr>(std::u16string(u"a\0b", 3)), std::u16string(u"8,a\0b", 5)},
        {"date_day_zero", Of<vt::date>(0.0), u"7,1899-12-30T00:00:00.000"},
        {"date_first", Of<vt::date>(kFirstDate), u"7,0100-01-01T00:00:00.000"},
        {"date_last", Of<vt::date>(Moment(2958465, 86399999)), u"7,9999-12-31T23:59:59.999"},
        {"date_before_day_zero", Of<vt::date>(-1.25), u"7,1899-12-29T06:00:00.000"},
        {"cy_zero", Of<vt::cy>(0), u"6,0"},
        {"cy_one_and_a_half", Of<vt::cy>(15000), u"6,1.5"},
        {"cy_smallest_step", Of<vt::cy>(-1), u"6,-0.0001"},
        {"cy_lowest", Of<vt::cy>(L64::min()), u"6,-922337203685477.5808"},
        {"cy_highest", Of<vt::cy>(L64::max()), u"6,922337203685477.5807"},
        {"i1_lowest", Of<vt::i1>(L8::min()), u"16,-128"},
        {"ui2_highest", Of<vt::ui2>(65535), u"18,65535"},
        {"ui4_highest", Of<vt::ui4>(4294967295u), u"19,4294967295"},
        {"i8_lowest", Of<vt::i8>(L64::min()), u"20,-9223372036854775808"},
        {"i8_highest", Of<vt::i8>(L64::max()), u"20,9223372036854775807"},
        {"ui8_highest", Of<vt::ui8>(std::numeric_limits<std::uint64_t>::max()), u"21,18446744073709551615"},
        {"int", Of<vt::int_>(-5), u"22,-5"},
        {"uint", Of<vt::uint>(7), u"23,7"},
        {"error", Of<vt::error>(static_cast<std::int32_t>(0x80020004u)), u"10,0x80020004"},
        {"decimal_keeps_its_scale", Of<vt::decimal>(MakeDecimal(150, 0, 2, false)), u"14,1.50"},
        {"decimal_highest", Of<vt::decimal>(MakeDecimal(~0ull, ~0u, 0, false)), u"14,79228162514264337593543950335"},
        {"decimal_smallest_step", Of<vt::decimal>(MakeDecimal(1, 0, 28, true)), u"14,-0.0000000000000000000000000001"},
        {"decimal_negative_zero", Of<vt::decimal>(MakeDecimal(0, 0, 2, true)), u"14,-0.00"},
        {"array_i2", ArrayOf<vt::i2>({1, 2}), u"8194,1,2"},
        {"array_empty", ArrayOf<vt::i4>({}), u"8195,"},
        {"array_bool", ArrayOf<vt::boolean>({kVariantTrue, kVariantFalse}), u"8203,True,False"},
        {"array_ui1", ArrayOf<vt::ui1>({0, 255}), u"8209,0,255"},
        {"array_r4", ArrayOf<vt::r4>({0.5f, -0.0f, F32::infinity()}), u"8196,0.5,-0,inf"},
        {"array_r8", ArrayOf<vt::r8>({0.1, 1e300}), u"8197,0.1,1e+300"},
        {"array_date", ArrayOf<vt::date>({0.0, 0.5}), u"8199,1899-12-30T00:00:00.000,1899-12-30T12:00:00.000"},
        {"array_cy", ArrayOf<vt::cy>({10000, -5}), u"8198,1,-0.0005"},
        {"array_bstr_quoted_where_needed",
         ArrayOf<vt::bstr>({u"a", u"", u" b", u"c ", u"c,d", u"e\"f", u"[g", u"h]"}),
         u"8200,a,\"\",\" b\",\"c \",\"c,d\",\"e\"\"f\",\"[g\",h]"},
        {"array_bstr_one_empty_text", ArrayOf<vt::bstr>({u""}), u"8200,\"\""},
        {"array_variant",
         ArrayOf<vt::variant>({Of<vt::i4>(5), Of<vt::bstr>(u"x,\"y\""), Value(), ArrayOf<vt::i2>({1, 2})}),
         u"8204,\"3,5\",\"8,x,\"\"y\"\"\",\"0,\",\"8194,1,2\""},
        {"array_variant_nested",
         ArrayOf<vt::variant>({ArrayOf<vt::variant>({Of<vt::bstr>(u"\"")})}),
         u"8204,\"8204,\"\"8,\"\"\"\"\"\"\""},
        {"array_two_by_three", Shaped<vt::i4>({{2, 0}, {3, 0}}, {1, 2, 3, 4, 5, 6}), u"8195,[2x3]1,2,3,4,5,6"},
        {"array_counted_from_one", Shaped<vt::bstr>({{2, 1}}, {u"a", u"b"}), u"8200,[2@1]a,b"},
        {"array_bounds_of_each_dimension", Shaped<vt::r8>({{1, 1}, {2, -2}}, {0.5, 1.5}), u"8197,[1x2@1,-2]0.5,1.5"},
        {"array_empty_two_dimensional", Shaped<vt::i2>({{0, 0}, {5, 0}}, {}), u"8194,[0x5]"},
        {"array_empty_counted_from_seven", Shaped<vt::i2>({{0, 7}}, {}), u"8194,[0@7]"},
    };
}

// Writing and reading are each held against the table and not against each other, so a mistake
// made alike in both directions still shows.
TEST(ConverterGrammar, EveryTypeWritesItsTextAndReadsItBack) {
    for (const RoundTrip& row : RoundTrips()) {
        // The expectations below do not stop the loop, so the label is what tells a reader which
        // row failed.
        SCOPED_TRACE(row.label);
        EXPECT_EQ(WriteTypedValueText(row.value), row.text);
        EXPECT_EQ(ReadTypedValueText(row.text), row.value);
    }
}

// A row holds in one direction: the text is accepted, but the writer would give the same value
// another text. The test of reading in place uses the type too.
struct Reading {
    const char* label;
    std::u16string text;
    Value value;
};

TEST(ConverterGrammar, ReadsTheOtherAcceptedForms) {
    // Blanks are dropped around codes, numbers and unquoted elements, but kept inside a quoted
    // text. A comma at the end of a list of texts opens one more, empty element, so a,,b, has
    // four. Currency may carry more than four decimals when the rest are zeros: 1.50000 is 15000,
    // while 1.23456 is refused in another test. Day 45413 is 2024-05-01, and noon adds 0.5.
    const Reading rows[] = {
        {"empty_text", u"", Value()},
        {"blanks_around_a_number", u"3, 42 ", Of<vt::i4>(42)},
        {"plus_sign", u"2,+7", Of<vt::i2>(7)},
        {"leading_zeros_in_the_code", u"003,5", Of<vt::i4>(5)},
        {"blanks_around_the_code", u" 3 ,5", Of<vt::i4>(5)},
        {"unsigned_negative_zero", u"17,-0", Of<vt::ui1>(0)},
        {"true_in_any_case", u"11,tRUE", Bool(true)},
        {"true_as_one", u"11,1", Bool(true)},
        {"true_as_minus_one", u"11,-1", Bool(true)},
        {"false_in_capitals", u"11,FALSE", Bool(false)},
        {"false_as_zero", u"11, 0", Bool(false)},
        {"exponent", u"5,1E3", Of<vt::r8>(1000.0)},
        {"infinity_word", u"5,-Infinity", Of<vt::r8>(-F64::infinity())},
        {"date_alone", u"7,2024-05-01", Of<vt::date>(45413.0)},
        {"date_with_a_blank", u"7,2024-05-01 12:00", Of<vt::date>(45413.5)},
        {"currency_trailing_zeros", u"6,1.50000", Of<vt::cy>(15000)},
        {"currency_leading_point", u"6,.5", Of<vt::cy>(5000)},
        {"error_lower_case_hex", u"10,0x8000ffff", Of<vt::error>(static_cast<std::int32_t>(0x8000FFFFu))},
        {"error_decimal", u"10,-2147467259", Of<vt::error>(-2147467259)},
        {"null_with_blanks", u"1,  ", Null()},
        {"array_blanks_around_elements", u"8194, 1 , 2", ArrayOf<vt::i2>({1, 2})},
        {"array_quoted_numbers", u"8194,\"1\", \" 2 \"", ArrayOf<vt::i2>({1, 2})},
        {"array_blank_list_is_empty", u"8195,   ", ArrayOf<vt::i4>({})},
        {"array_unquoted_texts_trimmed", u"8200, a , b\t", ArrayOf<vt::bstr>({u"a", u"b"})},
        {"array_quoted_text_keeps_blanks", u"8200, \" a \" ,b", ArrayOf<vt::bstr>({u" a ", u"b"})},
        {"array_empty_elements_of_text", u"8200,a,,b,", ArrayOf<vt::bstr>({u"a", u"", u"b", u""})},
        {"array_shape_of_one_dimension_from_zero", u"8195,[3]1,2,3", ArrayOf<vt::i4>({1, 2, 3})},
        {"array_blank_before_the_shape", u"8195, [2@1]1,2", Shaped<vt::i4>({{2, 1}}, {1, 2})},
        {"array_variant_empty_element", u"8204,,\"3,1\"", ArrayOf<vt::variant>({Value(), Of<vt::i4>(1)})},
    };
    for (const Reading& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ReadTypedValueText(row.text), row.value);
    }
}

// Reading in place refers to the input for the texts written there as
// they are and copies the others, which are unquoted from doubled quotes
// into a buffer that the next element reuses; reading otherwise copies
// every text, so that the value outlives its input (AddressSanitizer
// reports a text that refers to freed memory). The unquoted texts are
// longer than a string keeps without allocating.
TEST(ConverterGrammar, TextsReadInPlaceReferOnlyToTheInputAndOtherwiseAreCopied) {
    // The rows mix elements that can be referred to where they stand, such as a and f, with
    // elements that must be unquoted first. In the nested row q is unquoted twice: the outer array
    // turns ""q""""rrrrrrrrr"" into "q""rrrrrrrrr", and the inner one turns that into q"rrrrrrrrr.
    // The quotes around t remain, because a text that stands alone after its code is taken as it
    // is.
    const Reading rows[] = {
        {"texts", u"8200,a,\"b\"\"ccccccccc\",\" d \",\"e\"\"\",f",
         ArrayOf<vt::bstr>({u"a", u"b\"ccccccccc", u" d ", u"e\"", u"f"})},
        {"variants_of_text", u"8204,\"8,x\",\"8,y\"\"zzzzzzzzz\",\"8,\"\"\",\"8,w\"",
         ArrayOf<vt::variant>(
             {Of<vt::bstr>(u"x"), Of<vt::bstr>(u"y\"zzzzzzzzz"), Of<vt::bstr>(u"\""), Of<vt::bstr>(u"w")})},
        {"texts_nested_in_quoted_arrays",
         u"8204,\"8200,p,\"\"q\"\"\"\"rrrrrrrrr\"\"\",\"8200,s\",\"8,\"\"t\"\"\"",
         ArrayOf<vt::variant>(
             {ArrayOf<vt::bstr>({u"p", u"q\"rrrrrrrrr"}), ArrayOf<vt::bstr>({u"s"}), Of<vt::bstr>(u"\"t\"")})},
        {"scalar", u"8, a,b ", Of<vt::bstr>(u" a,b ")},
    };
    for (const Reading& row : rows) {
        SCOPED_TRACE(row.label);
        // The value read in place may refer to this string, so the string has to live until the
        // comparison is done.
        const std::u16string input(row.text);
        EXPECT_EQ(ReadTypedValueTextInPlace(input), row.value);
        Value copied;
        {
            // The inner block ends this string's life before the copied value is compared, which
            // is what makes a reference left behind show up.
            std::u16string gone(row.text);
            copied = ReadTypedValueText(gone);
            // Overwriting at the same size needs no new storage, so the very units just read are
            // replaced. A value still referring to them would then hold question marks or freed
            // memory.
            gone.assign(gone.size(), u'?');
        }
        EXPECT_EQ(copied, row.value);
    }
}

// Arrays of numbers are written into room made once for the longest text
// of every element. Arrays of each type's longest texts, short and long
// (past the room's slack), must come out whole: each element as its
// scalar writes it. An element longer than its room would run past the
// text's storage, which the sanitizers catch.
template <VarType T> void ExpectArrayOfLongestTexts(const char* label, std::vector<StorageOf<T>> longest) {
    SCOPED_TRACE(label);
    // One element has no comma, two have one, and 257 make an array long enough that an error of
    // one unit for each element adds up past any small reserve.
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{257}}) {
        SCOPED_TRACE(count);
        std::vector<StorageOf<T>> elements;
        std::u16string expected = WriteTypedValueText(ArrayOf<T>({}));  // its code and comma
        for (std::size_t i = 0; i < count; ++i) {
            // The candidates are repeated in turn to fill the array: with two of them and 257
            // elements the first stands 129 times and the second 128 times.
            const StorageOf<T> element = longest[i % longest.size()];
            elements.push_back(element);
            const std::u16string scalar = WriteTypedValueText(Of<T>(element));
            if (i != 0) expected += u',';
            // The element is what follows the first comma of its scalar text, so 3,-2147483648
            // gives -2147483648. This holds for the types passed here because their texts need no
            // quotes in an array; a list of texts could not be checked this way.
            expected += scalar.substr(scalar.find(u',') + 1);
        }
        const Value array = ArrayOf<T>(elements);
        EXPECT_EQ(WriteTypedValueText(array), expected);
        // Reading the expected text, and not the written one, keeps this check independent of the
        // write just tested.
        EXPECT_EQ(ReadTypedValueText(expected), array);
    }
}

// For a signed integer the lowest value is the longest, because of its minus sign, and for an
// unsigned one the highest. A type added to the writer's arrays of numbers needs its longest text
// here, or a room too small for it would go unnoticed.
TEST(ConverterGrammar, ArraysOfEachTypesLongestTextsAreWrittenWhole) {
    using I64 = std::numeric_limits<std::int64_t>;
    ExpectArrayOfLongestTexts<vt::i1>("VT_I1", {-128, 127});
    ExpectArrayOfLongestTexts<vt::ui1>("VT_UI1", {255});
    ExpectArrayOfLongestTexts<vt::i2>("VT_I2", {-32768});
    ExpectArrayOfLongestTexts<vt::ui2>("VT_UI2", {65535});
    ExpectArrayOfLongestTexts<vt::i4>("VT_I4", {std::numeric_limits<std::int32_t>::min()});
    ExpectArrayOfLongestTexts<vt::ui4>("VT_UI4", {std::numeric_limits<std::uint32_t>::max()});
    ExpectArrayOfLongestTexts<vt::int_>("VT_INT", {std::numeric_limits<std::int32_t>::min()});
    ExpectArrayOfLongestTexts<vt::uint>("VT_UINT", {std::numeric_limits<std::uint32_t>::max()});
    ExpectArrayOfLongestTexts<vt::i8>("VT_I8", {I64::min(), I64::max()});
    ExpectArrayOfLongestTexts<vt::ui8>("VT_UI8", {std::numeric_limits<std::uint64_t>::max()});
    // A floating type gets several candidates, since a number can be longest either with an
    // exponent or written out, and which form is used depends on its size. The first two have a
    // sign, 17 digits and an exponent of three digits, 24 units in all: -2.2250738585072014e-308.
    ExpectArrayOfLongestTexts<vt::r8>("VT_R8", {-2.2250738585072014e-308, -1.7976931348623157e+308,
                                                -8.435687216474221e18, -9.999999999999999e22,
                                                -std::numeric_limits<double>::infinity()});
    // The same for float, with nine-digit candidates on both ends of the range and others of
    // middling size, where the choice between an exponent and plain digits changes.
    ExpectArrayOfLongestTexts<vt::r4>("VT_R4", {-1.17549435e-38f, -3.40282347e+38f, -1.00000005e-38f,
                                                -9.9999994e14f, -123456790000000.0f});
    // The lowest currency value writes -922337203685477.5808, which is 21 units: the sign, 15
    // digits, the point and four decimals.
    ExpectArrayOfLongestTexts<vt::cy>("VT_CY", {I64::min(), I64::min() + 1});
    // Both values are given because their texts differ in length: False is one unit longer than
    // True.
    ExpectArrayOfLongestTexts<vt::boolean>("VT_BOOL", {kVariantFalse, kVariantTrue});
    ExpectArrayOfLongestTexts<vt::error>("VT_ERROR", {static_cast<std::int32_t>(0x80004005u)});
}

// Trailing zeros of a decimal's fraction are kept as its scale as far as
// the scale (28) and the 96-bit mantissa hold them, and dropped beyond.
TEST(ConverterGrammar, DecimalTrailingZerosGiveWayToTheScaleAndTheMantissa) {
    // The scale is listed apart from the text, so that a reader that kept the right number at the
    // wrong scale is told from a writer that printed it wrongly.
    struct Row {
        const char* label;
        const char16_t* text;
        int scale;
        const char16_t* written;
    };
    // The limits work together. 10 with 28 zeros would need the mantissa 10^29, more than 2^96 - 1
    // (about 7.9e28), so one zero goes and the scale is 27. The highest mantissa cannot be
    // multiplied by ten even once, so its zeros all go and the scale is 0. In the last row the
    // 29th decimal is a zero, and without it the digits are exactly the highest mantissa.
    const Row rows[] = {
        {"beyond_28_decimals", u"14,1.00000000000000000000000000000000", 28, u"14,1.0000000000000000000000000000"},
        {"ten_with_28_zeros", u"14,10.0000000000000000000000000000", 27, u"14,10.000000000000000000000000000"},
        {"highest_with_zeros", u"14,79228162514264337593543950335.000", 0, u"14,79228162514264337593543950335"},
        {"highest_at_scale_28", u"14,-7.92281625142643375935439503350", 28, u"14,-7.9228162514264337593543950335"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Value value = ReadTypedValueText(row.text);
        EXPECT_EQ(value.as<Decimal>().scale, row.scale);
        EXPECT_EQ(WriteTypedValueText(value), std::u16string(row.written));
    }
}

// The elements are positions counted from one, outermost array first: {1, 2} is the second element
// of the array that is the first element. The offending text is the piece that failed, after
// unquoting and possibly shortened. The type is that of the value being read there, or of the
// array when its quoting or shape is at fault.
struct Refusal {
    const char* label;
    std::u16string text;
    Failure failure;
    VarType type;
    std::vector<std::size_t> elements;
    std::u16string offending;
};

// Nested(1) is 8204,"3,1" and Nested(2) is 8204,"8204,""3,1""". The quotes number 2, 6, 14 and so
// on, a little more than doubling with each level, so the text grows exponentially and the depth
// asked for must stay small.
std::u16string Nested(int levels) {
    // A VT_ARRAY | VT_VARIANT holding one such array, `levels` deep.
    std::u16string text = u"3,1";
    for (int k = 0; k < levels; ++k) {
        std::u16string quoted = u"\"";
        for (char16_t c : text) {
            // A quote inside a quoted element is written twice, so each pass doubles the quotes
            // that earlier passes made.
            if (c == u'"') quoted.push_back(u'"');
            quoted.push_back(c);
        }
        text = u"8204," + quoted + u"\"";
    }
    return text;
}

// Type and place follow how far the reading came. Without a usable code the type is vt::empty;
// with one it is the code as read, even 99, which names no type. An element that fails to convert
// is reported with the element's type, but a bad quote or shape with the array's.
std::vector<Refusal> Refusals() {
    constexpr VarType ai4 = vt::array | vt::i4, abstr = vt::array | vt::bstr,
                      avar = vt::array | vt::variant;
    // Builds [1x1x...x1] with one dimension more than kMaxDimensions. The counts multiply to one
    // and the row gives one element, so the number of dimensions is the one thing wrong with it.
    std::u16string many_dimensions = u"[1";
    for (std::size_t k = 0; k < kMaxDimensions; ++k) many_dimensions += u"x1";
    many_dimensions += u"]";
    // A scalar's value is all that follows the first comma, so 5,1,5 fails on 1,5. The shape
    // [2@2147483647] fails because its last index would be 2147483648, beyond 32 signed bits. In
    // the row nested too deep, the array at depth d reads a text of kMaxVariantNesting + 4 - d
    // levels, so the first one past the limit is Nested(3), reached through kMaxVariantNesting + 1
    // first elements. The last row cuts 101 units to 77 and three points.
    return {
        {"no_comma", u"abc", Failure::no_comma, vt::empty, {}, u"abc"},
        {"code_missing", u",5", Failure::bad_code, vt::empty, {}, u""},
        {"code_not_a_number", u"x,5", Failure::bad_code, vt::empty, {}, u"x"},
        {"code_beyond_16_bits", u"70000,5", Failure::bad_code, vt::empty, {}, u"70000"},
        {"code_negative", u"-3,5", Failure::bad_code, vt::empty, {}, u"-3"},
        {"object", u"9,x", Failure::not_from_text, vt::dispatch, {}, u"x"},
        {"unknown_object", u"13,", Failure::not_from_text, vt::unknown, {}, u""},
        {"variant_alone", u"12,5", Failure::not_from_text, vt::variant, {}, u"5"},
        {"reference", u"16387,5", Failure::not_from_text, vt::byref | vt::i4, {}, u"5"},
        {"array_alone", u"8192,", Failure::not_from_text, vt::array, {}, u""},
        {"array_of_null", u"8193,", Failure::not_from_text, vt::array | vt::null, {}, u""},
        {"array_of_objects", u"8201,", Failure::not_from_text, vt::array | vt::dispatch, {}, u""},
        {"code_without_a_type", u"99,1", Failure::not_from_text, 99, {}, u"1"},
        {"record", u"36,x", Failure::not_from_text, vt::record, {}, u"x"},
        {"integer_with_letters", u"3,12x", Failure::not_a_number, vt::i4, {}, u"12x"},
        {"integer_empty", u"3,", Failure::not_a_number, vt::i4, {}, u""},
        {"integer_with_a_point", u"3,1.0", Failure::not_a_number, vt::i4, {}, u"1.0"},
        {"integer_with_an_exponent", u"3,1e3", Failure::not_a_number, vt::i4, {}, u"1e3"},
        {"i4_beyond", u"3,2147483648", Failure::out_of_range, vt::i4, {}, u"2147483648"},
        {"i2_below", u"2,-32769", Failure::out_of_range, vt::i2, {}, u"-32769"},
        {"ui1_beyond", u"17,256", Failure::out_of_range, vt::ui1, {}, u"256"},
        {"ui1_negative", u"17,-1", Failure::out_of_range, vt::ui1, {}, u"-1"},
        {"ui4_negative", u"19,-1", Failure::out_of_range, vt::ui4, {}, u"-1"},
        {"i8_beyond", u"20,9223372036854775808", Failure::out_of_range, vt::i8, {}, u"9223372036854775808"},
        {"ui8_beyond_64_bits", u"21,18446744073709551616", Failure::out_of_range, vt::ui8, {}, u"18446744073709551616"},
        {"bool_word", u"11,maybe", Failure::not_a_number, vt::boolean, {}, u"maybe"},
        {"bool_two", u"11,2", Failure::not_a_number, vt::boolean, {}, u"2"},
        {"r4_beyond", u"4,1e39", Failure::out_of_range, vt::r4, {}, u"1e39"},
        {"r8_beyond", u"5,1e400", Failure::out_of_range, vt::r8, {}, u"1e400"},
        {"r8_two_points", u"5,1..2", Failure::not_a_number, vt::r8, {}, u"1..2"},
        {"r8_decimal_comma", u"5,1,5", Failure::not_a_number, vt::r8, {}, u"1,5"},
        {"date_no_such_day", u"7,2023-02-29", Failure::no_such_date, vt::date, {}, u"2023-02-29"},
        {"date_before_the_first", u"7,0099-12-31", Failure::out_of_range, vt::date, {}, u"0099-12-31"},
        {"date_word", u"7,yesterday", Failure::not_a_number, vt::date, {}, u"yesterday"},
        {"cy_five_decimals", u"6,1.23456", Failure::too_precise, vt::cy, {}, u"1.23456"},
        {"cy_beyond", u"6,922337203685477.5808", Failure::out_of_range, vt::cy, {}, u"922337203685477.5808"},
        {"cy_below", u"6,-922337203685477.5809", Failure::out_of_range, vt::cy, {}, u"-922337203685477.5809"},
        {"cy_exponent", u"6,1e3", Failure::not_a_number, vt::cy, {}, u"1e3"},
        {"decimal_29_decimals", u"14,1.00000000000000000000000000001", Failure::too_precise, vt::decimal, {},
         u"1.00000000000000000000000000001"},
        {"decimal_beyond_96_bits", u"14,79228162514264337593543950336", Failure::out_of_range, vt::decimal, {},
         u"79228162514264337593543950336"},
        {"decimal_beyond_96_bits_with_zeros", u"14,79228162514264337593543950336.00", Failure::out_of_range,
         vt::decimal, {}, u"79228162514264337593543950336.00"},
        {"decimal_beyond_96_bits_by_a_decimal", u"14,7922816251426433759354395033.51", Failure::out_of_range,
         vt::decimal, {}, u"7922816251426433759354395033.51"},
        {"error_nine_hex_digits", u"10,0x123456789", Failure::not_a_number, vt::error, {}, u"0x123456789"},
        {"error_word", u"10,xyz", Failure::not_a_number, vt::error, {}, u"xyz"},
        {"empty_with_a_value", u"0,5", Failure::not_empty, vt::empty, {}, u"5"},
        {"null_with_a_value", u"1,x", Failure::not_empty, vt::null, {}, u"x"},
        {"element_not_a_number", u"8194,1,x,3", Failure::not_a_number, vt::i2, {2}, u"x"},
        {"element_beyond", u"8194,1,70000", Failure::out_of_range, vt::i2, {2}, u"70000"},
        {"element_after_the_last_comma", u"8194,1,2,", Failure::not_a_number, vt::i2, {3}, u""},
        {"element_date", u"8199,2024-01-01,2024-02-30", Failure::no_such_date, vt::date, {2}, u"2024-02-30"},
        {"quote_not_closed", u"8200,a,\"bc", Failure::bad_quote, abstr, {2}, u"\"bc"},
        {"text_after_the_closing_quote", u"8200,\"a\"b,c", Failure::bad_quote, abstr, {1}, u"\"a\"b"},
        {"quote_inside_an_unquoted_element", u"8200,a\"b", Failure::bad_quote, abstr, {1}, u"a\"b"},
        {"quoted_number_bad", u"8195,\"x\"", Failure::not_a_number, vt::i4, {1}, u"x"},
        {"shape_not_filled", u"8195,[2x3]1,2", Failure::bad_shape, ai4, {}, u"[2x3]"},
        {"shape_overfilled", u"8195,[1]1,2", Failure::bad_shape, ai4, {}, u"[1]"},
        {"shape_not_closed", u"8195,[2x", Failure::bad_shape, ai4, {}, u"[2x"},
        {"shape_empty", u"8195,[]", Failure::bad_shape, ai4, {}, u"[]"},
        {"shape_negative_count", u"8195,[-1]", Failure::bad_shape, ai4, {}, u"[-1]"},
        {"shape_more_bounds", u"8195,[2@1,2]1,2", Failure::bad_shape, ai4, {}, u"[2@1,2]"},
        {"shape_fewer_bounds", u"8195,[2x2@1]1,2,3,4", Failure::bad_shape, ai4, {}, u"[2x2@1]"},
        {"shape_upper_bound_beyond", u"8195,[2@2147483647]1,2", Failure::bad_shape, ai4, {}, u"[2@2147483647]"},
        {"shape_count_beyond_32_bits", u"8195,[4294967296]", Failure::bad_shape, ai4, {}, u"[4294967296]"},
        {"shape_with_blanks", u"8195,[2 x 1]1,2", Failure::bad_shape, ai4, {}, u"[2 x 1]"},
        {"shape_too_many_dimensions", u"8195," + many_dimensions + u"1", Failure::bad_shape, ai4, {},
         ConversionError::Shorten(many_dimensions)},
        {"variant_element_bad", u"8204,\"3,1\",\"3,x\"", Failure::not_a_number, vt::i4, {2}, u"x"},
        {"variant_element_without_a_code", u"8204,5", Failure::no_comma, vt::empty, {1}, u"5"},
        {"variant_element_array_bad", u"8204,\"8194,1,x\"", Failure::not_a_number, vt::i2, {1, 2}, u"x"},
        // Each array reads its element one level deeper; the text at the
        // first level past the limit is the offending one.
        {"variant_nested_too_deep", Nested(kMaxVariantNesting + 4), Failure::too_deep, avar,
         std::vector<std::size_t>(kMaxVariantNesting + 1, 1), ConversionError::Shorten(Nested(3))},
        {"long_offending_text_shortened", u"3," + std::u16string(100, u'9') + u"x", Failure::not_a_number, vt::i4,
         {}, std::u16string(77, u'9') + u"..."},
    };
}

// Checks what the error carries and also what its message says, since a user sees the message and
// code sees the fields.
TEST(ConverterGrammar, EveryFailureNamesTypePlaceAndText) {
    for (const Refusal& row : Refusals()) {
        SCOPED_TRACE(row.label);
        try {
            // Reading without an exception is itself the failure. It is recorded without leaving
            // the loop, so the remaining rows are still tried.
            const Value value = ReadTypedValueText(row.text);
            ADD_FAILURE() << "converted to " << testing::PrintToString(value);
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.failure(), row.failure);
            EXPECT_EQ(error.type(), row.type);
            EXPECT_EQ(error.elements(), row.elements);
            // Both sides are turned into UTF-8 so that a mismatch is printed as readable text.
            EXPECT_EQ(ToUtf8(error.text()), ToUtf8(row.offending));
            const std::u16string& description = error.description();
            // The message must show the offending text between quotes, which makes even an empty
            // one visible, as "".
            EXPECT_NE(description.find(u"\"" + row.offending + u"\""), std::u16string::npos)
                << error.what();
            // With vt::empty the type usually means that no code could be read, so there is no
            // name to expect. The exception is not_empty, where a code 0 really was read and its
            // type must be named.
            if (row.type != vt::empty || row.failure == Failure::not_empty) {
                EXPECT_NE(description.find(TypeName(row.type)), std::u16string::npos) << error.what();
            }
            for (std::size_t position : row.elements) {
                // The blanks on both sides keep position 1 from being found inside a number such
                // as 12.
                const std::string number = " " + std::to_string(position) + " ";
                EXPECT_NE(std::string(error.what()).find(number), std::string::npos) << error.what();
            }
        }
    }
}

// Such a value has no text that reads back to it. Where writing is expected to fail as well, the
// text of the row is left empty and is not looked at.
struct Unlisted {
    const char* label;
    Value value;
    std::u16string text;
};

// Values a variable may hold that no text makes: references write their
// own code and the value referred to.
TEST(ConverterGrammar, ReferencesWriteTheirOwnCodeAndTheValue) {
    // The reference flag is 16384, so VT_I4 becomes 16387, and an array of VT_I2 becomes 16384 +
    // 8192 + 2 = 24578. A reference to a variant writes 16396 and then the whole typed text of the
    // value inside, its own code included: 16396,2,-3.
    const Unlisted rows[] = {
        {"i4", Value(vt::byref | vt::i4, std::int32_t{5}), u"16387,5"},
        {"bstr", Value(vt::byref | vt::bstr, std::u16string(u"a,b")), u"16392,a,b"},
        {"date", Value(vt::byref | vt::date, 0.5), u"16391,1899-12-30T12:00:00.000"},
        {"variant", Value(vt::byref | vt::variant, Referenced(Of<vt::i2>(-3))), u"16396,2,-3"},
        {"array", Value(vt::byref | vt::array | vt::i2, ArrayOf<vt::i2>({1, 2}).as<Array>()),
         u"24578,1,2"},
    };
    for (const Unlisted& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(WriteTypedValueText(row.value), row.text);
        // The text just written is refused on reading, so writing a reference is a way out with no
        // way back.
        EXPECT_THROW(ReadTypedValueText(row.text), ConversionError);
    }
}

TEST(ConverterGrammar, NestingUpToTheLimitReadsBackAndBeyondFailsToWrite) {
    // Starts with a plain number and wraps it in arrays of one variant, one more on each turn,
    // until exactly kMaxVariantNesting arrays surround it.
    Value value = Of<vt::i4>(1);
    for (int k = 0; k < kMaxVariantNesting; ++k) value = ArrayOf<vt::variant>({value});
    EXPECT_EQ(ReadTypedValueText(WriteTypedValueText(value)), value);
    // One more array passes the limit. The writer has to refuse it, because the reader would fail
    // on that text with too_deep; the writer's own failure is not_writable.
    value = ArrayOf<vt::variant>({value});
    try {
        WriteTypedValueText(value);
        ADD_FAILURE() << "wrote a text";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.failure(), Failure::not_writable);
    }
}

TEST(ConverterGrammar, ValuesWithoutTextFailToWrite) {
    // It has neither dimensions nor elements, so the missing dimensions are the one thing that can
    // be refused.
    Array no_dimensions;
    no_dimensions.element = vt::i4;
    no_dimensions.data = std::vector<std::int32_t>{};
    // Its bound promises three elements and its data holds two. A writer that trusted the bound
    // would read past the end of the data.
    Array short_of_its_shape;
    short_of_its_shape.element = vt::i4;
    short_of_its_shape.dims = {{3, 0}};
    short_of_its_shape.data = std::vector<std::int32_t>{1, 2};
    // The rows break different agreements: a date or scale outside its range, a code with no text
    // form, a shape that does not fit its data, an array whose code says VT_I2 while its element
    // type says VT_I4, and a VT_I4 whose storage is a 16-bit integer. The array reused for the
    // code mismatch is also short of its shape, so that row is wrong in two ways.
    const Unlisted rows[] = {
        {"date_beyond_the_range", Of<vt::date>(1e10), u""},
        {"date_nan", Of<vt::date>(F64::quiet_NaN()), u""},
        {"decimal_scale_29", Of<vt::decimal>(MakeDecimal(1, 0, 29, false)), u""},
        {"object", Value(vt::dispatch, std::monostate{}), u""},
        {"unknown_object", Value(vt::unknown, std::monostate{}), u""},
        {"code_without_a_type", Value(99, std::monostate{}), u""},
        {"array_without_dimensions", Value(vt::array | vt::i4, no_dimensions), u""},
        {"array_short_of_its_shape", Value(vt::array | vt::i4, short_of_its_shape), u""},
        {"array_of_another_type", Value(vt::array | vt::i2, short_of_its_shape), u""},
        {"data_of_another_type", Value(vt::i4, std::int16_t{1}), u""},
    };
    for (const Unlisted& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            WriteTypedValueText(row.value);
            ADD_FAILURE() << "wrote a text";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.failure(), Failure::not_writable);
            // The name expected is that of the whole value's type, so for an array it is the
            // array's type and not its element's.
            EXPECT_NE(error.description().find(TypeName(row.value.type())), std::u16string::npos)
                << error.what();
        }
    }
}

// Random values of every readable type, arrays of every element type with
// random shapes and nested variants among them: each writes a text that
// reads back to the same value.
class RandomValues {
public:
    // The engine gives the same numbers for the same seed everywhere, so a failure can be repeated
    // with the same build. Another standard library or compiler may still make other values, since
    // the real distribution and the order in which call arguments are evaluated are not fixed by
    // the language.
    explicit RandomValues(std::uint64_t seed) : random_(seed) {}

    // The depth counts the variants around the value. Below depth 3 one draw in three makes an
    // array, and from depth 3 on scalars alone are made, which ends the recursion through AnyArray
    // and Scalar. So at most three arrays stand inside one another, and this must stay within
    // kMaxVariantNesting, or writing would fail.
    Value Any(int depth) {
        static constexpr VarType kScalars[] = {vt::empty, vt::null, vt::i2, vt::i4, vt::r4, vt::r8, vt::cy,
                                               vt::date, vt::bstr, vt::error, vt::boolean, vt::decimal,
                                               vt::i1, vt::ui1, vt::ui2, vt::ui4, vt::i8, vt::ui8,
                                               vt::int_, vt::uint};
        // VT_EMPTY and VT_NULL are missing because an array of them has no text, and VT_VARIANT is
        // here because it exists as an element but not as a value alone. A new readable type has
        // to be added to both lists and to Dispatch.
        static constexpr VarType kElements[] = {vt::i2, vt::i4, vt::r4, vt::r8, vt::cy, vt::date,
                                                vt::bstr, vt::error, vt::boolean, vt::decimal, vt::i1,
                                                vt::ui1, vt::ui2, vt::ui4, vt::i8, vt::ui8, vt::int_,
                                                vt::uint, vt::variant};
        if (depth < 3 && Below(3) == 0) {
            const VarType element = kElements[Below(std::size(kElements))];
            return AnyArray(element, depth);
        }
        const VarType type = kScalars[Below(std::size(kScalars))];
        // These two types carry no data and have no case in Dispatch, so they are answered before
        // it.
        if (type == vt::empty) return Value();
        if (type == vt::null) return Null();
        Value value;
        Dispatch(type, [&](auto tag) {
            constexpr VarType T = decltype(tag)::value;
            // The lambda is compiled for every case of Dispatch, the variant included, although
            // kScalars never asks for that one. The condition keeps a scalar of type VT_VARIANT
            // from being built at all.
            if constexpr (T != vt::variant) value = Value(T, Scalar<T>(depth));
        });
        return value;
    }

private:
    // Gives a number from 0 to n - 1, so n must not be zero. The remainder favours small results
    // very slightly, which does not matter for choosing test values.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    // Turns a type code known at run time into a constant that the callback can use as a template
    // argument. The callback is instantiated for every case, so its body must compile for all of
    // them.
    template <typename F> void Dispatch(VarType type, F&& f) {
        switch (type) {
        case vt::i2: f(std::integral_constant<VarType, vt::i2>{}); break;
        case vt::i4: f(std::integral_constant<VarType, vt::i4>{}); break;
        case vt::r4: f(std::integral_constant<VarType, vt::r4>{}); break;
        case vt::r8: f(std::integral_constant<VarType, vt::r8>{}); break;
        case vt::cy: f(std::integral_constant<VarType, vt::cy>{}); break;
        case vt::date: f(std::integral_constant<VarType, vt::date>{}); break;
        case vt::bstr: f(std::integral_constant<VarType, vt::bstr>{}); break;
        case vt::error: f(std::integral_constant<VarType, vt::error>{}); break;
        case vt::boolean: f(std::integral_constant<VarType, vt::boolean>{}); break;
        case vt::decimal: f(std::integral_constant<VarType, vt::decimal>{}); break;
        case vt::i1: f(std::integral_constant<VarType, vt::i1>{}); break;
        case vt::ui1: f(std::integral_constant<VarType, vt::ui1>{}); break;
        case vt::ui2: f(std::integral_constant<VarType, vt::ui2>{}); break;
        case vt::ui4: f(std::integral_constant<VarType, vt::ui4>{}); break;
        case vt::i8: f(std::integral_constant<VarType, vt::i8>{}); break;
        case vt::ui8: f(std::integral_constant<VarType, vt::ui8>{}); break;
        case vt::int_: f(std::integral_constant<VarType, vt::int_>{}); break;
        case vt::uint: f(std::integral_constant<VarType, vt::uint>{}); break;
        case vt::variant: f(std::integral_constant<VarType, vt::variant>{}); break;
        // A type without a case is passed over silently and the callback does not run, which would
        // leave the caller with an empty value or an array without its data.
        default: break;
        }
    }

    // Makes the storage for one type, picked at compile time. Types without a branch of their own
    // are integers in storage, currency and error codes included, and share the last branch.
    template <VarType T> StorageOf<T> Scalar(int depth) {
        using S = StorageOf<T>;
        if constexpr (T == vt::boolean) {
            return Below(2) ? kVariantTrue : kVariantFalse;
        } else if constexpr (T == vt::r4) {
            // Random bits reach infinities, nans, subnormals and both zeros, which drawing from a
            // numeric range would hardly ever give.
            return std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
        } else if constexpr (T == vt::r8) {
            return std::bit_cast<double>(random_());
        } else if constexpr (T == vt::date) {
            // Any double of the range but those between -1 and 0, which
            // name the moments of their positive counterparts.
            for (;;) {
                // Half the draws fall anywhere in the range, including parts of a millisecond, and
                // half on a whole millisecond of the days 0 to 2958465.
                const double value = Below(2) ? std::uniform_real_distribution<double>(
                                                    kBeforeFirstDate, kEndOfDates)(random_)
                                              : Moment(static_cast<std::int64_t>(Below(2958466)),
                                                       static_cast<std::int64_t>(Below(86400000)));
                // The distribution may return its lower end, which lies outside the range, so both
                // ends are checked again. A moment -0.5 would write the text of 0.5 and read back
                // as that. Zero itself is drawn again as well; the table of round trips covers it.
                if (value > kBeforeFirstDate && value < kEndOfDates && !(value > -1 && value <= 0)) {
                    return value;
                }
            }
        } else if constexpr (T == vt::decimal) {
            // Below(29) gives scales from 0 to 28, the ones that can be written; with 29 the write
            // would fail.
            return MakeDecimal(random_(), static_cast<std::uint32_t>(random_()),
                               static_cast<std::uint8_t>(Below(29)), Below(2) != 0);
        } else if constexpr (T == vt::bstr) {
            // Chosen to strain the quoting: commas, quotes, blanks and brackets, at the ends as
            // well as inside, a NUL, and letters from outside ASCII.
            static constexpr char16_t kParts[] = {u'a', u',', u'"', u' ', u'\t', u'[', u']', u'x',
                                                  u'\u00e9', u'\0', u'\u4e2d', u'3'};
            std::u16string text;
            const std::size_t length = Below(8);
            for (std::size_t k = 0; k < length; ++k) {
                // This character takes two UTF-16 units, so it is appended as a string. Picking
                // single units for it from the list could leave half a pair.
                if (Below(10) == 0) text += u"\U0001F600";
                else text.push_back(kParts[Below(std::size(kParts))]);
            }
            return text;
        } else if constexpr (T == vt::variant) {
            // The step in depth is what brings the recursion to its end.
            return Any(depth + 1);
        } else {
            // The cast keeps the low bits, so a narrow type gets values from its whole range,
            // negative ones included when it is signed.
            return static_cast<S>(random_());
        }
    }

    Value AnyArray(VarType element, int depth) {
        Array array;
        array.element = element;
        // Two times in three there is one dimension, otherwise one to three with equal chance, so
        // there is always at least one, as writing needs.
        const std::size_t dimensions = 1 + (Below(3) == 0 ? Below(3) : 0);
        std::size_t total = 1;
        for (std::size_t k = 0; k < dimensions; ++k) {
            // Counts run from 0 to 4, so three dimensions hold at most 64 elements. A single zero
            // makes the whole array empty while its shape still has to survive the round trip.
            const auto count = static_cast<std::uint32_t>(Below(5));
            // Half the dimensions start at zero, the others between -100 and 99, so shapes with
            // and without written lower bounds both occur.
            const auto lower = Below(2) ? 0 : static_cast<std::int32_t>(Below(200)) - 100;
            array.dims.push_back({count, lower});
            total *= count;
        }
        Dispatch(element, [&](auto tag) {
            constexpr VarType T = decltype(tag)::value;
            std::vector<StorageOf<T>> elements;
            // Makes exactly as many elements as the counts multiply to; any other number would be
            // refused by the writer.
            for (std::size_t k = 0; k < total; ++k) elements.push_back(Scalar<T>(depth));
            array.data = std::move(elements);
        });
        return Value(vt::array | element, std::move(array));
    }

    std::mt19937_64 random_;
};

// An array is made at the count of its elements before they are read
// into it; the count takes the text many units at a time, so a comma
// inside quotes, or a quote doubled inside them, must count right
// wherever it falls among those units (a miscount fails the read).
TEST(ConverterGrammar, ElementsCountRightWhereverQuotesAndCommasFall) {
    // Lengthening the first text by one unit moves all that follows along by one, so over 70 turns
    // the same quotes and commas meet many different places in the blocks being counted.
    for (std::size_t shift = 0; shift < 70; ++shift) {
        SCOPED_TRACE(shift);
        // The texts bring different hazards: commas and doubled quotes inside quotes, an empty
        // text written as "", a run of 40 commas that are not separators, and a run of up to six
        // quotes before a comma. With three such quotes the element is written as seven quotes, a
        // comma and a closing quote.
        const std::vector<TextValue> texts = {
            std::u16string(shift, u'a'), u"x,\"y\",z", u"", u",", u"\"", u" b ",
            std::u16string(40, u','),    std::u16string(shift % 7, u'"') + u",", u"c"};
        const Value texts_value = ArrayOf<vt::bstr>(texts);
        // Inside a variant the array of texts is quoted once more, which doubles quotes already
        // doubled and gives longer runs than the texts alone.
        const Value variants = ArrayOf<vt::variant>(
            {Of<vt::bstr>(std::u16string(shift, u'"')), texts_value, Of<vt::i4>(7), Value()});
        for (const Value& value : {texts_value, variants}) {
            const std::u16string text = WriteTypedValueText(value);
            EXPECT_EQ(ReadTypedValueText(text), value) << ToUtf8(text);
        }
    }
}

// An unquoted element ends at its comma, and a quote inside it is found,
// many units at a time: wherever either falls, the element read, or the
// one named as failing, is the whole element and no more.
TEST(ConverterGrammar, UnquotedElementsEndAtTheirCommaAndFailOnAQuoteWhereverTheyFall) {
    // Lengths up to 39 keep the offending text, at most 40 units, short enough to be reported
    // whole and not cut with an ellipsis.
    for (std::size_t length = 1; length < 40; ++length) {
        SCOPED_TRACE(length);
        const std::u16string long_element(length, u'a');
        // The element after the long one must start right behind the comma, and the blank before c
        // must still be trimmed.
        EXPECT_EQ(ReadTypedValueText(u"8200," + long_element + u",b, c"),
                  ArrayOf<vt::bstr>({TextValue(long_element), TextValue(u"b"), TextValue(u"c")}));
        for (std::size_t quote = 0; quote < length; ++quote) {
            std::u16string bad = long_element;
            bad[quote] = u'"';
            // The added letter makes the quote the second unit of an element one unit longer, so
            // it still counts as a quote inside an unquoted element.
            if (quote == 0) bad = u"a" + bad;  // a quote first would open a quoted element
            try {
                const Value value = ReadTypedValueText(u"8200,b," + bad + u",c");
                ADD_FAILURE() << "converted to " << testing::PrintToString(value);
            } catch (const ConversionError& error) {
                EXPECT_EQ(error.failure(), Failure::bad_quote);
                // The failing element stands between two good ones, so a wrong start or end would
                // change the position or take in a neighbour's text.
                EXPECT_EQ(error.elements(), std::vector<std::size_t>{2});
                EXPECT_EQ(ToUtf8(error.text()), ToUtf8(bad));
            }
        }
    }
}

// An array of texts whose texts are read once to size the result and
// again to write it, as a client's array is: when they have changed in
// between, the text holds what the second read gave, and nothing is
// written past the room the first read made (which the sanitizers see).
class ChangingTexts final : public ArrayElements {
public:
    // Both lists must have the same number of texts, since the array has one count for both reads.
    ChangingTexts(std::vector<std::u16string> measured, std::vector<std::u16string> written)
        : reads_{std::move(measured), std::move(written)} {}

    const void* Numbers() const override { return nullptr; }
    converter::Decimal Decimal(std::size_t) const override { return {}; }
    // The views given out refer to the strings in reads_, which do not change, so they stay valid
    // as long as this object lives. The method is const for its interface, hence the mutable
    // counter.
    void TextsAt(std::size_t first, std::size_t count, std::u16string_view* out) const override {
        // The first pass sees the measured texts; the second and any later one see the written
        // texts.
        const std::vector<std::u16string>& texts = reads_[std::min<std::size_t>(pass_, 1)];
        for (std::size_t k = 0; k < count; ++k) out[k] = texts[first + k];
        // The texts may be asked for in several blocks, so a pass counts as finished when a block
        // reaches the last text. This relies on the blocks being read in order.
        if (first + count == texts.size()) ++pass_;
    }
    void VariantsAt(std::size_t, std::size_t, Variant*) const override {}
    void WriteVariant(std::size_t, TextBuffer&, int) const override {}
    TextSize MeasureVariant(std::size_t, int, std::uint64_t) const override { return {}; }

private:
    std::vector<std::u16string> reads_[2];
    mutable std::size_t pass_ = 0;
};

std::u16string WrittenTexts(const std::vector<std::u16string>& measured, const std::vector<std::u16string>& written) {
    const ChangingTexts elements(measured, written);
    std::u16string text;
    {
        StringTextBuffer out(text);
        // Writes the list alone, without the code and its comma. One dimension counted from zero
        // needs no shape, so the result starts with the first element.
        WriteArray(vt::array | vt::bstr, {{static_cast<std::uint32_t>(written.size()), 0}}, written.size(), elements,
                   out, 0);
    }
    // The inner block has ended the buffer's life by now, so the string is returned after the last
    // object that writes to it is gone.
    return text;
}

TEST(ConverterGrammar, TextsChangedBetweenTheirMeasureAndTheirWritingAreWrittenAsLastRead) {
    const std::u16string long_text(300, u'x');
    const std::u16string quotes(200, u'"');
    struct Row {
        const char* label;
        std::vector<std::u16string> measured;
        std::vector<std::u16string> written;
    };
    // Growth comes in different ways: longer texts, one long text among 200 short ones, and texts
    // that suddenly need quotes. 200 quotes become 402 units, each doubled and the whole enclosed,
    // and a blank at either end adds two units. Shrinking matters too, as the units left over must
    // not appear in the result.
    const std::vector<Row> rows = {
        {"all_grow", {u"a", u"b", u"c"}, {long_text, long_text + u"y", long_text}},
        {"the_first_grows", std::vector<std::u16string>(200, u"a"), [&] {
             std::vector<std::u16string> texts(200, u"a");
             texts[0] = long_text;
             return texts;
         }()},
        {"quotes_appear", {u"a", u"b"}, {quotes, u"b"}},
        {"all_shrink", {long_text, long_text}, {u"", u"z"}},
        {"blanks_appear", {u"a", u"b"}, {u" a", u"b "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // What the same texts give when they do not change.
        EXPECT_EQ(WrittenTexts(row.measured, row.written), WrittenTexts(row.written, row.written));
    }
    // Compares with a text spelled out here, since the rows above hold one written text against
    // another and would miss a mistake common to both.
    EXPECT_EQ(WrittenTexts({u"a", u"b"}, {long_text, quotes}),
              long_text + u",\"" + std::u16string(400, u'"') + u"\"");
}

TEST(ConverterGrammar, RandomValuesOfEveryTypeReadBack) {
    // The fixed seed makes each run of the same build try the same 20,000 values.
    RandomValues values(2024);
    for (int n = 0; n < 20'000; ++n) {
        const Value value = values.Any(0);
        const std::u16string text = WriteTypedValueText(value);
        Value back;
        // Catching the error here lets the message show the text that could not be read, which an
        // exception leaving the test would not tell.
        try {
            back = ReadTypedValueText(text);
        } catch (const ConversionError& error) {
            FAIL() << ToUtf8(text) << ": " << error.what();
        }
        // The first difference ends the test, unlike in the tables, where the remaining rows are
        // still worth seeing.
        ASSERT_EQ(back, value) << ToUtf8(text);
    }
}

}  // namespace
}  // namespace quenbrook::converter
