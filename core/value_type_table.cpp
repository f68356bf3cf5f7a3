#include "core/value_type_table.h"

#include <algorithm>
#include <utility>

namespace quenbrook {
namespace {

constexpr std::int32_t kArray = 0x2000;  // VT_ARRAY

constexpr std::array<ValueTypeRow, ValueTypeTable::kRows> kRowTable{{
    {L"VT_BOOL", 11},
    {L"VT_UI1", 17},
    {L"VT_I2", 2},
    {L"VT_I4", 3},
    {L"VT_R4", 4},
    {L"VT_R8", 5},
    {L"VT_BSTR", 8},
    {L"VT_DATE", 7},
    {L"VT_CY", 6},
    {L"VT_ARRAY | VT_BOOL", kArray | 11},
    {L"VT_ARRAY | VT_UI", kArray | 17},  // the label lacks the 1; the code does not
    {L"VT_ARRAY | VT_I2", kArray | 2},
    {L"VT_ARRAY | VT_I4", kArray | 3},
    {L"VT_ARRAY | VT_R4", kArray | 4},
    {L"VT_ARRAY | VT_R8", kArray | 5},
    {L"VT_ARRAY | VT_BSTR", kArray | 8},
    {L"VT_ARRAY | VT_DATE", kArray | 7},
    {L"VT_ARRAY | VT_CY", kArray | 6},
    {L"VT_ARRAY | VT_VARIANT", kArray | 12},
    {L"VT_EMPTY", 0},
    {L"VT_NULL", 1},
    {L"(Unknown)", std::nullopt},
}};

// The way back is its own mapping: it also folds VT_I1, VT_UI2 and VT_UI4
// onto the row of the same width, but not their array forms.
constexpr std::pair<std::int32_t, std::int16_t> kCodeToPosition[] = {
    {0, 19},  {1, 20},  {2, 2},   {3, 3},   {4, 4},   {5, 5},
    {6, 8},   {7, 7},   {8, 6},   {11, 0},  {16, 1},  {17, 1},
    {18, 2},  {19, 3},  {kArray | 2, 11},  {kArray | 3, 12},
    {kArray | 4, 13},   {kArray | 5, 14},  {kArray | 6, 17},
    {kArray | 7, 16},   {kArray | 8, 15},  {kArray | 11, 9},
    {kArray | 12, 18},  {kArray | 17, 10},
};

}  // namespace

const std::array<ValueTypeRow, ValueTypeTable::kRows>& ValueTypeTable::Rows() noexcept {
    return kRowTable;
}

std::optional<std::int32_t> ValueTypeTable::PositionToCode(std::int16_t position) noexcept {
    if (position < 0 || position >= kUnknownPosition) return std::nullopt;
    return kRowTable[static_cast<std::size_t>(position)].code;
}

std::int16_t ValueTypeTable::CodeToPosition(std::int32_t code) noexcept {
    const auto* end = std::end(kCodeToPosition);
    const auto* it = std::find_if(std::begin(kCodeToPosition), end,
                                  [code](const auto& entry) { return entry.first == code; });
    return it == end ? kUnknownPosition : it->second;
}

}  // namespace quenbrook
