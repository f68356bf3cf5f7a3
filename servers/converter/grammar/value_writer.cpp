#include "servers/converter/grammar/value_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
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

template <typename F> void AppendNumber(F value, TextBuffer& out) {
    const std::size_t start = out.size();
    char16_t* room = out.Extend(kNumberTextRoom);
    if constexpr (std::is_same_v<F, float>) out.Truncate(start + WriteFloat(value, room));
    else out.Truncate(start + WriteDouble(value, room));
}

// ---- Writing ------------------------------------------------------------

[[noreturn]] void FailWrite(VarType type, std::u16string sentence) {
    Fail(Failure::not_writable, type, {}, std::move(sentence));
}

void AppendHex8(std::uint32_t value, TextBuffer& out) {
    out += u"0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        out.push_back(u"0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
}

void AppendCurrency(std::int64_t units, TextBuffer& out) {
    const bool negative = units < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    if (negative) out.push_back(u'-');
    AppendDecimal(magnitude / 10000, out);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction == 0) return;
    char16_t digits[4];
    for (int k = 3; k >= 0; --k) {
        digits[k] = static_cast<char16_t>(u'0' + fraction % 10);
        fraction /= 10;
    }
    std::size_t length = 4;
    while (digits[length - 1] == u'0') --length;
    out.push_back(u'.');
    out.append(digits, length);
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

bool NeedsQuotes(Text text) noexcept {
    if (text.empty() || IsBlank(text.front()) || IsBlank(text.back()) || text.front() == u'[') {
        return true;
    }
    // A plain loop: find_first_of tries each unit against the set in turn,
    // several times slower over millions of elements.
    for (char16_t c : text) {
        if (c == u',' || c == u'"') return true;
    }
    return false;
}

void AppendQuoted(Text text, TextBuffer& out) {
    out.push_back(u'"');
    for (char16_t c : text) {
        if (c == u'"') out.push_back(u'"');
        out.push_back(c);
    }
    out.push_back(u'"');
}

void WriteTyped(const Value& value, TextBuffer& out, int depth);

template <VarType T> void WriteScalar(const StorageOf<T>& value, TextBuffer& out, int depth) {
    if constexpr (T == vt::bstr) {
        out += value.view();
    } else if constexpr (T == vt::variant) {
        WriteTyped(value, out, depth + 1);
    } else if constexpr (T == vt::boolean) {
        out += value ? u"True" : u"False";
    } else if constexpr (T == vt::r4 || T == vt::r8) {
        AppendNumber(value, out);
    } else if constexpr (T == vt::date) {
        if (!WriteDate(value, out)) {
            std::u16string number;
            WriteDouble(value, number);
            FailWrite(vt::date, u"The VT_DATE value " + number +
                                    u" is outside the dates 0100-01-01 to 9999-12-31.");
        }
    } else if constexpr (T == vt::cy) {
        AppendCurrency(value, out);
    } else if constexpr (T == vt::decimal) {
        AppendDecimalValue(value, out);
    } else if constexpr (T == vt::error) {
        AppendHex8(static_cast<std::uint32_t>(value), out);
    } else {
        AppendDecimal(value, out);
    }
}

template <VarType T> void WriteElement(const StorageOf<T>& value, TextBuffer& out, int depth) {
    if constexpr (T == vt::bstr) {
        if (NeedsQuotes(value)) AppendQuoted(value, out);
        else out += value.view();
    } else if constexpr (T == vt::variant) {
        // Always quoted: the text holds the comma after its code. Written in
        // place, then each quote in it doubled.
        out.push_back(u'"');
        const std::size_t start = out.size();
        WriteTyped(value, out, depth + 1);
        // Only texts, and arrays or references that may hold them, write quotes.
        const bool holds_text = std::holds_alternative<TextValue>(value.data()) ||
                                std::holds_alternative<Boxed<Array>>(value.data()) ||
                                std::holds_alternative<Referenced>(value.data());
        const auto quotes = holds_text ? static_cast<std::size_t>(std::count(
                                             out.data() + start, out.data() + out.size(), u'"'))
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
    } else {
        WriteScalar<T>(value, out, depth);
    }
}

// Room for an element of a number array of T and its comma: the longest
// text of the type (dates that lie between milliseconds take more, and
// grow the text).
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

// `count` elements of an array of T, each after a comma unless `first`
// and it is the first.
template <VarType T>
void WriteElements(const StorageOf<T>* items, std::size_t count, bool first, TextBuffer& out, int depth) {
    if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
        out.Reserve(out.size() + count * NumberElementRoom<T>());
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!first || i != 0) out.push_back(u',');
        WriteElement<T>(items[i], out, depth);
    }
}

