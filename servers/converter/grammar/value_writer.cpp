#include "servers/converter/grammar/value_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "servers/converter/grammar/binary_float.h"
#include "servers/converter/grammar/ole_date.h"
#include "servers/converter/grammar/text_form.h"
#include "servers/converter/grammar/text_buffer.h"

// Writing typed value text.

namespace quenbrook::converter {
namespace {

using namespace form;

template <typename I> void AppendDecimal(I value, TextBuffer& out) {
    const std::size_t start = out.size();
    out.Truncate(start + DecimalDigits(value, out.Extend(24)));
}

// ---- Writing ------------------------------------------------------------

[[noreturn]] void FailWrite(VarType type, std::u16string sentence) {
    Fail(Failure::not_writable, type, {}, std::move(sentence));
}

std::size_t WriteHex8(std::uint32_t value, char16_t* out) noexcept {
    out[0] = u'0';
    out[1] = u'x';
    for (int k = 0; k < 8; ++k) out[2 + k] = u"0123456789ABCDEF"[(value >> (28 - 4 * k)) & 0xF];
    return 10;
}

std::size_t WriteCurrency(std::int64_t units, char16_t* out) noexcept {
    const bool negative = units < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::size_t length = 0;
    if (negative) out[length++] = u'-';
    length += DecimalDigits(magnitude / 10000, out + length);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction == 0) return length;
    char16_t digits[4];
    for (int k = 3; k >= 0; --k) {
        digits[k] = static_cast<char16_t>(u'0' + fraction % 10);
        fraction /= 10;
    }
    std::size_t kept = 4;
    while (digits[kept - 1] == u'0') --kept;
    out[length++] = u'.';
    for (std::size_t k = 0; k < kept; ++k) out[length++] = digits[k];
    return length;
}

void AppendDecimalValue(const Decimal& value, TextBuffer& out) {
    if (value.scale > 28) {
        FailWrite(vt::decimal, u"The VT_DECIMAL value has the scale " + Digits(int{value.scale}) +
                                   u"; a VT_DECIMAL scale is at most 28.");
    }
    // The 96-bit magnitude in 32-bit words, most significant first.
    std::uint32_t words[3] = {value.high, static_cast<std::uint32_t>(value.low >> 32),
                              static_cast<std::uint32_t>(value.low)};
    char16_t digits[40];
    int count = 0;
    while (words[0] || words[1] || words[2]) {
        std::uint64_t remainder = 0;
        for (std::uint32_t& word : words) {
            const std::uint64_t current = (remainder << 32) | word;
            word = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits[count++] = static_cast<char16_t>(u'0' + remainder);
    }
    while (count <= value.scale) digits[count++] = u'0';
    if (value.negative) out.push_back(u'-');
    for (int k = count - 1; k >= 0; --k) {
        out.push_back(digits[k]);
        if (k == value.scale && k != 0) out.push_back(u'.');
    }
}

QUENBROOK_EVERY_ELEMENT bool NeedsQuotes(Text text) noexcept {
    if (text.empty() || IsBlank(text.front()) || IsBlank(text.back()) || text.front() == u'[') {
        return true;
    }
    return scan::CommaOrQuote(text, 0) != text.size();
}

// The text in quotes, each quote in it doubled: copied a run between
// quotes at a time.
void AppendQuoted(Text text, TextBuffer& out) {
    out.push_back(u'"');
    for (std::size_t from = 0;;) {
        const std::size_t quote = text.find(u'"', from);
        if (quote == npos) {
            out += text.substr(from);
            break;
        }
        out += text.substr(from, quote + 1 - from);
        out.push_back(u'"');
        from = quote + 1;
    }
    out.push_back(u'"');
}

void WriteTyped(const Value& value, TextBuffer& out, int depth);
TextSize MeasureTyped(const Value& value, int depth, std::uint64_t limit);

// The types whose text has a known longest form: every type held as a
// number but dates, which between milliseconds take more digits.
template <VarType T>
inline constexpr bool kBoundedText = std::is_arithmetic_v<StorageOf<T>> && T != vt::date;

// The text of a number of a bounded type, written at `out`, which has
// room for kNumberTextRoom units: a double's text is widened with a copy
// of fixed length, which may write past the text. Returns the length.
template <VarType T> QUENBROOK_EVERY_ELEMENT std::size_t WriteNumberAt(const StorageOf<T>& value, char16_t* out) noexcept {
    static_assert(kBoundedText<T>);
    if constexpr (T == vt::boolean) {
        const std::u16string_view text = value ? u"True" : u"False";
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
        return text.size();
    } else if constexpr (T == vt::r4) {
        return WriteFloat(value, out);
    } else if constexpr (T == vt::r8) {
        return WriteDouble(value, out);
    } else if constexpr (T == vt::cy) {
        return WriteCurrency(value, out);
    } else if constexpr (T == vt::error) {
        return WriteHex8(static_cast<std::uint32_t>(value), out);
    } else {
        return DecimalDigits(value, out);
    }
}

template <VarType T> void WriteScalar(const StorageOf<T>& value, TextBuffer& out) {
    if constexpr (kBoundedText<T>) {
        const std::size_t start = out.size();
        out.Truncate(start + WriteNumberAt<T>(value, out.Extend(kNumberTextRoom)));
    } else if constexpr (T == vt::bstr) {
        out += value.view();
    } else if constexpr (T == vt::date) {
        if (!WriteDate(value, out)) {
            std::u16string number;
            WriteDouble(value, number);
            FailWrite(vt::date, u"The VT_DATE value " + number +
                                    u" is outside the dates 0100-01-01 to 9999-12-31.");
        }
    } else {
        static_assert(T == vt::decimal);
        AppendDecimalValue(value, out);
    }
}

// The longest text of a double: -2.2250738585072014e-308.
constexpr std::size_t kLongestDoubleText = 24;

// Room for an element of a number array of T and its comma: the longest
// text of the type, which no element of a bounded type passes (dates that
// lie between milliseconds take more, and grow the text).
template <VarType T> constexpr std::size_t NumberElementRoom() {
    switch (T) {
    case vt::r8: return kLongestDoubleText + 1;
    case vt::r4: return 16;    // -1.17549435e-38
    case vt::date: return 24;  // 2024-05-01T13:45:30.250
    case vt::cy: return 22;    // -922337203685477.5808
    case vt::boolean: return 6;
    case vt::error: return 11;
    default:                   // whole numbers: their longest, their sign and a comma
        return std::numeric_limits<StorageOf<T>>::digits10 + 3;
    }
}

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

// Calls each(index, element) for the elements of an array in order, read
// kBlock at a time by read(first, count, block), while it returns true.
template <typename Item, typename Read, typename Each>
void ForEachInBlocks(std::size_t count, Read&& read, Each&& each) {
    Item block[ArrayElements::kBlock];
    for (std::size_t first = 0; first < count; first += ArrayElements::kBlock) {
        const std::size_t n = std::min(count - first, ArrayElements::kBlock);
        read(first, n, block);
        for (std::size_t k = 0; k < n; ++k) {
            if (!each(first + k, block[k])) return;
        }
    }
}

template <typename Each> void ForEachVariant(const ArrayElements& elements, std::size_t count, Each&& each) {
    ForEachInBlocks<ArrayElements::Variant>(
        count, [&](std::size_t first, std::size_t n, ArrayElements::Variant* block) { elements.VariantsAt(first, n, block); },
        each);
}

template <typename Each> void ForEachText(const ArrayElements& elements, std::size_t count, Each&& each) {
    ForEachInBlocks<Text>(
        count, [&](std::size_t first, std::size_t n, Text* block) { elements.TextsAt(first, n, block); }, each);
}

// An element of a VT_VARIANT array that holds a number of type `type` at
// `number`: quoted, for its text holds the comma after its code; a
// number's text holds no quote to double. False (nothing written) for a
// type not held as a number.
bool WriteVariantNumber(VarType type, const void* number, TextBuffer& out) {
    bool written = false;
    VisitElementType(type, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            // Read as its type: a copy of its bytes goes through two 32-bit
            // registers on a 32-bit target, and a double read back whole
            // from them waits for both.
            const StorageOf<T> value = *static_cast<const StorageOf<T>*>(number);
            // The opening quote, the code and its comma are known here ("3,
            // for VT_I4): no digits of the code are worked out for each element.
            static_assert(T < 100, "the code of a number type has one or two digits");
            constexpr char16_t kPrefix[] = {u'"', static_cast<char16_t>(u'0' + (T < 10 ? T : T / 10)),
                                            T < 10 ? u',' : static_cast<char16_t>(u'0' + T % 10), u','};
            constexpr std::size_t kPrefixLength = T < 10 ? 3 : 4;
            if constexpr (kBoundedText<T>) {
                // Its longest text and the closing quote fit in the room
                // its writer needs: one check of room for the element.
                const std::size_t start = out.size();
                char16_t* const text = out.Extend(kPrefixLength + kNumberTextRoom);
                std::memcpy(text, kPrefix, sizeof kPrefix);
                std::size_t length = kPrefixLength;
                length += WriteNumberAt<T>(value, text + length);
                text[length++] = u'"';
                out.Truncate(start + length);
            } else {
                out.append(kPrefix, kPrefixLength);
                WriteScalar<T>(value, out);
                out.push_back(u'"');
            }
            written = true;
        }
    });
    return written;
}

