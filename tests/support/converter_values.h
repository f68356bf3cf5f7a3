#pragma once
// What the converter's grammar tests build values with and read whole
// texts with, beside the grammar's own calls: shorthands for values, the
// reading that borrows texts, and whole-text forms of the number and date
// calls that the grammar makes on part of a text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "servers/converter/grammar/binary_float.h"
#include "servers/converter/grammar/ole_date.h"
#include "servers/converter/grammar/text_buffer.h"
#include "servers/converter/grammar/value_text.h"

namespace quenbrook::converter {

inline Value Bool(bool value) { return Value::Of<vt::boolean>(value ? kVariantTrue : kVariantFalse); }
inline Value Null() { return Value(vt::null, std::monostate{}); }

// A one-dimensional array counted from 0.
template <VarType T> Value ArrayOf(std::vector<StorageOf<T>> elements) {
    Array array;
    array.element = T;
    array.dims = {{static_cast<std::uint32_t>(elements.size()), 0}};
    array.data = std::move(elements);
    return Value(vt::array | T, std::move(array));
}

// The value's texts refer to `text` where they can (see ValueBuilder).
inline Value ReadTypedValueTextInPlace(std::u16string_view text) {
    Value value;
    ValueBuilder builder(true, value);
    ReadTypedValueText(text, builder);
    return value;
}

// A number that is all of `text`.
template <typename F, typename Read> NumberRead ReadWhole(std::u16string_view text, F& value, Read read) {
    std::size_t length = 0;
    const NumberRead result = read(text, value, length);
    return result != NumberRead::syntax && length != text.size() ? NumberRead::syntax : result;
}
inline NumberRead ReadDouble(std::u16string_view text, double& value) {
    return ReadWhole(text, value, ReadDoublePrefix);
}
inline NumberRead ReadFloat(std::u16string_view text, float& value) { return ReadWhole(text, value, ReadFloatPrefix); }
inline NumberRead ReadDouble(std::string_view text, double& value) {
    return ReadDouble(std::u16string(text.begin(), text.end()), value);
}
inline NumberRead ReadFloat(std::string_view text, float& value) {
    return ReadFloat(std::u16string(text.begin(), text.end()), value);
}

inline constexpr double kFirstDate = -657434.0;  // 0100-01-01 00:00

inline bool WriteDate(double value, std::u16string& out) {
    StringTextBuffer text(out);
    return WriteDate(value, text);
}

}  // namespace quenbrook::converter
