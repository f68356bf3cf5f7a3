#pragma once
// Typed value text, "<code>,<value>", read into a Value and written from
// one. The forms of each type are listed in servers/converter/README.md.
// Every failure throws ConversionError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/vartype.h"
#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/text_buffer.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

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
    // element, in one call. Handed over a block at a time instead, each
    // number would be copied once more through memory, which made a 32-bit
    // read slower.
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

// Whether text can make a value of this type.
bool IsReadableType(VarType type) noexcept;

// ---- Writing ------------------------------------------------------------

std::u16string WriteTypedValueText(const Value& value);
// `depth`: how many arrays of variants and references hold the value.
void WriteTypedValueText(const Value& value, TextBuffer& out, int depth = 0);

// The most units that the arrays and references held in one array of
// variants may write, counted once for each array of variants that holds
// them: each such array writes its element, then writes it again quoted,
// its quotes doubled, so that a small value nested a few levels deep, or
// references that reach one array or text many times, would otherwise
// write billions of units. A flat array, however long, is not counted
// against it.
inline constexpr std::size_t kMaxNestedText = std::size_t{1} << 25;

// The size of a typed value text: its units, how many of them are quotes
// (which each array of variants around it doubles), and the units written
// on the way, each level that writes a text again counted. 64-bit on every
// target, so that a count just past its limit cannot wrap.
struct TextSize {
    std::uint64_t units = 0;
    std::uint64_t quotes = 0;
    std::uint64_t written = 0;
};

// The most units the code, the comma and the text of one value of a type
// held as a number (a date, currency and a decimal included) take.
inline constexpr std::size_t kScalarTextRoom = 48;

// The elements of an array as the writer reads them, wherever they are
// kept: the model's vectors (a Value), or a SAFEARRAY in the bridge. One
// writer for both, so that an array has the same text whoever holds it.
class ArrayElements {
public:
    // For element types held as numbers (StorageOf is arithmetic): every
    // element, one StorageOf<element> after another.
    virtual const void* Numbers() const = 0;
    virtual converter::Decimal Decimal(std::size_t index) const = 0;

    // Texts and variants are read a block at a time, so that a long array
    // takes one call for each block, not one for each element.
    static constexpr std::size_t kBlock = 64;
    // The elements of VT_ARRAY | VT_BSTR from `first` on, `count` of them
    // (at most kBlock), into `out`.
    virtual void TextsAt(std::size_t first, std::size_t count, std::u16string_view* out) const = 0;

    // An element of VT_ARRAY | VT_VARIANT: its type, its value when it is
    // held as a number (where it lies, as a StorageOf its type; null
    // otherwise), and the length of its text when it is a VT_BSTR, which
    // sizes the result before it is written.
    struct Variant {
        VarType type = vt::empty;
        const void* number = nullptr;
        std::size_t text_length = 0;
    };
    // The elements from `first` on, `count` of them (at most kBlock),
    // into `out`.
    virtual void VariantsAt(std::size_t first, std::size_t count, Variant* out) const = 0;
    // The typed value text of the element at `index`, which lies `depth`
    // arrays of variants and references deep.
    virtual void WriteVariant(std::size_t index, TextBuffer& out, int depth) const = 0;
    // At least the size of what WriteVariant writes for the element at
    // `index`, counted up to just past `limit` units written; what has no
    // text is counted as small, for the writer refuses it.
    virtual TextSize MeasureVariant(std::size_t index, int depth, std::uint64_t limit) const = 0;

protected:
    ~ArrayElements() = default;
};

// The code and comma that start a value's typed text; refuses a value
// nested deeper than kMaxVariantNesting.
void WriteCode(VarType type, int depth, TextBuffer& out);

// What follows the code of an array of type `type`: its shape and its
// `count` elements, the product of the counts of `dims`, in the order of
// the data (the first dimension's index changing fastest). The first array
// of variants in the text refuses, before it writes any element, arrays
// and references among its elements that would write more than
// kMaxNestedText units (Failure::too_long).
void WriteArray(VarType type, const std::vector<Bound>& dims, std::size_t count, const ArrayElements& elements,
                TextBuffer& out, int depth);

// At least the size of what WriteArray writes for an array of `dimensions`
// dimensions and the same other arguments, counted up to just past `limit`
// units written.
TextSize MeasureArray(VarType type, std::size_t dimensions, std::size_t count, const ArrayElements& elements,
                      int depth, std::uint64_t limit);


}  // namespace quenbrook::converter