// An element of a VT_VARIANT array of any other kind: always quoted, for
// its text holds the comma after its code. Written in place, then each
// quote in it doubled.
void WriteQuotedVariant(const ArrayElements& elements, std::size_t index, VarType type, TextBuffer& out,
                        int depth) {
    out.push_back(u'"');
    const std::size_t start = out.size();
    elements.WriteVariant(index, out, depth);
    // Only texts, and arrays or references that may hold them, write quotes.
    const bool holds_text = (type & ~vt::byref) == vt::bstr || (type & (vt::array | vt::byref)) != 0;
    const auto quotes = holds_text
                            ? static_cast<std::size_t>(std::count(out.data() + start, out.data() + out.size(), u'"'))
                            : 0;
    if (quotes != 0) {
        std::size_t from = out.size();
        out.Extend(quotes);
        char16_t* text = out.data();
        std::size_t to = out.size();
        while (from > start) {
            const char16_t c = text[--from];
            text[--to] = c;
            if (c == u'"') text[--to] = c;
        }
    }
    out.push_back(u'"');
}

void CheckDimensions(VarType type, const std::vector<Bound>& dims) {
    if (dims.empty() || dims.size() > kMaxDimensions) {
        FailWrite(type, u"The " + TypeName(type) + u" value has " + Digits(dims.size()) +
                            u" dimensions; an array has 1 to 64.");
    }
}

