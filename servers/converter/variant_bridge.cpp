#include "servers/converter/variant_bridge.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/value_text.h"

namespace quenbrook::converter {
namespace {

[[noreturn]] void NoText(VarType type, std::u16string sentence) {
    throw ConversionError(Failure::not_writable, type, {}, std::move(sentence));
}

bool IsObject(VarType base) noexcept {
    return base == vt::dispatch || base == vt::unknown || base == vt::record;
}

[[noreturn]] void ObjectHasNoText(VarType type) {
    NoText(type, u"A " + TypeName(type) + u" value holds an object, which has no text.");
}

// The element as the runtime stores it in a SAFEARRAY.
template <VarType T> using Stored = std::conditional_t<
    T == vt::bstr, BSTR,
    std::conditional_t<T == vt::variant, VARIANT,
                       std::conditional_t<T == vt::decimal, DECIMAL, StorageOf<T>>>>;

// SafeArrayAccessData for one scope; an array whose data cannot be
// reached has no text.
class AccessedData {
public:
    AccessedData(SAFEARRAY* array, VarType type) : data_(array) {
        if (!data_) NoText(type, u"The data of the " + TypeName(type) + u" value cannot be reached.");
    }
    void* get() const noexcept { return data_.data(); }

private:
    safearray_data data_;
};

Decimal FromDecimal(const DECIMAL& value) noexcept {
    Decimal result;
    result.scale = value.scale;
    result.negative = (value.sign & DECIMAL_NEG) != 0;
    result.high = value.Hi32;
    result.low = value.Lo64;
    return result;
}

DECIMAL ToDecimal(const Decimal& value) noexcept {
    DECIMAL result{};
    result.scale = value.scale;
    result.sign = value.negative ? DECIMAL_NEG : 0;
    result.Hi32 = value.high;
    result.Lo64 = value.low;
    return result;
}

TextValue BorrowBstr(BSTR text) { return TextValue::Borrowed(BstrView(text)); }

Value FromVariant(const VARIANT& variant);

// The dimensions of a SAFEARRAY of type `type` (VT_ARRAY | element), and
// in `total` its element count.
std::vector<Bound> ShapeOf(SAFEARRAY* array, VarType type, std::size_t& total) {
    if (!array) NoText(type, u"The " + TypeName(type) + u" value holds no array (a null SAFEARRAY).");
    if (IsObject(type & vt::type_mask)) ObjectHasNoText(type);
    const UINT dimensions = SafeArrayGetDim(array);
    if (dimensions == 0) NoText(type, u"The " + TypeName(type) + u" value's array has no dimensions.");
    std::vector<Bound> dims;
    total = 1;
    for (UINT d = 1; d <= dimensions; ++d) {
        LONG lower = 0, upper = 0;
        SafeArrayGetLBound(array, d, &lower);
        SafeArrayGetUBound(array, d, &upper);
        const LONGLONG count = static_cast<LONGLONG>(upper) - lower + 1;
        if (count < 0) NoText(type, u"The " + TypeName(type) + u" value's array has broken bounds.");
        dims.push_back({static_cast<std::uint32_t>(count), lower});
        total *= static_cast<std::size_t>(count);
    }
    return dims;
}

template <VarType T> void CheckElementSize(SAFEARRAY* array, VarType type) {
    if (SafeArrayGetElemsize(array) != sizeof(Stored<T>)) {
        NoText(type, u"The elements of the " + TypeName(type) + u" value are not of its type.");
    }
}

Array FromSafeArray(const SAFEARRAY* const_array, VarType type) {
    auto* array = const_cast<SAFEARRAY*>(const_array);  // the runtime's calls take no const
    const VarType element = type & vt::type_mask;
    Array result;
    result.element = element;
    std::size_t total = 0;
    result.dims = ShapeOf(array, type, total);
    const bool known = VisitElementType(element, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        CheckElementSize<T>(array, type);
        std::vector<StorageOf<T>> elements;
        const AccessedData data(array, type);
        const auto* stored = static_cast<const Stored<T>*>(data.get());
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            elements.resize(total);
            if (total) std::memcpy(elements.data(), stored, total * sizeof(StorageOf<T>));
        } else {
            elements.reserve(total);
            for (std::size_t i = 0; i < total; ++i) {
                if constexpr (T == vt::bstr) elements.push_back(BorrowBstr(stored[i]));
                else if constexpr (T == vt::decimal) elements.push_back(FromDecimal(stored[i]));
                else elements.push_back(FromVariant(stored[i]));
            }
        }
        result.data = std::move(elements);
    });
    if (!known) {
        NoText(type, u"The type " + TypeName(type) + u" has no text form.");
    }
    return result;
}

// The scalar of type `type` stored at `data`: the VARIANT's own value or
// the place a reference refers to.
Value::Data ScalarAt(VarType type, VarType base, const void* data) {
    if (IsObject(base)) ObjectHasNoText(type);
    if (base == vt::bstr) return BorrowBstr(*static_cast<const BSTR*>(data));
    if (base == vt::decimal) return FromDecimal(*static_cast<const DECIMAL*>(data));
    Value::Data result;
    const bool known = base != vt::variant && VisitElementType(base, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            StorageOf<T> value{};
            std::memcpy(&value, data, sizeof value);
            result = value;
        }
    });
    if (!known) NoText(type, u"The type " + TypeName(type) + u" has no text form.");
    return result;
}

