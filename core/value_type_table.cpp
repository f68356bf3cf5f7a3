#include "core/value_type_table.h"

namespace quenbrook {
namespace {

constexpr bool CheckRoles() {
    std::size_t starts = 0;
    std::size_t without_code = 0;
    bool sending = true;  // still in the leading run of rows that send text
    for (const ValueTypeRow& row : kValueTypeRows) {
        starts += row.start ? 1 : 0;
        without_code += row.code ? 0 : 1;
        if (row.sends_text && !sending) return false;
        sending = row.sends_text;
    }
    return starts == 1 && without_code == 1 && !kValueTypeRows.back().code;
}
// One start row, "(Unknown)" last and alone without a code, and the rows
// that send text before every row that does not: SendsText relies on it.
static_assert(CheckRoles());

}  // namespace

std::optional<std::int32_t> ValueTypeTable::PositionToCode(std::int16_t position) noexcept {
    if (position < 0 || static_cast<std::size_t>(position) >= kRows) return std::nullopt;
    return kValueTypeRows[static_cast<std::size_t>(position)].code;
}

std::int16_t ValueTypeTable::CodeToPosition(std::int32_t code) noexcept {
    for (std::size_t i = 0; i < kRows; ++i) {
        const ValueTypeRow& row = kValueTypeRows[i];
        if (row.code == code || row.folded == code) return static_cast<std::int16_t>(i);
    }
    return kUnknownPosition;
}

}  // namespace quenbrook