// The shape of an array, when it is not one dimension counted from 0.
void WriteShape(const std::vector<Bound>& dims, TextBuffer& out) {
    if (dims.size() == 1 && dims[0].lower == 0) return;
    out.push_back(u'[');
    bool any_lower = false;
    for (std::size_t k = 0; k < dims.size(); ++k) {
        if (k) out.push_back(u'x');
        AppendDecimal(dims[k].count, out);
        any_lower |= dims[k].lower != 0;
    }
    if (any_lower) {
        out.push_back(u'@');
        for (std::size_t k = 0; k < dims.size(); ++k) {
            if (k) out.push_back(u',');
            AppendDecimal(dims[k].lower, out);
        }
    }
    out.push_back(u']');
}

// The elements of a Value's array, in the model's vectors.
class ValueElements final : public ArrayElements {
public:
    explicit ValueElements(const Array& array) : array_(array) {}

    const void* Numbers() const override {
        return std::visit([](const auto& items) -> const void* { return items.data(); }, array_.data);
    }
    void TextsAt(std::size_t first, std::size_t count, std::u16string_view* out) const override {
        const auto& texts = array_.Elements<vt::bstr>();
        for (std::size_t k = 0; k < count; ++k) out[k] = texts[first + k];
    }
    converter::Decimal Decimal(std::size_t index) const override { return array_.Elements<vt::decimal>()[index]; }
    void VariantsAt(std::size_t first, std::size_t count, Variant* out) const override {
        for (std::size_t k = 0; k < count; ++k) {
            const Value& item = array_.Elements<vt::variant>()[first + k];
            Variant& variant = out[k];
            variant = {item.type(), nullptr, 0};
            if (const auto* text = std::get_if<TextValue>(&item.data())) variant.text_length = text->size();
            // A number only when it is held as its type says; a value that
            // holds another is refused when it is written in full.
            VisitElementType(item.type(), [&](auto tag) {
                if constexpr (std::is_arithmetic_v<StorageOf<decltype(tag)::value>>) {
                    variant.number = std::get_if<StorageOf<decltype(tag)::value>>(&item.data());
                }
            });
        }
    }
    void WriteVariant(std::size_t index, TextBuffer& out, int depth) const override {
        WriteTyped(array_.Elements<vt::variant>()[index], out, depth);
    }
    TextSize MeasureVariant(std::size_t index, int depth, std::uint64_t limit) const override {
        return MeasureTyped(array_.Elements<vt::variant>()[index], depth, limit);
    }

private:
    const Array& array_;
};

