#pragma once
// Typed value text, "<code>,<value>", read into a Value and written from
// one. The forms of each type are listed in servers/converter/README.md.
// Every failure throws ConversionError.

#include <string>
#include <string_view>

#include "base/vartype.h"
#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

// How deep VT_ARRAY | VT_VARIANT values may nest inside one another (the
// servers' own limit on any argument). Each level quotes the one inside it
// and so doubles its quotes: 16 levels of text hold up to 2^17 quote
// characters.
inline constexpr int kMaxNesting = kMaxVariantNesting;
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

// Writes the typed value text of an array element by element, for a
// caller that keeps the elements in a form of its own (the bridge, in a
// SAFEARRAY): no Value of the whole array is made. The text is the one
// WriteTypedValueText writes when the caller adds, in order, as many
// elements as `dims` holds, each of the array's element type.
class ArrayTextWriter {
public:
    // Writes the code and the shape; throws ConversionError for a shape
    // that has no text.
    ArrayTextWriter(VarType type, const std::vector<Bound>& dims, std::u16string& out);
    ArrayTextWriter(const ArrayTextWriter&) = delete;
    ArrayTextWriter& operator=(const ArrayTextWriter&) = delete;

    void Text(std::u16string_view text);  // an element of VT_ARRAY | VT_BSTR
    void Variant(const Value& value);     // an element of VT_ARRAY | VT_VARIANT

private:
    std::u16string& out_;
    bool first_ = true;
};

}  // namespace quenbrook::converter
