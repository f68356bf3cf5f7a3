/*
 * Gives the value model its ownership and its equality. A text either owns a heap copy or borrows
 * units, and its copies and assignments go through Swap, so the owned flag travels with the
 * pointer it describes. Equality of values descends through arrays, references and nested variants
 * by calling itself, with one rule for floating-point numbers at every depth.
 */
#include "servers/converter/grammar/value.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <utility>
#include <cmath>

#include "base/vartype.h"

namespace quenbrook::converter {
namespace {

// NaNs match by sign alone, whatever their payload; the sign test also keeps 0.0 and -0.0 apart,
// which == would merge.
template <typename F> bool SameFloat(F a, F b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

// Stands in for the vector's own ==, under which an array holding a NaN would differ from its own
// copy.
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

std::u16string TypeName(VarType type) { return vartype_name<char16_t>(type); }

namespace {

std::uint32_t TextSize(std::u16string_view text) {
    // Checked before the cast, which would turn a length of 4294967296 into 0.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a text of more than 4294967295 units");
    }
    return static_cast<std::uint32_t>(text.size());
}

}  // namespace

TextValue::TextValue(std::u16string_view text) : size_(TextSize(text)), owned_(true) {
    // An empty text keeps a null data_ though owned_ is true; delete[] accepts null.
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
    // The copy is made first, so a failed allocation leaves this text as it was.
    TextValue copy(other);
    Swap(copy);
    return *this;
}

TextValue::TextValue(TextValue&& other) noexcept { Swap(other); }

TextValue& TextValue::operator=(TextValue&& other) noexcept {
    // The old units are freed when `taken` goes out of scope, and `other` is left empty.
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
    // A moved-from Referenced holds null, so it must not be copied from.
    if (this != &other) value_ = std::make_unique<Value>(*other.value_);
    return *this;
}
Referenced::~Referenced() = default;

bool operator==(const Array& a, const Array& b) {
    // The element code counts too: VT_I2 and VT_BOOL arrays share the int16_t vector. Equal
    // indexes keep std::get below from throwing.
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
                // Compares the values referred to, not their addresses.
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
