#pragma once
// Typed value text, "<code>,<value>", read into a Value and written from
// one. The forms of each type are listed in servers/converter/README.md.
// Every failure throws ConversionError.

#include <string>
#include <string_view>

#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

// How deep VT_ARRAY | VT_VARIANT values may nest inside one another. Each
// level quotes the one inside it and so doubles its quotes: 16 levels of
// text hold up to 2^17 quote characters.
inline constexpr int kMaxNesting = 16;
// Arrays have at most this many dimensions.
inline constexpr std::size_t kMaxDimensions = 64;

// The empty text gives VT_EMPTY. The value owns all its texts.
Value ReadTypedValueText(std::u16string_view text);
// The same value, but its texts refer to `text` where they are written in
// it as they are (no doubled quotes) instead of copying them: `text` must
// outlive the value and every copy of it.
Value ReadTypedValueTextInPlace(std::u16string_view text);

// The value text alone, for a type.
Value ReadValueText(VarType type, std::u16string_view text);

// Whether text can make a value of this type.
bool IsReadableType(VarType type) noexcept;

std::u16string WriteTypedValueText(const Value& value);
void WriteValueText(const Value& value, std::u16string& out);

}  // namespace quenbrook::converter
