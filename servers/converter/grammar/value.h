#pragma once
// The converter's portable model of an automation value: the VARTYPE code
// and the value in the same representation a VARIANT gives it, so that the
// bridge to VARIANT and SAFEARRAY copies memory rather than converting.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/vartype.h"

namespace quenbrook::converter {

using VarType = std::uint16_t;

// The VARTYPE codes the converter names, from the one table of type codes.
namespace vt {
// The code of the type named `name` in the table; no constant without a row.
consteval VarType Code(std::string_view name) {
    for (const vartype_row& row : kVartypes) {
        if (name == row.name) return row.code;
    }
    throw "a type the table of type codes does not have";
}
inline constexpr VarType empty = Code("VT_EMPTY");
inline constexpr VarType null = Code("VT_NULL");
inline constexpr VarType i2 = Code("VT_I2");
inline constexpr VarType i4 = Code("VT_I4");
inline constexpr VarType r4 = Code("VT_R4");
inline constexpr VarType r8 = Code("VT_R8");
inline constexpr VarType cy = Code("VT_CY");
inline constexpr VarType date = Code("VT_DATE");
inline constexpr VarType bstr = Code("VT_BSTR");
inline constexpr VarType dispatch = Code("VT_DISPATCH");
inline constexpr VarType error = Code("VT_ERROR");
inline constexpr VarType boolean = Code("VT_BOOL");
inline constexpr VarType variant = Code("VT_VARIANT");
inline constexpr VarType unknown = Code("VT_UNKNOWN");
inline constexpr VarType decimal = Code("VT_DECIMAL");
inline constexpr VarType i1 = Code("VT_I1");
inline constexpr VarType ui1 = Code("VT_UI1");
inline constexpr VarType ui2 = Code("VT_UI2");
inline constexpr VarType ui4 = Code("VT_UI4");
inline constexpr VarType i8 = Code("VT_I8");
inline constexpr VarType ui8 = Code("VT_UI8");
inline constexpr VarType int_ = Code("VT_INT");
inline constexpr VarType uint = Code("VT_UINT");
inline constexpr VarType record = Code("VT_RECORD");
inline constexpr VarType array = kVtArray;
inline constexpr VarType byref = kVtByref;
inline constexpr VarType type_mask = kVtTypeMask;
}  // namespace vt

// "VT_ARRAY | VT_I2", "VT_BYREF | VT_BSTR", or the number for a code
// without a name ("VT 999").
std::u16string TypeName(VarType type);

// VT_DECIMAL: a 96-bit magnitude, a sign and a power-of-ten scale (0 to 28).
struct Decimal {
    std::uint8_t scale = 0;
    bool negative = false;
    std::uint32_t high = 0;  // bits 64 to 95 of the magnitude
    std::uint64_t low = 0;
    bool operator==(const Decimal&) const = default;
};

class Value;

// The text of a VT_BSTR value, in UTF-16 units: either its own copy or
// borrowed. A borrowed text refers to units that outlive it, as the input
// of one conversion outlives the values made from it during the call;
// borrowing saves an allocation and a copy for each text of an array.
// Like a BSTR, a text holds at most 4294967295 units (std::length_error
// beyond), which keeps it, and a Value, small.
class TextValue {
public:
    TextValue() noexcept = default;
    // Copies of the text.
    TextValue(std::u16string_view text);
    TextValue(const std::u16string& text) : TextValue(std::u16string_view(text)) {}
    TextValue(const char16_t* text) : TextValue(std::u16string_view(text)) {}
    // Refers to `text`, which must outlive this value and every copy of it.
    static TextValue Borrowed(std::u16string_view text);

    // A copy of an owned text owns a copy of its own; a copy of a borrowed
    // text borrows the same units.
    TextValue(const TextValue& other);
    TextValue& operator=(const TextValue& other);
    TextValue(TextValue&& other) noexcept;
    TextValue& operator=(TextValue&& other) noexcept;
    ~TextValue();

    std::u16string_view view() const noexcept { return {data_, size_}; }
    operator std::u16string_view() const noexcept { return view(); }
    std::size_t size() const noexcept { return size_; }

    friend bool operator==(const TextValue& a, const TextValue& b) noexcept {
        return a.view() == b.view();
    }

private:
    void Swap(TextValue& other) noexcept;