void WriteData(VarType type, const Value::Data& data, TextBuffer& out, int depth) {
    const auto mismatch = [&]() {
        FailWrite(type, u"The " + TypeName(type) + u" value does not hold data of its type.");
    };
    if (type & vt::byref) {
        const VarType base = type & ~vt::byref;
        if (base == vt::variant) {
            const auto* referenced = std::get_if<Referenced>(&data);
            if (!referenced) mismatch();
            WriteTyped(referenced->get(), out, depth + 1);
            return;
        }
        WriteData(base, data, out, depth);
        return;
    }
    if (type & vt::array) {
        const auto* array = std::get_if<Boxed<Array>>(&data);
        if (!array || (type & ~(vt::array | vt::type_mask))) mismatch();
        const Array& held = array->get();
        const VarType element = type & vt::type_mask;
        if (held.element != element) {
            FailWrite(type, u"The " + TypeName(type) + u" value holds elements of the type " +
                                TypeName(held.element) + u".");
        }
        // The vector of the element type's storage, or a fault of whoever made the value.
        bool fits = false;
        const bool known = VisitElementType(element, [&](auto tag) {
            fits = std::holds_alternative<std::vector<StorageOf<decltype(tag)::value>>>(held.data);
        });
        if (known && !fits) {
            FailWrite(type, u"The " + TypeName(type) + u" value's elements are not of its type.");
        }
        WriteArray(type, held.dims, held.size(), ValueElements(held), out, depth);
        return;
    }
    if (type == vt::empty || type == vt::null) return;
    if (type == vt::dispatch || type == vt::unknown || type == vt::record) {
        FailWrite(type, u"A " + TypeName(type) + u" value holds an object, which has no text.");
    }
    if (type == vt::variant) mismatch();  // VT_VARIANT only ever comes by reference
    const bool known = VisitElementType(type, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (T != vt::variant) {
            const auto* value = std::get_if<StorageOf<T>>(&data);
            if (!value) mismatch();
            WriteScalar<T>(*value, out);
        }
    });
    if (!known) {
        FailWrite(type, u"The type " + TypeName(type) + u" (" + Digits(type) + u") has no text form.");
    }
}

void WriteTyped(const Value& value, TextBuffer& out, int depth) {
    WriteCode(value.type(), depth, out);
    WriteData(value.type(), value.data(), out, depth);
}

// At least the size of what WriteTyped writes for `value`, counted up to
// just past `limit` units.
TextSize MeasureTyped(const Value& value, int depth, std::uint64_t limit) {
    constexpr std::uint64_t kCode = 6;  // 16392, at most
    TextSize size;
    if (const auto* referenced = std::get_if<Referenced>(&value.data())) {
        size = MeasureTyped(referenced->get(), depth + 1, limit);
    } else if (const auto* array = std::get_if<Boxed<Array>>(&value.data())) {
        const Array& held = array->get();
        size = MeasureArray(value.type(), held.dims.size(), held.size(), ValueElements(held), depth, limit);
    } else if (const auto* text = std::get_if<TextValue>(&value.data())) {
        size = {text->size(), static_cast<std::uint64_t>(std::count(text->view().begin(), text->view().end(), u'"')),
                text->size()};
    } else {
        size = {kScalarTextRoom, 0, kScalarTextRoom};
    }
    size.units += kCode;
    size.written += kCode;
    return size;
}

