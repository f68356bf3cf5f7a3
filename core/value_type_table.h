#pragma once
// The fixed list of value types offered for writing and shown after
// reading. A row's position is its index in the type list. Everything the
// tool knows about a row is written once, in its line of the table below;
// the positions and both mappings are derived from it.

#include <wtypes.h>  // VARTYPE and the VT_ codes

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenbrook {

struct ValueTypeRow {
    std::wstring_view label;
    std::optional<std::int32_t> code;    // what Put sends; the "(Unknown)" row has none
    std::optional<std::int32_t> folded;  // another code that Get also shows on this row
    bool sends_text;                     // Put sends code, comma and value text; else an empty text
    bool start;                          // selected when the window loads
};

// The folded codes put the one-byte signed, two-byte unsigned and
// four-byte unsigned scalars on the row of the same width with the other
// signedness; their array forms are not folded and show "(Unknown)".
inline constexpr auto kValueTypeRows = std::to_array<ValueTypeRow>({
    // label                    code                    folded   sends text  start
    {L"VT_BOOL",                VT_BOOL,                {},      true,       false},
    {L"VT_UI1",                 VT_UI1,                 VT_I1,   true,       false},
    {L"VT_I2",                  VT_I2,                  VT_UI2,  true,       false},
    {L"VT_I4",                  VT_I4,                  VT_UI4,  true,       false},
    {L"VT_R4",                  VT_R4,                  {},      true,       false},
    {L"VT_R8",                  VT_R8,                  {},      true,       false},
    {L"VT_BSTR",                VT_BSTR,                {},      true,       true},
    {L"VT_DATE",                VT_DATE,                {},      true,       false},
    {L"VT_CY",                  VT_CY,                  {},      true,       false},
    {L"VT_ARRAY | VT_BOOL",     VT_ARRAY | VT_BOOL,     {},      true,       false},
    {L"VT_ARRAY | VT_UI",       VT_ARRAY | VT_UI1,      {},      true,       false},  // the label lacks the 1; the code does not
    {L"VT_ARRAY | VT_I2",       VT_ARRAY | VT_I2,       {},      true,       false},
    {L"VT_ARRAY | VT_I4",       VT_ARRAY | VT_I4,       {},      true,       false},
    {L"VT_ARRAY | VT_R4",       VT_ARRAY | VT_R4,       {},      true,       false},
    {L"VT_ARRAY | VT_R8",       VT_ARRAY | VT_R8,       {},      true,       false},
    {L"VT_ARRAY | VT_BSTR",     VT_ARRAY | VT_BSTR,     {},      true,       false},
    {L"VT_ARRAY | VT_DATE",     VT_ARRAY | VT_DATE,     {},      true,       false},
    {L"VT_ARRAY | VT_CY",       VT_ARRAY | VT_CY,       {},      true,       false},
    {L"VT_ARRAY | VT_VARIANT",  VT_ARRAY | VT_VARIANT,  {},      false,      false},
    {L"VT_EMPTY",               VT_EMPTY,               {},      false,      false},
    {L"VT_NULL",                VT_NULL,                {},      false,      false},
    {L"(Unknown)",              {},                     {},      false,      false},
});

// The position of the first row that `is` picks; value_type_table.cpp
// checks that each role has exactly one row.
template <typename Predicate>
constexpr std::int16_t FirstValueTypeRow(Predicate is) {
    std::size_t position = 0;
    while (position < kValueTypeRows.size() && !is(kValueTypeRows[position])) ++position;
    return static_cast<std::int16_t>(position);
}

class ValueTypeTable {
public:
    static constexpr std::size_t kRows = kValueTypeRows.size();
    static constexpr std::int16_t kStartPosition = FirstValueTypeRow([](const ValueTypeRow& r) { return r.start; });
    static constexpr std::int16_t kUnknownPosition = FirstValueTypeRow([](const ValueTypeRow& r) { return !r.code; });
    // The rows that send text come first; this is the first that does not.
    static constexpr std::int16_t kFirstSilentPosition =
        FirstValueTypeRow([](const ValueTypeRow& r) { return !r.sends_text; });

    static const std::array<ValueTypeRow, kRows>& Rows() noexcept { return kValueTypeRows; }
    // The row's code; none for "(Unknown)" and for a position with no row.
    static std::optional<std::int32_t> PositionToCode(std::int16_t position) noexcept;
    // The row whose code or folded code it is; "(Unknown)" for any other.
    static std::int16_t CodeToPosition(std::int32_t code) noexcept;
    // Whether Put sends a typed value text for `position` rather than an
    // empty one. The positions before and after the table go with their
    // neighbours: no selection (-1) sends text, a position past the end
    // does not.
    static constexpr bool SendsText(std::int16_t position) noexcept { return position < kFirstSilentPosition; }
};

}  // namespace quenbrook