    const char16_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    bool owned_ = false;  // data_ came from new char16_t[]
};

// What each scalar or element type is held as: VT_BOOL as VARIANT_BOOL
// (0 or -1), VT_CY as ten-thousandths, VT_DATE as days, VT_ERROR as the
// status code.
template <VarType T> struct Storage;
template <> struct Storage<vt::i1> { using type = std::int8_t; };
template <> struct Storage<vt::ui1> { using type = std::uint8_t; };
template <> struct Storage<vt::i2> { using type = std::int16_t; };
template <> struct Storage<vt::boolean> { using type = std::int16_t; };
template <> struct Storage<vt::ui2> { using type = std::uint16_t; };
template <> struct Storage<vt::i4> { using type = std::int32_t; };
template <> struct Storage<vt::int_> { using type = std::int32_t; };
template <> struct Storage<vt::error> { using type = std::int32_t; };
template <> struct Storage<vt::ui4> { using type = std::uint32_t; };
template <> struct Storage<vt::uint> { using type = std::uint32_t; };
template <> struct Storage<vt::i8> { using type = std::int64_t; };
template <> struct Storage<vt::cy> { using type = std::int64_t; };
template <> struct Storage<vt::ui8> { using type = std::uint64_t; };
template <> struct Storage<vt::r4> { using type = float; };
template <> struct Storage<vt::r8> { using type = double; };
template <> struct Storage<vt::date> { using type = double; };
template <> struct Storage<vt::decimal> { using type = Decimal; };
template <> struct Storage<vt::bstr> { using type = TextValue; };
template <> struct Storage<vt::variant> { using type = Value; };
template <VarType T> using StorageOf = typename Storage<T>::type;

template <VarType T> using TypeTag = std::integral_constant<VarType, T>;

// Whether a row of the table is a type of array elements: every type
// that holds a value (a number or a text), and VT_VARIANT.
constexpr bool IsElementKind(vartype_kind kind) noexcept {
    return kind == vartype_kind::number || kind == vartype_kind::text || kind == vartype_kind::variant;
}

namespace detail {
template <std::size_t I, typename F> constexpr bool VisitRow(VarType type, F& f) {
    constexpr vartype_row row = kVartypes[I];
    if constexpr (IsElementKind(row.kind)) {
        if (type == row.code) {
            f(TypeTag<row.code>{});
            return true;
        }
    }
    return false;
}
template <typename F, std::size_t... I>
bool VisitRows(VarType type, F& f, std::index_sequence<I...>) {
    return (VisitRow<I>(type, f) || ...);
}
}  // namespace detail

// Calls f(TypeTag<T>{}) for an element type of arrays (IsElementKind).
// False for any other type.
template <typename F> bool VisitElementType(VarType type, F&& f) {
    return detail::VisitRows(type, f, std::make_index_sequence<std::size(kVartypes)>{});
}

inline constexpr std::int16_t kVariantTrue = -1;
inline constexpr std::int16_t kVariantFalse = 0;

// One dimension of an array.
struct Bound {
    std::uint32_t count = 0;
    std::int32_t lower = 0;
    bool operator==(const Bound&) const = default;
};

// An array: its element type, its dimensions (the first is the one whose
// index changes fastest in the data, as in a SAFEARRAY), and the elements.
struct Array {
    VarType element = vt::empty;
    std::vector<Bound> dims;
    std::variant<std::vector<std::int8_t>, std::vector<std::uint8_t>, std::vector<std::int16_t>,
                 std::vector<std::uint16_t>, std::vector<std::int32_t>, std::vector<std::uint32_t>,
                 std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<float>,
                 std::vector<double>, std::vector<Decimal>, std::vector<TextValue>,
                 std::vector<Value>>
        data;

    template <VarType T> std::vector<StorageOf<T>>& Elements() {
        return std::get<std::vector<StorageOf<T>>>(data);
    }
    template <VarType T> const std::vector<StorageOf<T>>& Elements() const {
        return std::get<std::vector<StorageOf<T>>>(data);
    }
    std::size_t size() const noexcept;
};

bool operator==(const Array& a, const Array& b);

// A value kept on the heap and copied deeply: what keeps a Value that
// holds an array as small as one that holds a scalar, which counts for
// arrays of VT_VARIANT (a Value per element).
template <typename T> class Boxed {
public:
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;
    const T& get() const noexcept { return *value_; }
    friend bool operator==(const Boxed& a, const Boxed& b) { return a.get() == b.get(); }

private:
    std::unique_ptr<T> value_;
};

// A value held through a VT_BYREF | VT_VARIANT reference.
class Referenced {
public:
    explicit Referenced(Value value);
    Referenced(const Referenced& other);
    Referenced& operator=(const Referenced& other);
    Referenced(Referenced&&) noexcept = default;
    Referenced& operator=(Referenced&&) noexcept = default;
    ~Referenced();
    const Value& get() const noexcept { return *value_; }

private:
    std::unique_ptr<Value> value_;
};

class Value {
public:
    using Data = std::variant<std::monostate, std::int8_t, std::uint8_t, std::int16_t,
                              std::uint16_t, std::int32_t, std::uint32_t, std::int64_t,
                              std::uint64_t, float, double, Decimal, TextValue, Boxed<Array>,
                              Referenced>;

    Value() = default;
    Value(VarType type, Data data) : type_(type), data_(std::move(data)) {}

    // A scalar of type T: Value::Of<vt::i4>(5).
    template <VarType T> static Value Of(StorageOf<T> value) { return Value(T, std::move(value)); }

    VarType type() const noexcept { return type_; }
    const Data& data() const noexcept { return data_; }
    template <typename S> const S& as() const {
        if constexpr (std::is_same_v<S, Array>) return std::get<Boxed<Array>>(data_).get();
        else return std::get<S>(data_);
    }

    // Same type and same value; floating-point values compare by their
    // bits (negative zero differs from zero), except that NaNs of the same
    // sign are the same.
    friend bool operator==(const Value& a, const Value& b);

private:
    VarType type_ = vt::empty;
    Data data_;
};

}  // namespace quenbrook::converter
