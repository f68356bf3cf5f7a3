#pragma once
// The fixed list of value types offered for writing and shown after
// reading. A row's position is its index in the type list.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenbrook {

struct ValueTypeRow {
    std::wstring_view label;
    std::optional<std::int32_t> code;  // the last row has none
};

class ValueTypeTable {
public:
    static constexpr std::size_t kRows = 22;
    static constexpr std::int16_t kStartPosition = 6;  // "VT_BSTR"
    static constexpr std::int16_t kUnknownPosition = 21;

    static const std::array<ValueTypeRow, kRows>& Rows() noexcept;
    // The row's code for positions 0 to 20; none for every other position.
    static std::optional<std::int32_t> PositionToCode(std::int16_t position) noexcept;
    // The way back, with its own extra codes; every unlisted code gives 21.
    static std::int16_t CodeToPosition(std::int32_t code) noexcept;
};

}  // namespace quenbrook
