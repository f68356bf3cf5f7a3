// The type list's rows and its two mappings.

#include <gtest/gtest.h>

#include "core/value_type_table.h"

namespace quenbrook {
namespace {

struct Row {
    std::int16_t position;
    const wchar_t* label;
    std::int32_t code;
};

// Positions run from 0 without gaps, so a row's position is also its index in the table. An array
// code is the scalar code plus 8192 (VT_ARRAY): VT_BSTR is 8, so row 15 expects 8200.
constexpr Row kRows[] = {
    {0, L"VT_BOOL", 11},          {1, L"VT_UI1", 17},
    {2, L"VT_I2", 2},             {3, L"VT_I4", 3},
    {4, L"VT_R4", 4},             {5, L"VT_R8", 5},
    {6, L"VT_BSTR", 8},           {7, L"VT_DATE", 7},
    {8, L"VT_CY", 6},             {9, L"VT_ARRAY | VT_BOOL", 8203},
    {10, L"VT_ARRAY | VT_UI", 8209}, {11, L"VT_ARRAY | VT_I2", 8194},
    {12, L"VT_ARRAY | VT_I4", 8195}, {13, L"VT_ARRAY | VT_R4", 8196},
    {14, L"VT_ARRAY | VT_R8", 8197}, {15, L"VT_ARRAY | VT_BSTR", 8200},
    {16, L"VT_ARRAY | VT_DATE", 8199}, {17, L"VT_ARRAY | VT_CY", 8198},
    {18, L"VT_ARRAY | VT_VARIANT", 8204}, {19, L"VT_EMPTY", 0},
    {20, L"VT_NULL", 1},
};

TEST(ValueTypeTable, EveryRowHasItsLabelAndCodeAndMapsBack) {
    // The table holds these 21 rows and one more without a code. This is an ASSERT because the
    // loop indexes the table by position and must not run past its end.
    ASSERT_EQ(ValueTypeTable::Rows().size(), 22u);
    for (const Row& row : kRows) {
        SCOPED_TRACE(::testing::Message() << row.position << " " << std::wstring(row.label));
        EXPECT_EQ(ValueTypeTable::Rows()[static_cast<std::size_t>(row.position)].label, row.label);
        EXPECT_EQ(ValueTypeTable::PositionToCode(row.position), row.code);
        EXPECT_EQ(ValueTypeTable::CodeToPosition(row.code), row.position);
    }
    EXPECT_EQ(ValueTypeTable::Rows()[21].label, L"(Unknown)");
    // VT_ARRAY gives 8 characters, the separator 3 and VT_UI 5, which makes 16.
    EXPECT_EQ(ValueTypeTable::Rows()[10].label.size(), 16u);
    EXPECT_EQ(ValueTypeTable::kStartPosition, 6);
    EXPECT_EQ(ValueTypeTable::kUnknownPosition, 21);
}

// Position 21 has a label but no code. The others lie just outside the table or at the limits of a
// 16-bit number.
TEST(ValueTypeTable, PositionsWithoutARowGiveNoCode) {
    for (std::int16_t position : {std::int16_t{21}, std::int16_t{-1}, std::int16_t{22},
                                  std::int16_t{-32768}, std::int16_t{32767}}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(ValueTypeTable::PositionToCode(position).has_value());
    }
}

// The expected answers match a signed comparison with 17. An unsigned one would turn -1 into 65535
// and give false.
TEST(ValueTypeTable, PutSendsTextUpToTheCurrencyArrayRowAndForNoSelection) {
    const std::pair<std::int16_t, bool> cases[] = {
        {0, true},    {6, true},     {16, true},  {17, true},  // VT_ARRAY | VT_CY is the last with text
        {18, false},  {19, false},   {20, false},              // VT_ARRAY | VT_VARIANT, VT_EMPTY, VT_NULL
        {21, false},  {22, false},   {32767, false},           // "(Unknown)" and past the table
        {-1, true},   {-32768, true},                          // no selection counts as before every row
    };
    for (const auto& [position, sends] : cases) {
        SCOPED_TRACE(position);
        EXPECT_EQ(ValueTypeTable::SendsText(position), sends);
    }
}

// Folding loses the original type: code 16 maps to position 1, and position 1 maps to code 17.
// Array codes do not fold: 0x2010 is 8208 and gives 21, although 8209 has row 10.
TEST(ValueTypeTable, WayBackFoldsThreeScalarsButNotTheirArrays) {
    // The smallest 32-bit number is written as a subtraction because the literal 2147483648 does
    // not fit an int.
    const std::pair<std::int32_t, std::int16_t> cases[] = {
        {16, 1},       {18, 2},          {19, 3},           // VT_I1, VT_UI2, VT_UI4 folded
        {12, 21},      {0x2000, 21},     {0x2010, 21},      // VT_VARIANT, VT_ARRAY alone, I1 array
        {0x2012, 21},  {0x2013, 21},     {-1, 21},          // UI2 and UI4 arrays, negative
        {2147483647, 21}, {-2147483647 - 1, 21}, {9, 21}, {0x200C, 18},
    };
    for (const auto& [code, position] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ValueTypeTable::CodeToPosition(code), position);
    }
}

}  // namespace
}  // namespace quenbrook
