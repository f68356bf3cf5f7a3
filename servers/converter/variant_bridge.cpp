#include "servers/converter/variant_bridge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/variant_check.h"
#include "servers/converter/grammar/conversion_error.h"
#include "servers/converter/grammar/value_text.h"

namespace quenbrook::converter {
namespace {

// Throws std::bad_alloc when the runtime has no memory for it.
BSTR ToBstr(std::u16string_view text) {
    // A BSTR's characters are 16-bit units.
    return make_bstr(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size())).release();
}

[[noreturn]] void NoText(VarType type, std::u16string sentence) {
    throw ConversionError(Failure::not_writable, type, {}, std::move(sentence));
}

bool IsObject(VarType base) noexcept {
    return base == vt::dispatch || base == vt::unknown || base == vt::record;
}

[[noreturn]] void ObjectHasNoText(VarType type) {
    NoText(type, u"A " + TypeName(type) + u" value holds an object, which has no text.");
}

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

// The dimensions of a SAFEARRAY of type `type` (VT_ARRAY | element), and
// in `total` its element count. The argument check has made sure that its
// dimensions, element size, features and stored type agree with the type,
// and that its counts multiply within what memory can address; the counts
// are that check's.
std::vector<Bound> ShapeOf(SAFEARRAY* array, VarType type, std::size_t& total) {
    if (!array) NoText(type, u"The " + TypeName(type) + u" value holds no array (a null SAFEARRAY).");
    if (IsObject(type & vt::type_mask)) ObjectHasNoText(type);
    std::vector<Bound> dims;
    for (UINT d = 1; d <= array->cDims; ++d) {
        LONG lower = 0;
        SafeArrayGetLBound(array, d, &lower);
        dims.push_back({safearray_dimension_count(array, d), lower});
    }
    total = safearray_element_count(array);
    return dims;
}

// The scalar of type `type` stored at `data`: the VARIANT's own value or
// the place a reference refers to.
Value::Data ScalarAt(VarType type, VarType base, const void* data) {
    if (IsObject(base)) ObjectHasNoText(type);
    if (base == vt::bstr) return TextValue::Borrowed(BstrView(*static_cast<const BSTR*>(data)));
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

// The scalar a VARIANT holds, its own or referred to. Its text is
// borrowed from the VARIANT's BSTR: the VARIANT must outlive the value.
Value FromVariant(const VARIANT& variant) {
    const VarType type = V_VT(&variant);
    if (type & vt::byref) {
        const VarType base = type & ~vt::byref;
        if (base == vt::empty || base == vt::null) NoText(type, u"The type " + TypeName(type) + u" has no text form.");
        return Value(type, ScalarAt(type, base, V_BYREF(&variant)));
    }
    if (type == vt::empty || type == vt::null) return Value(type, std::monostate{});
    // A DECIMAL fills the whole VARIANT; every other value sits in its union.
    const void* data = type == vt::decimal ? static_cast<const void*>(&V_DECIMAL(&variant))
                                           : static_cast<const void*>(&V_UI1(&variant));
    return Value(type, ScalarAt(type, type, data));
}

// ---- Reading: the reader puts its values straight into VARIANTs -------

class SafeArrayElements;

// Puts a value into one VARIANT, which is empty before. An array is made
// at its size and its elements are read into it in place; the VARIANT
// owns the array, and so each element, as soon as it is there.
class VariantSink final : public ValueSink {
public:
    explicit VariantSink(VARIANT* slot) noexcept : slot_(slot) {}
    ~VariantSink();
    void Retarget(VARIANT* slot) noexcept { slot_ = slot; }

    void Scalar(Value value) override {
        const VarType type = value.type();
        if (type == vt::decimal) {
            // Written before the type: the DECIMAL's first field is where
            // the VARIANT keeps its type.
            V_DECIMAL(slot_) = ToDecimal(value.as<Decimal>());
        } else if (type != vt::empty && type != vt::null) {
            throw ConversionError(Failure::not_from_text, type, {}, u"The type " + TypeName(type) + u" cannot be made.");
        }
        V_VT(slot_) = type;
    }
    void Number(VarType type, const void* value, std::size_t size) override { PutNumber(*slot_, type, value, size); }

    // Every number sits at the start of the VARIANT's union. A copy of a
    // size known here, not a call of memcpy for each element.
    static void PutNumber(VARIANT& slot, VarType type, const void* value, std::size_t size) noexcept {
        void* place = &V_UI1(&slot);
        switch (size) {
        case 1: std::memcpy(place, value, 1); break;
        case 2: std::memcpy(place, value, 2); break;
        case 4: std::memcpy(place, value, 4); break;
        default: std::memcpy(place, value, 8); break;
        }
        V_VT(&slot) = type;
    }
    void Text(std::u16string_view text, bool) override {
        V_BSTR(slot_) = ToBstr(text);
        V_VT(slot_) = VT_BSTR;
    }
    ArraySink& Array(VarType element, const std::vector<Bound>& dims, std::size_t count) override;

private:
    VARIANT* slot_;
    std::unique_ptr<SafeArrayElements> elements_;  // made at the first array, kept for the next
};

// The elements of a SAFEARRAY just made, which nothing else sees yet.
// The runtime stores numbers as the model holds them; texts become BSTRs
// and variants VARIANTs where they are read.
class SafeArrayElements final : public ArraySink {
public:
    void Begin(SAFEARRAY* array, VarType type) {
        const AccessedData data(array, type);
        data_ = data.get();
    }
    void* Numbers() override { return data_; }
    void Text(std::size_t index, std::u16string_view text, bool) override {
        static_cast<BSTR*>(data_)[index] = ToBstr(text);
    }
    void Decimal(std::size_t index, const converter::Decimal& value) override {
        static_cast<DECIMAL*>(data_)[index] = ToDecimal(value);
    }
    ValueSink& Element(std::size_t index) override {
        element_.Retarget(&static_cast<VARIANT*>(data_)[index]);
        return element_;
    }
    void VariantNumber(std::size_t index, VarType type, const void* value, std::size_t size) override {
        VariantSink::PutNumber(static_cast<VARIANT*>(data_)[index], type, value, size);
    }
    void End() override {}

private:
    void* data_ = nullptr;
    VariantSink element_{nullptr};
};

VariantSink::~VariantSink() = default;

ArraySink& VariantSink::Array(VarType element, const std::vector<Bound>& dims, std::size_t) {
    const VarType type = vt::array | element;
    std::vector<SAFEARRAYBOUND> bounds;
    for (const Bound& dim : dims) bounds.push_back({dim.count, dim.lower});
    SAFEARRAY* array = SafeArrayCreate(element, static_cast<UINT>(bounds.size()), bounds.data());
    if (!array) {
        throw ConversionError(Failure::not_from_text, type, {},
                              u"The runtime could not make a " + TypeName(type) + u" array of " +
                                  u"this shape.");
    }
    V_ARRAY(slot_) = array;
    V_VT(slot_) = type;
    if (!elements_) elements_ = std::make_unique<SafeArrayElements>();
    elements_->Begin(array, type);
    return *elements_;
}

// ---- Writing: the text straight into the result BSTR ---------------------

// The text of ValueToText, written in the BSTR the caller receives: made
// at the room its writer reserves, grown if that was too little, and cut
// to its length at the end.
class BstrTextBuffer final : public TextBuffer {
public:
    BstrTextBuffer() = default;
    ~BstrTextBuffer() { SysFreeString(text_); }

    BSTR Release() {
        if (!text_) Grow(0);
        else if (size_ != capacity_) Resize(size_);
        return std::exchange(text_, nullptr);
    }

private:
    // A BSTR's length is a 32-bit count of bytes.
    static constexpr std::size_t kMaxLength = 0x7FFFFFF0;

    void Grow(std::size_t needed) override {
        std::size_t capacity = capacity_ + capacity_ / 2;
        if (capacity < needed || capacity > kMaxLength) capacity = needed;
        if (capacity > kMaxLength) throw std::bad_alloc();
        Resize(capacity);
    }
    void Resize(std::size_t length) {
        // Made empty, then grown: SysAllocStringLen with no text fills all
        // its room with zeros, which touches every page of an upper bound
        // the text may never reach; a reallocation leaves the room as it is.
        if (!text_ && !(text_ = SysAllocStringLen(nullptr, 0))) throw std::bad_alloc();
        if (!SysReAllocStringLen(&text_, nullptr, static_cast<UINT>(length))) throw std::bad_alloc();
        data_ = reinterpret_cast<char16_t*>(text_);  // a BSTR's characters are 16-bit units
        capacity_ = length;
    }

    BSTR text_ = nullptr;
};

void WriteVariantText(const VARIANT& variant, TextBuffer& out, int depth);
TextSize MeasureVariantText(const VARIANT& variant, int depth, std::uint64_t limit);

// The elements of a SAFEARRAY as the writer reads them, where they lie.
class StoredElements final : public ArrayElements {
public:
    StoredElements(SAFEARRAY* array, VarType type) : data_(array, type) {}

    const void* Numbers() const override { return data_.get(); }
    void TextsAt(std::size_t first, std::size_t count, std::u16string_view* out) const override {
        const BSTR* texts = static_cast<const BSTR*>(data_.get()) + first;
        for (std::size_t k = 0; k < count; ++k) out[k] = BstrView(texts[k]);
    }
    converter::Decimal Decimal(std::size_t index) const override {
        return FromDecimal(static_cast<const DECIMAL*>(data_.get())[index]);
    }
    void VariantsAt(std::size_t first, std::size_t count, Variant* out) const override {
        for (std::size_t k = 0; k < count; ++k) {
            const VARIANT& item = At(first + k);
            // A number sits at the start of the VARIANT's union.
            out[k] = {V_VT(&item), &V_UI1(&item), V_VT(&item) == VT_BSTR ? SysStringLen(V_BSTR(&item)) : 0};
        }
    }
    void WriteVariant(std::size_t index, TextBuffer& out, int depth) const override {
        WriteVariantText(At(index), out, depth);
    }
    TextSize MeasureVariant(std::size_t index, int depth, std::uint64_t limit) const override {
        return MeasureVariantText(At(index), depth, limit);
    }

private:
    const VARIANT& At(std::size_t index) const { return static_cast<const VARIANT*>(data_.get())[index]; }

    AccessedData data_;
};

// The typed value text of a VARIANT: arrays from their SAFEARRAY element
// by element, with no Value of the whole array; scalars through the model.
void WriteVariantText(const VARIANT& variant, TextBuffer& out, int depth) {
    const VarType type = V_VT(&variant);
    if (type == (vt::byref | vt::variant)) {
        WriteCode(type, depth, out);
        WriteVariantText(*V_VARIANTREF(&variant), out, depth + 1);
        return;
    }
    if (!(type & vt::array)) {
        WriteTypedValueText(FromVariant(variant), out, depth);
        return;
    }
    const VarType base = type & ~vt::byref;
    if (base & ~(vt::array | vt::type_mask)) {
        NoText(type, u"The " + TypeName(type) + u" value does not hold data of its type.");
    }
    SAFEARRAY* array = type & vt::byref ? *V_ARRAYREF(&variant) : V_ARRAY(&variant);
    std::size_t total = 0;
    const std::vector<Bound> dims = ShapeOf(array, base, total);
    WriteCode(type, depth, out);
    WriteArray(base, dims, total, StoredElements(array, base), out, depth);
}

// At least the size of what WriteVariantText writes, counted up to just
// past `limit` units written. What has no text counts as small: the writer
// refuses it, with the description it has always given.
TextSize MeasureVariantText(const VARIANT& variant, int depth, std::uint64_t limit) {
    constexpr std::uint64_t kCode = 6;  // 16392, at most
    const VarType type = V_VT(&variant);
    TextSize size;
    if (type == (vt::byref | vt::variant)) {
        size = MeasureVariantText(*V_VARIANTREF(&variant), depth + 1, limit);
    } else if (type & vt::array) {
        SAFEARRAY* array = type & vt::byref ? *V_ARRAYREF(&variant) : V_ARRAY(&variant);
        const VarType base = type & ~vt::byref;
        if (array && !IsObject(base & vt::type_mask)) {
            size = MeasureArray(base, array->cDims, safearray_element_count(array), StoredElements(array, base), depth,
                                limit);
        }
    } else if ((type & ~vt::byref) == vt::bstr) {
        const std::u16string_view text = BstrView(type & vt::byref ? *V_BSTRREF(&variant) : V_BSTR(&variant));
        size = {text.size(), static_cast<std::uint64_t>(std::count(text.begin(), text.end(), u'"')), text.size()};
    } else {
        size = {kScalarTextRoom, 0, kScalarTextRoom};
    }
    size.units += kCode;
    size.written += kCode;
    return size;
}

}  // namespace

BSTR TypedValueText(const VARIANT& variant) {
    BstrTextBuffer out;
    WriteVariantText(variant, out, 0);
    return out.Release();
}

void ReadVariant(std::u16string_view text, VARIANT& out) {
    unique_variant result;
    VariantSink sink(result.addressof());
    ReadTypedValueText(text, sink);
    out = result.release();
}

std::u16string_view BstrView(BSTR text) noexcept {
    // A BSTR's characters are 16-bit units.
    const std::wstring_view view = bstr_view(text);
    return std::u16string_view(reinterpret_cast<const char16_t*>(view.data()), view.size());
}

}  // namespace quenbrook::converter
