#pragma once
// Typed value text, "<code>,<value>", read into a Value and written from
// one. The forms of each type are listed in servers/converter/README.md.
// Every failure throws ConversionError.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/vartype.h"
#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/text_buffer.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

// How deep VT_ARRAY | VT_VARIANT values may nest inside one another (the
// servers' own limit on any argument). Each level quotes the one inside it
// and so doubles its quotes: 16 levels of text hold up to 2^17 quote
// characters.
inline constexpr int kMaxNesting = kMaxVariantNesting;
// Arrays have at most this many dimensions.
inline constexpr std::size_t kMaxDimensions = 64;

// ---- Reading ------------------------------------------------------------

class ArraySink;

// Where the reader puts the value it reads, as it reads it: a Value here
// (ValueBuilder), a VARIANT in the bridge, whose arrays are then filled in
// place. Each call fills the place once; a failure thrown afterwards
// leaves the owner to free what was put.
class ValueSink {
public:
    // VT_EMPTY, VT_NULL or a VT_DECIMAL value: a scalar the reader holds
    // neither as a number nor as a text.
    virtual void Scalar(Value value) = 0;
    // A value of a type held as a number (StorageOf<type> is arithmetic):
    // its `size` bytes at `value`. What the reader reads most, without a
    // Value on the way.
    virtual void Number(VarType type, const void* value, std::size_t size) = 0;
    // A VT_BSTR value. `in_input` says that `text` lies in the text being
    // read (not in a copy made to unquote it).
    virtual void Text(std::u16string_view text, bool in_input) = 0;
    // An array of `count` elements of `element`'s type, `count` the product
    // of the counts of `dims` (or `dims` empty: a scratch array that only
    // checks the elements). Its elements follow through the sink returned,
    // which stays valid until its End.
    virtual ArraySink& Array(VarType element, const std::vector<Bound>& dims, std::size_t count) = 0;

protected:
    ~ValueSink() = default;
};

// The elements of an array, each put once, at positions counted from 0.
class ArraySink {
public:
    // For element types held as numbers (StorageOf is arithmetic): room
    // for all elements, one StorageOf<element> after another.
    virtual void* Numbers() = 0;
    virtual void Text(std::size_t index, std::u16string_view text, bool in_input) = 0;
    virtual void Decimal(std::size_t index, const converter::Decimal& value) = 0;
    // Where the element of a VT_ARRAY | VT_VARIANT value at `index` goes;
    // valid until the next call of Element.
    virtual ValueSink& Element(std::size_t index) = 0;
    // The element at `index` of a VT_ARRAY | VT_VARIANT value when it holds
    // a number, as ValueSink::Number takes it: the variants' commonest
    // element, in one call.
    virtual void VariantNumber(std::size_t index, VarType type, const void* value, std::size_t size) {
        Element(index).Number(type, value, size);
    }
    // After the last element.
    virtual void End() = 0;

protected:
    ~ArraySink() = default;
};

// The empty text gives VT_EMPTY.
void ReadTypedValueText(std::u16string_view text, ValueSink& sink);

// A Value read. With `borrow`, its texts refer to the text read where they
// are written in it as they are (no doubled quotes) instead of copying
// them: that text must outlive the value and every copy of it.
class ValueBuilder final : public ValueSink {
public:
    explicit ValueBuilder(bool borrow, Value& target);
    ~ValueBuilder();
    void Scalar(Value value) override;
    void Number(VarType type, const void* value, std::size_t size) override;
    void Text(std::u16string_view text, bool in_input) override;
    ArraySink& Array(VarType element, const std::vector<Bound>& dims, std::size_t count) override;

private:
    class Elements;
    bool borrow_;
    Value* target_;
    std::unique_ptr<Elements> elements_;  // made at the first array, kept for the next
};

// The value owns all its texts.
Value ReadTypedValueText(std::u16string_view text);
// The value's texts refer to `text` where they can (see ValueBuilder).
Value ReadTypedValueTextInPlace(std::u16string_view text);

// Whether text can make a value of this type.
bool IsReadableType(VarType type) noexcept;

// ---- Writing ------------------------------------------------------------

std::u16string WriteTypedValueText(const Value& value);
void WriteTypedValueText(const Value& value, TextBuffer& out);

// The longest text of a double: -2.2250738585072014e-308.
inline constexpr std::size_t kLongestDoubleText = 24;

// Room for one element of an array of texts, `length` units long: the
// text, its comma and a pair of quotes (more when it holds quotes).
constexpr std::size_t TextElementRoom(std::size_t length) noexcept { return length + 3; }
// Room for one element of an array of variants that holds a value of
// `type`: its code, its comma, the quotes and the comma after them, and
// a text `length` units long (VT_BSTR), or else the longest text of a
// number (a double's), which a short text of another kind may outgrow.
// Only a hint: the text grows where it needs more.
constexpr std::size_t VariantElementRoom(VarType type, std::size_t length) noexcept {
    constexpr std::size_t kCodeAndQuotes = 10;  // ,"8204,...", at most
    return kCodeAndQuotes + (type == vt::bstr ? length : kLongestDoubleText);
}

// Writes the typed value text of an array element by element, for a
// caller that keeps the elements in a form of its own (the bridge, in a
// SAFEARRAY): no Value of the whole array is made. The text is the one
// WriteTypedValueText writes when the caller adds, in order, as many
// elements as `dims` holds, each of the array's element type.
class ArrayTextWriter {
public:
    // Writes the code and the shape; throws ConversionError for a shape
    // that has no text.
    ArrayTextWriter(VarType type, const std::vector<Bound>& dims, TextBuffer& out);
    ArrayTextWriter(const ArrayTextWriter&) = delete;
    ArrayTextWriter& operator=(const ArrayTextWriter&) = delete;

    // `count` elements of an array held as numbers, stored one
    // StorageOf<element> after another.
    void Numbers(const void* data, std::size_t count);
    void Text(std::u16string_view text);  // an element of VT_ARRAY | VT_BSTR
    void Variant(const Value& value);     // an element of VT_ARRAY | VT_VARIANT
    // An element of VT_ARRAY | VT_VARIANT that holds a number of `type`
    // at `number`, written as Variant writes it, without a Value; false
    // (nothing written) when `type` is not held as a number.
    bool VariantNumber(VarType type, const void* number);

private:
    // The comma before an element after the first.
    void Separate() {
        if (!first_) out_.push_back(u',');
        first_ = false;
    }

    TextBuffer& out_;
    VarType element_;
    bool first_ = true;
};

}  // namespace quenbrook::converter