// The most units an element of a number array of T takes with its comma.
template <VarType T> constexpr std::size_t MeasuredRoom() {
    return T == vt::date ? 40 : NumberElementRoom<T>();  // a date between milliseconds has more digits
}
}  // namespace

TextSize MeasureArray(VarType type, std::size_t dimensions, std::size_t count, const ArrayElements& elements,
                      int depth, std::uint64_t limit) {
    // The shape: its brackets and each dimension's count and lower bound.
    TextSize size{2 + std::uint64_t{dimensions} * 24, 0, 0};
    const auto each = [&](std::uint64_t room) {
        size.units = count > (limit + 1) / room ? limit + 1 : size.units + count * room;
    };
    VisitElementType(type & vt::type_mask, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            each(MeasuredRoom<T>());
        } else if constexpr (T == vt::decimal) {
            each(kScalarTextRoom);
        } else if constexpr (T == vt::bstr) {
            ForEachText(elements, count, [&](std::size_t, Text text) {
                if (size.units > limit) return false;
                size.units += text.size() + 1;
                if (NeedsQuotes(text)) {
                    const auto quotes = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), u'"'));
                    size.units += quotes + 2;
                    size.quotes += 2 * quotes + 2;
                }
                return true;
            });
        } else if constexpr (T == vt::variant) {
            if (depth + 1 > kMaxVariantNesting) return;  // refused when written
            ForEachVariant(elements, count, [&](std::size_t i, const ArrayElements::Variant& item) {
                if (size.units + size.written > limit) return false;
                TextSize inner;
                bool number = false;
                if (item.number) {
                    VisitElementType(item.type, [&](auto element) {
                        constexpr VarType E = decltype(element)::value;
                        if constexpr (std::is_arithmetic_v<StorageOf<E>>) {
                            inner.units = MeasuredRoom<E>() + 2;  // its code and comma
                            number = true;
                        }
                    });
                }
                if (!number) inner = elements.MeasureVariant(i, depth + 1, limit - size.units - size.written);
                // Written, then written again with its quotes doubled, a
                // pair around it and its comma.
                size.units += inner.units + inner.quotes + 3;
                size.quotes += 2 * inner.quotes + 2;
                size.written += inner.written;
                return true;
            });
        }
    });
    // What this array writes itself is written once more: its own units.
    size.written = std::min(size.written + size.units, limit + 1);
    size.units = std::min(size.units, limit + 1);
    size.quotes = std::min(size.quotes, limit + 1);
    return size;
}

void WriteCode(VarType type, int depth, TextBuffer& out) {
    if (depth > kMaxVariantNesting) {
        FailWrite(type, u"The " + TypeName(type) + u" value nests more than " + Digits(kMaxVariantNesting) +
                            u" levels deep.");
    }
    AppendDecimal(type, out);
    out.push_back(u',');
}