// The value a VARIANT holds. Its texts are borrowed from the VARIANT's
// BSTRs: the VARIANT must outlive the value.
Value FromVariant(const VARIANT& variant) {
    const VarType type = V_VT(&variant);
    if (type & vt::byref) {
        const VarType base = type & ~vt::byref;
        if (base == vt::variant) return Value(type, Referenced(FromVariant(*V_VARIANTREF(&variant))));
        if (base & vt::array) return Value(type, FromSafeArray(*V_ARRAYREF(&variant), base));
        if (base == vt::empty || base == vt::null) NoText(type, u"The type " + TypeName(type) + u" has no text form.");
        return Value(type, ScalarAt(type, base, V_BYREF(&variant)));
    }
    if (type & vt::array) return Value(type, FromSafeArray(V_ARRAY(&variant), type));
    if (type == vt::empty || type == vt::null) return Value(type, std::monostate{});
    // A DECIMAL fills the whole VARIANT; every other value sits in its union.
    const void* data = type == vt::decimal ? static_cast<const void*>(&V_DECIMAL(&variant))
                                           : static_cast<const void*>(&V_UI1(&variant));
    return Value(type, ScalarAt(type, type, data));
}

SAFEARRAY* ToSafeArray(const Array& array, VarType type) {
    std::vector<SAFEARRAYBOUND> bounds;
    for (const Bound& dim : array.dims) bounds.push_back({dim.count, dim.lower});
    unique_safearray result(SafeArrayCreate(array.element, static_cast<UINT>(bounds.size()), bounds.data()));
    if (!result) {
        throw ConversionError(Failure::not_from_text, type, {},
                              u"The runtime could not make a " + TypeName(type) + u" array of " +
                                  u"this shape.");
    }
    const bool known = VisitElementType(array.element, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        const auto& elements = array.Elements<T>();
        const AccessedData data(result.get(), type);
        auto* stored = static_cast<Stored<T>*>(data.get());
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            if (!elements.empty()) {
                std::memcpy(stored, elements.data(), elements.size() * sizeof(StorageOf<T>));
            }
        } else {
            // The array owns what is stored as soon as it is stored, and
            // frees it should a later element fail.
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if constexpr (T == vt::bstr) stored[i] = ToBstr(elements[i]);
                else if constexpr (T == vt::decimal) stored[i] = ToDecimal(elements[i]);
                else ToVariant(elements[i], stored[i]);
            }
        }
    });
    if (!known) {
        throw ConversionError(Failure::not_from_text, type, {},
                              u"The type " + TypeName(type) + u" cannot be made.");
    }
    return result.release();
}

// Texts and variants of an array straight from the SAFEARRAY to the text,
// element by element.
template <VarType T> std::u16string StreamedArrayText(SAFEARRAY* array, VarType type) {
    std::size_t total = 0;
    const std::vector<Bound> dims = ShapeOf(array, type, total);
    CheckElementSize<T>(array, type);
    const AccessedData data(array, type);
    const auto* stored = static_cast<const Stored<T>*>(data.get());
    // Room for each element's text, its comma and a pair of quotes, and
    // for variants their code and comma.
    std::size_t room = 32;
    for (std::size_t i = 0; i < total; ++i) {
        if constexpr (T == vt::bstr) {
            room += SysStringLen(stored[i]) + 3;
        } else {
            room += 8 + (V_VT(&stored[i]) == VT_BSTR ? SysStringLen(V_BSTR(&stored[i])) + 2 : 24);
        }
    }
    std::u16string out;
    out.reserve(room);
    ArrayTextWriter writer(type, dims, out);
    for (std::size_t i = 0; i < total; ++i) {
        if constexpr (T == vt::bstr) writer.Text(BstrView(stored[i]));
        else writer.Variant(FromVariant(stored[i]));
    }
    return out;
}

}  // namespace

std::u16string TypedValueText(const VARIANT& variant) {
    switch (V_VT(&variant)) {
    case vt::array | vt::bstr: return StreamedArrayText<vt::bstr>(V_ARRAY(&variant), V_VT(&variant));
    case vt::array | vt::variant: return StreamedArrayText<vt::variant>(V_ARRAY(&variant), V_VT(&variant));
    default: return WriteTypedValueText(FromVariant(variant));
    }
}

void ToVariant(const Value& value, VARIANT& out) {
    const VarType type = value.type();
    VARIANT result;
    VariantInit(&result);
    if (type & vt::array) {
        V_ARRAY(&result) = ToSafeArray(value.as<Array>(), type);
        V_VT(&result) = type;
        out = result;
        return;
    }
    switch (type) {
    case vt::empty:
    case vt::null:
        break;
    case vt::bstr:
        V_BSTR(&result) = ToBstr(value.as<TextValue>());
        break;
    case vt::decimal:
        // Written before the type: the DECIMAL's first field is where the
        // VARIANT keeps its type.
        V_DECIMAL(&result) = ToDecimal(value.as<Decimal>());
        break;
    default: {
        const bool known = type != vt::variant && VisitElementType(type, [&](auto tag) {
            constexpr VarType T = decltype(tag)::value;
            if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
                const StorageOf<T> scalar = value.as<StorageOf<T>>();
                std::memcpy(&V_UI1(&result), &scalar, sizeof scalar);
            }
        });
        if (!known) {
            throw ConversionError(Failure::not_from_text, type, {},
                                  u"The type " + TypeName(type) + u" cannot be made.");
        }
    }
    }
    V_VT(&result) = type;
    out = result;
}

std::u16string_view BstrView(BSTR text) noexcept {
    // A BSTR's characters are 16-bit units.
    const std::wstring_view view = bstr_view(text);
    return std::u16string_view(reinterpret_cast<const char16_t*>(view.data()), view.size());
}

BSTR ToBstr(std::u16string_view text) {
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!result) throw std::bad_alloc();
    std::memcpy(result, text.data(), text.size() * sizeof(char16_t));
    return result;
}

}  // namespace quenbrook::converter
