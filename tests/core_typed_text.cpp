// Joining and splitting typed value text, and reading the type code at its
// start.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/portable/typed_text.h"

namespace quenbrook {
namespace {

// Where the text has no ASCII comma, the whole text comes back as both parts, so "abc" gives "abc"
// twice. A comma at the start leaves the code empty, and one at the end leaves the value empty.
// U+FF0C does not count as a separator.
TEST(TypedText, SplitsAtTheFirstAsciiCommaOnly) {
    struct Case {
        std::wstring_view text, code, value;
    };
    const Case cases[] = {
        {L"3,100", L"3", L"100"}, {L"8194,1,2", L"8194", L"1,2"}, {L"8,", L"8", L""},
        {L",x", L"", L"x"},       {L"abc", L"abc", L"abc"},       {L"", L"", L""},
        {L"3\xFF0Cx", L"3\xFF0Cx", L"3\xFF0Cx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << std::wstring(c.text) << "\"");
        const auto parts = SplitTypedText(c.text);
        EXPECT_EQ(parts.code, c.code);
        EXPECT_EQ(parts.value, c.value);
    }
}

// Put's text taken apart as Get takes the converter's: the code reads back
// as the code, and the value comes back whole, commas, NULs and lone
// surrogates included.
TEST(TypedText, JoinedTextSplitsBackIntoItsCodeAndValue) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::wstring_view value;
    };
    using namespace std::literals;
    // The lowest code is written as a subtraction because 2147483648 does not fit a 32-bit int
    // literal. The sv suffix keeps the length of the literal with the NUL; without it the view
    // would end after "a".
    const Case cases[] = {
        {"scalar", 3, L"42"},
        {"empty value", 8, L""},
        {"commas in the value", 8194, L"1,2,3"},
        {"value that is typed text itself", 8, L"3,5"},
        {"code zero", 0, L"x"},
        {"lowest code", -2147483647 - 1, L"a"},
        {"highest code", 2147483647, L"b"},
        {"NUL and a lone surrogate", 8, L"a\0\xD800,z"sv},
        {"full-width comma", 8, L"\xFF0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring joined = JoinTypedText(c.code, c.value);
        const auto parts = SplitTypedText(std::wstring_view(joined));
        EXPECT_EQ(RoundToCode(ReadLeadingNumber(parts.code)), c.code)
            << "code part \"" << std::wstring(parts.code) << "\"";
        EXPECT_EQ(parts.value, c.value);
    }
}

// A tie goes to the even neighbour, which decides both edges: -2147483648.5 becomes -2147483648
// and still fits, while 2147483647.5 becomes 2147483648 and gives no code. Text with no leading
// number, such as "abc" or "+3", reads as 0, which is distinct from no code.
TEST(TypedText, ReadsTheLeadingNumberAndRoundsHalfToEven) {
    struct Case {
        std::wstring_view code;
        std::optional<std::int32_t> result;
    };
    // A number of 401 digits, beyond even the range of a double. The table keeps only a view of
    // it, so the string has to outlive the loop.
    static const std::wstring huge = L"1" + std::wstring(400, L'0');
    const Case cases[] = {
        {L"3", 3},          {L"  3", 3},        {L"-8", -8},       {L"2.5", 2},
        {L"3.5", 4},        {L"-2.5", -2},      {L"0.5", 0},       {L"1.5000001", 2},
        {L"12abc", 12},     {L"abc", 0},        {L"", 0},          {L"-", 0},
        {L"7.", 7},         {L"3\xFF0Cx", 3},   {L"+3", 0},        {L"\t3", 0},
        {L"1e3", 1},        {L"3 4", 3},        {L"2147483647", 2147483647},
        {L"-2147483648", -2147483647 - 1},      {L"2147483647.5", std::nullopt},
        {L"-2147483648.5", -2147483647 - 1},    {L"-2147483648.51", std::nullopt},
        {L"99999999999", std::nullopt},
        {huge, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code part \"" << std::wstring(c.code) << "\"");
        EXPECT_EQ(RoundToCode(ReadLeadingNumber(c.code)), c.result);
    }
}

}  // namespace
}  // namespace quenbrook