void WriteArray(VarType type, const std::vector<Bound>& dims, std::size_t count, const ArrayElements& elements,
                TextBuffer& out, int depth) {
    CheckDimensions(type, dims);
    if (ElementCount(dims) != count) {
        FailWrite(type, u"The " + TypeName(type) + u" value's elements do not fill its shape.");
    }
    WriteShape(dims, out);
    const bool known = VisitElementType(type & vt::type_mask, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (kBoundedText<T>) {
            // Room for the longest text of every element, made once; the
            // elements are then written with no check of room between them.
            const auto* items = static_cast<const StorageOf<T>*>(elements.Numbers());
            if (count > (std::numeric_limits<std::size_t>::max() - kNumberTextRoom) / NumberElementRoom<T>()) {
                throw std::bad_alloc();
            }
            const std::size_t start = out.size();
            char16_t* const first = out.Extend(count * NumberElementRoom<T>() + kNumberTextRoom);
            char16_t* at = first;
            for (std::size_t i = 0; i < count; ++i) {
                if (i != 0) *at++ = u',';
                at += WriteNumberAt<T>(items[i], at);
            }
            out.Truncate(start + static_cast<std::size_t>(at - first));
        } else if constexpr (T == vt::date) {
            const auto* items = static_cast<const StorageOf<T>*>(elements.Numbers());
            out.Reserve(out.size() + count * NumberElementRoom<T>());
            for (std::size_t i = 0; i < count; ++i) {
                if (i != 0) out.push_back(u',');
                WriteScalar<T>(items[i], out);
            }
        } else if constexpr (T == vt::bstr) {
            // Room for every element, its comma and its quotes, made once;
            // the elements are written into it through a pointer. A text
            // to quote goes through the buffer, for its doubled quotes take
            // more, and so does one longer than its room (an array changed
            // since it was measured), so that nothing is written past it.
            std::size_t room = 0;
            ForEachText(elements, count, [&](std::size_t, Text text) {
                const std::size_t need = TextElementRoom(text.size());
                if (need > std::numeric_limits<std::size_t>::max() - room) throw std::bad_alloc();
                room += need;
                return true;
            });
            char16_t* at = out.Extend(room);
            ForEachText(elements, count, [&](std::size_t i, Text text) {
                const std::size_t need = TextElementRoom(text.size());
                const bool fits = need <= room;
                const bool quoted = NeedsQuotes(text);
                room = fits ? room - need : 0;
                if (fits && !quoted) {
                    if (i != 0) *at++ = u',';
                    std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
                    at += text.size();
                    return true;
                }
                out.Truncate(static_cast<std::size_t>(at - out.data()));
                if (i != 0) out.push_back(u',');
                if (quoted) AppendQuoted(text, out);
                else out.append(text);
                at = out.Extend(room);
                return true;
            });
            out.Truncate(static_cast<std::size_t>(at - out.data()));
        } else if constexpr (T == vt::decimal) {
            for (std::size_t i = 0; i < count; ++i) {
                if (i != 0) out.push_back(u',');
                AppendDecimalValue(elements.Decimal(i), out);
            }
        } else {
            // An element this deep is refused when it is written in full.
            const bool deepest = depth + 1 > kMaxVariantNesting;
            // The first array of variants in the text measures, before any
            // of its elements is written, what its arrays and references
            // write, the arrays inside it included; its scalars write no
            // more than they hold.
            const bool measure = !deepest && out.FirstArrayOfVariants();
            std::uint64_t nested = 0;
            std::size_t room = out.size();
            ForEachVariant(elements, count, [&](std::size_t i, const ArrayElements::Variant& item) {
                if (measure && (item.type & (vt::array | vt::byref)) && nested <= kMaxNestedText) {
                    // Written, then written again quoted with its quotes
                    // doubled: room for all of it, which the text never
                    // has to grow past.
                    const TextSize inner = elements.MeasureVariant(i, depth + 1, kMaxNestedText - nested);
                    nested += inner.written + inner.units + inner.quotes + 2;
                    room += static_cast<std::size_t>(std::min<std::uint64_t>(inner.units + inner.quotes + 3, kMaxNestedText));
                } else {
                    room += VariantElementRoom(item.type, item.text_length);
                }
                return true;
            });
            if (nested > kMaxNestedText) {
                Fail(Failure::too_long, type, {},
                     u"The " + TypeName(type) + u" value's arrays and references would write more than " +
                         Digits(kMaxNestedText) + u" characters, counted once for each array of variants that holds them.");
            }
            out.Reserve(room);
            ForEachVariant(elements, count, [&](std::size_t i, const ArrayElements::Variant& item) {
                if (i != 0) out.push_back(u',');
                if (deepest || !item.number || !WriteVariantNumber(item.type, item.number, out)) {
                    WriteQuotedVariant(elements, i, item.type, out, depth + 1);
                }
                return true;
            });
        }
    });
    if (!known) {
        FailWrite(type, u"The type " + TypeName(type) + u" (" + Digits(type) + u") has no text form.");
    }
}

std::u16string WriteTypedValueText(const Value& value) {
    std::u16string text;
    {
        StringTextBuffer out(text);
        WriteTyped(value, out, 0);
    }
    return text;
}

void WriteTypedValueText(const Value& value, TextBuffer& out, int depth) { WriteTyped(value, out, depth); }

}  // namespace quenbrook::converter
