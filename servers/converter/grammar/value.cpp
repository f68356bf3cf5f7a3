#include "servers/converter/grammar/value.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <utility>
#include <cmath>

namespace quenbrook::converter {
namespace {

std::u16string_view BaseName(VarType base) {
    switch (base) {
    case vt::empty: return u"VT_EMPTY";
    case vt::null: return u"VT_NULL";
    case vt::i2: return u"VT_I2";
    case vt::i4: return u"VT_I4";
    case vt::r4: return u"VT_R4";
    case vt::r8: return u"VT_R8";
    case vt::cy: return u"VT_CY";
    case vt::date: return u"VT_DATE";
    case vt::bstr: return u"VT_BSTR";
    case vt::dispatch: return u"VT_DISPATCH";
    case vt::error: return u"VT_ERROR";
    case vt::boolean: return u"VT_BOOL";
    case vt::variant: return u"VT_VARIANT";
    case vt::unknown: return u"VT_UNKNOWN";
    case vt::decimal: return u"VT_DECIMAL";
    case vt::i1: return u"VT_I1";
    case vt::ui1: return u"VT_UI1";
    case vt::ui2: return u"VT_UI2";
    case vt::ui4: return u"VT_UI4";
    case vt::i8: return u"VT_I8";
    case vt::ui8: return u"VT_UI8";
    case vt::int_: return u"VT_INT";
    case vt::uint: return u"VT_UINT";
    case vt::record: return u"VT_RECORD";
    default: return {};
    }
}

template <typename F> bool SameFloat(F a, F b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

template <typename T> bool SameElements(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!SameFloat(a[i], b[i])) return false;
        } else {
            if (!(a[i] == b[i])) return false;
        }
    }
    return true;
}

}  // namespace

std::u16string TypeName(VarType type) {
    const std::u16string_view base = BaseName(type & vt::type_mask);
    if (base.empty() || (type & ~(vt::type_mask | vt::array | vt::byref)) != 0) {
        std::u16string text = u"VT ";
        for (char c : std::to_string(type)) text.push_back(static_cast<char16_t>(c));
        return text;
    }
    std::u16string name;
    if (type & vt::byref) name += u"VT_BYREF | ";
    if (type & vt::array) name += u"VT_ARRAY | ";
    name += base;
    return name;
}

namespace {

std::uint32_t TextSize(std::u16string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a text of more than 4294967295 units");
    }
    return static_cast<std::uint32_t>(text.size());
}

}  // namespace

TextValue::TextValue(std::u16string_view text) : size_(TextSize(text)), owned_(true) {
    if (size_ == 0) return;
    auto* units = new char16_t[size_];
    std::copy(text.begin(), text.end(), units);
    data_ = units;
}

TextValue TextValue::Borrowed(std::u16string_view text) {
    TextValue result;
    result.data_ = text.data();
    result.size_ = TextSize(text);
    return result;
}

TextValue::TextValue(const TextValue& other) {
    if (other.owned_) {
        TextValue copy(other.view());
        Swap(copy);
    } else {
        data_ = other.data_;
        size_ = other.size_;
    }
}

TextValue& TextValue::operator=(const TextValue& other) {
    TextValue copy(other);
    Swap(copy);
    return *this;
}

TextValue::TextValue(TextValue&& other) noexcept { Swap(other); }

TextValue& TextValue::operator=(TextValue&& other) noexcept {
    TextValue taken(std::move(other));
    Swap(taken);
    return *this;
}

TextValue::~TextValue() {
    if (owned_) delete[] data_;
}

void TextValue::Swap(TextValue& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owned_, other.owned_);
}

std::size_t Array::size() const noexcept {
    return std::visit([](const auto& elements) { return elements.size(); }, data);
}

Referenced::Referenced(Value value) : value_(std::make_unique<Value>(std::move(value))) {}
Referenced::Referenced(const Referenced& other)
    : value_(std::make_unique<Value>(*other.value_)) {}
Referenced& Referenced::operator=(const Referenced& other) {
    if (this != &other) value_ = std::make_unique<Value>(*other.value_);
    return *this;
}
Referenced::~Referenced() = default;

bool operator==(const Array& a, const Array& b) {
    if (a.element != b.element || a.dims != b.dims || a.data.index() != b.data.index()) {
        return false;
    }
    return std::visit(
        [&](const auto& elements) {
            using Vector = std::decay_t<decltype(elements)>;
            return SameElements(elements, std::get<Vector>(b.data));
        },
        a.data);
}

bool operator==(const Value& a, const Value& b) {
    if (a.type_ != b.type_ || a.data_.index() != b.data_.index()) return false;
    return std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            const T& other = std::get<T>(b.data_);
            if constexpr (std::is_floating_point_v<T>) {
                return SameFloat(value, other);
            } else if constexpr (std::is_same_v<T, Referenced>) {
                return value.get() == other.get();
            } else if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else {
                return value == other;
            }
        },
        a.data_);
}

}  // namespace quenbrook::converter