// An element of a VT_VARIANT array that holds a number of type T, as
// WriteElement<vt::variant> writes it: quoted, for its text holds the
// comma after its code; a number's text holds no quote to double.
template <VarType T> void WriteVariantNumber(const StorageOf<T>& value, TextBuffer& out) {
    // The opening quote, the code and its comma are known here ("3, for
    // VT_I4): no digits of the code are worked out for each element.
    static_assert(T < 100, "the code of a number type has one or two digits");
    constexpr char16_t kPrefix[] = {u'"', static_cast<char16_t>(u'0' + (T < 10 ? T : T / 10)),
                                    T < 10 ? u',' : static_cast<char16_t>(u'0' + T % 10), u','};
    out.append(kPrefix, T < 10 ? 3 : 4);
    WriteScalar<T>(value, out, 0);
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

void WriteArray(VarType type, const Array& array, TextBuffer& out, int depth) {
    const VarType element = type & vt::type_mask;
    if (array.element != element) {
        FailWrite(type, u"The " + TypeName(type) + u" value holds elements of the type " +
                            TypeName(array.element) + u".");
    }
    CheckDimensions(type, array.dims);
    if (ElementCount(array.dims) != array.size()) {
        FailWrite(type, u"The " + TypeName(type) + u" value's elements do not fill its shape.");
    }
    WriteShape(array.dims, out);
    const bool known = VisitElementType(element, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        const auto* elements = std::get_if<std::vector<StorageOf<T>>>(&array.data);
        if (!elements) {
            FailWrite(type, u"The " + TypeName(type) + u" value's elements are not of its type.");
        }
        if constexpr (T == vt::bstr) {
            std::size_t room = out.size();
            for (const auto& item : *elements) room += TextElementRoom(item.size());
            out.Reserve(room);
        } else if constexpr (T == vt::variant) {
            std::size_t room = out.size();
            for (const auto& item : *elements) {
                const auto* text = std::get_if<TextValue>(&item.data());
                room += VariantElementRoom(item.type(), text ? text->size() : 0);
            }
            out.Reserve(room);
        }
        WriteElements<T>(elements->data(), elements->size(), true, out, depth);
    });
    if (!known) {
        FailWrite(type, u"The type " + TypeName(type) + u" (" + Digits(type) + u") has no text form.");
    }
}

void WriteData(VarType type, const Value::Data& data, TextBuffer& out, int depth) {
    if (depth > kMaxNesting) {
        FailWrite(type, u"The " + TypeName(type) + u" value nests more than " + Digits(kMaxNesting) +
                            u" levels deep.");
    }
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
        WriteArray(type, array->get(), out, depth);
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
            WriteScalar<T>(*value, out, depth);
        }
    });
    if (!known) {
        FailWrite(type, u"The type " + TypeName(type) + u" (" + Digits(type) + u") has no text form.");
    }
}

void WriteTyped(const Value& value, TextBuffer& out, int depth) {
    AppendDecimal(value.type(), out);
    out.push_back(u',');
    WriteData(value.type(), value.data(), out, depth);
}
}  // namespace

std::u16string WriteTypedValueText(const Value& value) {
    std::u16string text;
    {
        StringTextBuffer out(text);
        WriteTyped(value, out, 0);
    }
    return text;
}

void WriteTypedValueText(const Value& value, TextBuffer& out) { WriteTyped(value, out, 0); }

ArrayTextWriter::ArrayTextWriter(VarType type, const std::vector<Bound>& dims, TextBuffer& out)
    : out_(out), element_(type & vt::type_mask) {
    CheckDimensions(type, dims);
    AppendDecimal(type, out_);
    out_.push_back(u',');
    WriteShape(dims, out_);
}

void ArrayTextWriter::Numbers(const void* data, std::size_t count) {
    VisitElementType(element_, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            WriteElements<T>(static_cast<const StorageOf<T>*>(data), count, first_, out_, 0);
        }
    });
    first_ = first_ && count == 0;
}

void ArrayTextWriter::Text(std::u16string_view text) {
    Separate();
    WriteElement<vt::bstr>(TextValue::Borrowed(text), out_, 0);
}

void ArrayTextWriter::Variant(const Value& value) {
    Separate();
    WriteElement<vt::variant>(value, out_, 0);
}

bool ArrayTextWriter::VariantNumber(VarType type, const void* number) {
    bool written = false;
    VisitElementType(type, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            StorageOf<T> value;
            std::memcpy(&value, number, sizeof value);
            Separate();
            WriteVariantNumber<T>(value, out_);
            written = true;
        }
    });
    return written;
}

}  // namespace quenbrook::converter
