#include "servers/converter/grammar/value_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "base/vartype.h"
#include "servers/converter/grammar/binary_float.h"
#include "servers/converter/grammar/exact_round.h"
#include "servers/converter/grammar/ole_date.h"
#include "servers/converter/grammar/text_form.h"

// Reading typed value text. Numbers, and variants that hold one, are read
// where they stand in an array's text with the same scanners that read a
// whole value; only an element they do not take is cut out (unquoted if
// need be) and read whole, which also names what is wrong with it.

namespace quenbrook::converter {
namespace {

using namespace form;

bool EqualsIgnoringCase(Text text, std::u16string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// ---- Scalars ------------------------------------------------------------

// The magnitude of a whole number is gathered in the width of the type it
// is read for: 32 bits for types of 32 bits or less, where a 32-bit target
// multiplies in one instruction, 64 bits for the others.
template <typename I> using Magnitude = std::conditional_t<(sizeof(I) <= 4), std::uint32_t, std::uint64_t>;

template <typename U> struct IntegerText {
    bool negative = false;
    U magnitude = 0;
    bool overflow = false;  // beyond U
};

// An optional sign and the digits after it, at the start of `text`, read
// for a number of type I: how far they reach, or 0 when no digit follows
// the sign.
template <typename I, typename U = Magnitude<I>>
QUENBROOK_EVERY_ELEMENT std::size_t ScanIntegerPrefix(Text text, IntegerText<U>& out) {
    const char16_t* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (i < n && (p[i] == u'+' || p[i] == u'-')) out.negative = p[i++] == u'-';
    const std::size_t digits = i;
    // Kept in a register, not in `out`, while the digits go by. The first
    // digits stay below 2^N (19 of them for 64 bits, 9 for 32) and take no
    // check of their own.
    U magnitude = out.magnitude;
    if constexpr (sizeof(U) == 8) {
        TakeDigits(Text(p, std::min(n, i + 19)), i, magnitude);
    } else {
        const std::size_t unchecked = std::min(n, i + 9);
        // Eight digits at once only where the type's numbers have that many
        // (not for type codes, which every element of a variant array has).
        std::uint32_t eight = 0;
        if (std::numeric_limits<I>::digits10 >= 8 && i + 8 <= n && scan::EightDigits(p + i, eight)) {
            magnitude = eight;
            i += 8;
        }
        for (; i < unchecked; ++i) {
            const std::uint32_t digit = static_cast<std::uint32_t>(p[i]) - std::uint32_t{'0'};
            if (digit > 9) break;
            magnitude = magnitude * 10 + digit;
        }
    }
    constexpr U kTenth = std::numeric_limits<U>::max() / 10;
    constexpr U kLastDigit = std::numeric_limits<U>::max() % 10;
    for (; i < n && IsDigit(p[i]); ++i) {
        const auto digit = static_cast<U>(p[i] - u'0');
        if (magnitude > kTenth || (magnitude == kTenth && digit > kLastDigit)) {
            out.overflow = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    out.magnitude = magnitude;
    return i == digits ? 0 : i;
}

// An optional sign and at least one digit, nothing else.
template <typename I> bool ScanInteger(Text text, IntegerText<Magnitude<I>>& out) {
    const std::size_t length = ScanIntegerPrefix<I>(text, out);
    return length != 0 && length == text.size();
}

// The value if it lies in I's range.
template <typename I, typename U> QUENBROOK_EVERY_ELEMENT bool FitInteger(const IntegerText<U>& number, I& out) {
    static_assert(sizeof(U) >= sizeof(I));
    using Limits = std::numeric_limits<I>;
    if (number.overflow) return false;
    constexpr auto max = static_cast<U>(Limits::max());
    if constexpr (std::is_signed_v<I>) {
        if (number.magnitude > (number.negative ? max + 1 : max)) return false;
    } else {
        if (number.negative ? number.magnitude != 0 : number.magnitude > max) return false;
    }
    // Conversion to a signed type wraps modulo 2^N, which gives -magnitude.
    out = static_cast<I>(number.negative ? U{0} - number.magnitude : number.magnitude);
    return true;
}

// The types whose text is a plain number: whole numbers and the two
// binary floating-point types.
template <VarType T>
inline constexpr bool kPlainNumber = (std::is_integral_v<StorageOf<T>> && T != vt::boolean && T != vt::cy &&
                                      T != vt::error) ||
                                     T == vt::r4 || T == vt::r8;

// The number of type T at the start of `text`; `length` receives how far
// it reaches. The one reader of plain numbers: of a whole value, and of an
// array's element where it stands in the list.
template <VarType T>
QUENBROOK_EVERY_ELEMENT NumberRead NumberPrefix(Text text, std::size_t& length, StorageOf<T>& value) {
    if constexpr (T == vt::r8) {
        return ReadDoublePrefix(text, value, length);
    } else if constexpr (T == vt::r4) {
        return ReadFloatPrefix(text, value, length);
    } else {
        IntegerText<Magnitude<StorageOf<T>>> number;
        length = ScanIntegerPrefix<StorageOf<T>>(text, number);
        if (length == 0) return NumberRead::syntax;
        return FitInteger(number, value) ? NumberRead::ok : NumberRead::out_of_range;
    }
}

// A plain number that is all of `raw` but the blanks around it.
template <VarType T> StorageOf<T> ReadNumber(Text raw) {
    using S = StorageOf<T>;
    const Text text = Trim(raw);
    S value{};
    std::size_t length = 0;
    NumberRead read = NumberPrefix<T>(text, length, value);
    if (read != NumberRead::syntax && length != text.size()) read = NumberRead::syntax;
    if (read == NumberRead::ok) return value;
    if constexpr (std::is_floating_point_v<S>) {
        if (read == NumberRead::syntax) Fail(Failure::not_a_number, T, text, TheValue(T, text) + u"is not a number.");
        Fail(Failure::out_of_range, T, text, TheValue(T, text) + u"is beyond the largest " + TypeName(T) + u" value.");
    } else {
        if (read == NumberRead::syntax) {
            Fail(Failure::not_a_number, T, text, TheValue(T, text) + u"is not a whole number.");
        }
        Fail(Failure::out_of_range, T, text,
             TheValue(T, text) + u"is outside the range of " + TypeName(T) + u", " +
                 Digits(std::numeric_limits<S>::min()) + u" to " + Digits(std::numeric_limits<S>::max()) + u".");
    }
}

std::int16_t ReadBool(Text raw) {
    const Text text = Trim(raw);
    if (EqualsIgnoringCase(text, u"true") || text == u"1" || text == u"-1") return kVariantTrue;
    if (EqualsIgnoringCase(text, u"false") || text == u"0") return kVariantFalse;
    Fail(Failure::not_a_number, vt::boolean, text,
         TheValue(vt::boolean, text) + u"is not a truth value (True, False, 1, 0 or -1).");
}

double ReadDateValue(Text raw) {
    const Text text = Trim(raw);
    double value = 0;
    switch (ReadDate(text, value)) {
    case DateRead::ok: return value;
    case DateRead::syntax:
        Fail(Failure::not_a_number, vt::date, text,
             TheValue(vt::date, text) + u"is not a date of the form YYYY-MM-DDThh:mm:ss.fff.");
    case DateRead::no_such_date:
        Fail(Failure::no_such_date, vt::date, text,
             TheValue(vt::date, text) + u"names no such day or time of day.");
    case DateRead::out_of_range: break;
    }
    Fail(Failure::out_of_range, vt::date, text,
         TheValue(vt::date, text) + u"is outside the dates 0100-01-01 to 9999-12-31.");
}

// Digits with an optional point, split into the whole and fraction digits.
struct PointNumber {
    bool negative = false;
    Text whole;
    Text fraction;
};

bool ScanDecimal(Text text, PointNumber& out) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) out.negative = text[i++] == u'-';
    const std::size_t whole_start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    out.whole = text.substr(whole_start, i - whole_start);
    if (i < text.size() && text[i] == u'.') {
        const std::size_t fraction_start = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        out.fraction = text.substr(fraction_start, i - fraction_start);
    }
    return i == text.size() && (!out.whole.empty() || !out.fraction.empty());
}

// Drops trailing zeros of the fraction beyond `keep` digits; false when a
// nonzero digit lies beyond.
bool FitFraction(Text& fraction, std::size_t keep) {
    while (fraction.size() > keep && fraction.back() == u'0') fraction.remove_suffix(1);
    return fraction.size() <= keep;
}

// The number of a VT_CY or VT_DECIMAL text, with at most `decimals`
// decimals after trailing zeros are dropped; `form` says what the type
// takes, `decimals_text` how many decimals.
PointNumber ReadPointNumber(VarType type, Text text, std::size_t decimals, std::u16string_view form,
                            std::u16string_view decimals_text) {
    PointNumber number;
    if (!ScanDecimal(text, number)) {
        Fail(Failure::not_a_number, type, text, TheValue(type, text) + u"is not " + std::u16string(form) + u".");
    }
    if (!FitFraction(number.fraction, decimals)) {
        Fail(Failure::too_precise, type, text,
             TheValue(type, text) + u"has more than " + std::u16string(decimals_text) + u" decimals.");
    }
    return number;
}

std::int64_t ReadCurrency(Text raw) {
    const Text text = Trim(raw);
    const PointNumber number =
        ReadPointNumber(vt::cy, text, 4, u"an amount (digits, a point and up to four decimals)", u"four");
    Text whole = number.whole;
    while (!whole.empty() && whole.front() == u'0') whole.remove_prefix(1);
    std::uint64_t magnitude = 0;
    bool fits = whole.size() <= 15;  // 922337203685477 has 15 digits
    if (fits) {
        for (char16_t c : whole) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - u'0');
        for (std::size_t k = 0; k < 4; ++k) {
            magnitude = magnitude * 10 +
                        (k < number.fraction.size() ? static_cast<std::uint64_t>(number.fraction[k] - u'0') : 0);
        }
        const std::uint64_t limit = std::uint64_t{1} << 63;
        fits = number.negative ? magnitude <= limit : magnitude < limit;
    }
    if (!fits) {
        Fail(Failure::out_of_range, vt::cy, text,
             TheValue(vt::cy, text) +
                 u"is outside the range of VT_CY, -922337203685477.5808 to 922337203685477.5807.");
    }
    return static_cast<std::int64_t>(number.negative ? std::uint64_t{0} - magnitude : magnitude);
}

Decimal ReadDecimal(Text raw) {
    const Text text = Trim(raw);
    const PointNumber number =
        ReadPointNumber(vt::decimal, text, 28, u"a decimal number (digits and a point)", u"28");
    Decimal value;
    bool fits = true;
    const auto take = [&](char16_t c) {
        const detail::Product128 low = detail::Multiply64(value.low, 10);
        std::uint64_t high = std::uint64_t{value.high} * 10 + low.high;
        std::uint64_t sum = low.low + static_cast<std::uint64_t>(c - u'0');
        if (sum < low.low) ++high;
        if (high > 0xFFFFFFFFu) fits = false;
        value.high = static_cast<std::uint32_t>(high);
        value.low = sum;
    };
    // The scale is kept, but trailing zeros of the fraction give way when
    // the 96 bits cannot hold them: 10 with 28 zeros after the point is 10
    // at the scale 27.
    for (Text fraction = number.fraction;; fraction.remove_suffix(1)) {
        value = Decimal{};
        value.negative = number.negative;
        value.scale = static_cast<std::uint8_t>(fraction.size());
        fits = true;
        for (char16_t c : number.whole) {
            if (fits) take(c);
        }
        for (char16_t c : fraction) {
            if (fits) take(c);
        }
        if (fits || fraction.empty() || fraction.back() != u'0') break;
    }
    if (!fits) {
        Fail(Failure::out_of_range, vt::decimal, text,
             TheValue(vt::decimal, text) +
                 u"is outside the range of VT_DECIMAL, 28 or 29 digits at most "
                 u"(79228162514264337593543950335 without a point).");
    }
    return value;
}

std::int32_t ReadErrorCode(Text raw) {
    const Text text = Trim(raw);
    const auto fail = [&]() {
        Fail(Failure::not_a_number, vt::error, text,
             TheValue(vt::error, text) +
                 u"is not a status code (0x and up to eight hex digits, or a whole number).");
    };
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        const Text digits = text.substr(2);
        if (digits.size() > 8) fail();
        std::uint32_t code = 0;
        for (char16_t c : digits) {
            std::uint32_t digit = 0;
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
            else fail();
            code = code * 16 + digit;
        }
        return static_cast<std::int32_t>(code);
    }
    IntegerText<std::uint32_t> number;
    if (!ScanInteger<std::int32_t>(text, number)) fail();
    std::int32_t code = 0;
    if (!FitInteger(number, code)) {
        Fail(Failure::out_of_range, vt::error, text,
             TheValue(vt::error, text) +
                 u"is outside the range of VT_ERROR, -2147483648 to 2147483647 (or 0x and eight hex digits).");
    }
    return code;
}

// ---- Types --------------------------------------------------------------

// A type of scalars that text can make: one with no value (VT_EMPTY,
// VT_NULL), a number or a text.
bool IsScalarType(VarType type) noexcept {
    const vartype_row* row = find_vartype(type);
    return row && (row->kind == vartype_kind::nothing || row->kind == vartype_kind::number ||
                   row->kind == vartype_kind::text);
}

bool IsElementType(VarType type) noexcept {
    const vartype_row* row = find_vartype(type);
    return row && IsElementKind(row->kind);
}

void ReadTyped(Text text, ValueSink& sink, int depth, bool in_input);

// A scalar of a type held as a number, or VT_DECIMAL.
template <VarType T> StorageOf<T> ReadScalar(Text text) {
    if constexpr (kPlainNumber<T>) {
        return ReadNumber<T>(text);
    } else if constexpr (T == vt::boolean) {
        return ReadBool(text);
    } else if constexpr (T == vt::date) {
        return ReadDateValue(text);
    } else if constexpr (T == vt::cy) {
        return ReadCurrency(text);
    } else if constexpr (T == vt::decimal) {
        return ReadDecimal(text);
    } else {
        static_assert(T == vt::error);
        return ReadErrorCode(text);
    }
}

// ---- Arrays -------------------------------------------------------------

[[noreturn]] void FailElement(Failure failure, VarType array_type, std::size_t position, Text text,
                              std::u16string sentence) {
    ConversionError error(failure, array_type, text, std::move(sentence));
    error.InElement(array_type, position);
    throw error;
}

// Reads the element at `i` of an element list: a quoted element unquoted,
// an unquoted one without the blanks around it. Leaves `i` at the comma
// after the element or at the end. The element lies in `text` itself
// (`in_place`) unless it held doubled quotes: then it is unquoted into
// `scratch`, which the next element overwrites.
Text NextElement(VarType array_type, Text text, std::size_t& i, std::size_t position,
                 std::u16string& scratch, bool& in_place) {
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    in_place = true;
    if (i < n && text[i] == u'"') {
        const std::size_t start = i++;
        Text unquoted;
        bool closed = false;
        while (i < n) {
            const std::size_t quote = text.find(u'"', i);
            if (quote == npos) break;
            const bool doubled = quote + 1 < n && text[quote + 1] == u'"';
            if (in_place && !doubled) {
                unquoted = text.substr(start + 1, quote - start - 1);
            } else {
                if (in_place) scratch.clear();
                in_place = false;
                scratch.append(text.substr(i, quote - i));
            }
            if (doubled) {
                scratch.push_back(u'"');
                i = quote + 2;
                continue;
            }
            i = quote + 1;
            closed = true;
            break;
        }
        if (!closed) {
            const Text element = text.substr(start);
            FailElement(Failure::bad_quote, array_type, position, element,
                        u"The quoted element " + Quoted(element) + u" has no closing quote.");
        }
        const std::size_t quoted_end = i;
        while (i < n && IsBlank(text[i])) ++i;
        if (i < n && text[i] != u',') {
            const std::size_t comma = text.find(u',', i);
            const Text element = text.substr(start, (comma == npos ? n : comma) - start);
            FailElement(Failure::bad_quote, array_type, position, element,
                        u"The element " + Quoted(element) + u" has text after its closing quote " +
                            u"at character " + Digits(quoted_end - start + 1) + u".");
        }
        return in_place ? unquoted : Text(scratch);
    }
    std::size_t end = scan::CommaOrQuote(text, i);
    const bool quote = end < n && text[end] == u'"';
    if (quote) end = std::min(text.find(u',', end), n);
    const Text element = Trim(text.substr(i, end - i));
    i = end;
    if (quote) {
        FailElement(Failure::bad_quote, array_type, position, element,
                    u"The element " + Quoted(element) +
                        u" holds a quote but is not quoted; quote it and double each quote inside.");
    }
    return element;
}

// Where an element whose text ends at `j` ends in the list: at the comma
// after it or at the end, blanks skipped; npos when anything else follows.
QUENBROOK_EVERY_ELEMENT std::size_t ElementEnd(Text list, std::size_t j) noexcept {
    while (j < list.size() && IsBlank(list[j])) ++j;
    return j == list.size() || list[j] == u',' ? j : npos;
}

// An unquoted number element of type T, read where it starts.
template <VarType T> QUENBROOK_EVERY_ELEMENT bool QuickNumber(Text list, std::size_t& i, StorageOf<T>& value) {
    std::size_t length = 0;
    if (i == list.size() || list[i] == u'"' || NumberPrefix<T>(list.substr(i), length, value) != NumberRead::ok) {
        return false;
    }
    const std::size_t end = ElementEnd(list, i + length);
    if (end == npos) return false;
    i = end;
    return true;
}

// A type code at the start of `text`: digits only, no sign.
QUENBROOK_EVERY_ELEMENT bool CodePrefix(Text text, std::size_t& length, VarType& code) {
    IntegerText<std::uint32_t> number;
    if (text.empty() || !IsDigit(text[0])) return false;
    length = ScanIntegerPrefix<VarType>(text, number);
    return FitInteger(number, code);
}

// A VT_VARIANT element of the plain form "<code>,<number>" for a type that
// QuickNumber reads (no blanks inside the quotes, no doubled quotes), read
// where it starts and put as the element at `index`. `depth` is the
// array's.
QUENBROOK_EVERY_ELEMENT bool QuickVariant(Text list, std::size_t& i, int depth, ArraySink& elements,
                                          std::size_t index) {
    if (depth + 1 > kMaxVariantNesting) return false;  // the full reader names the failure
    const std::size_t n = list.size();
    std::size_t j = i;
    if (j == n || list[j] != u'"') return false;
    ++j;
    std::size_t code_length = 0;
    VarType code = 0;
    if (!CodePrefix(list.substr(j), code_length, code)) return false;
    j += code_length;
    if (j == n || list[j] != u',') return false;
    ++j;
    bool read = false;
    VisitElementType(code, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (kPlainNumber<T>) {
            StorageOf<T> number{};
            std::size_t length = 0;
            if (NumberPrefix<T>(list.substr(j), length, number) != NumberRead::ok) return;
            const std::size_t quote = j + length;
            if (quote == n || list[quote] != u'"' || (quote + 1 < n && list[quote + 1] == u'"')) return;
            const std::size_t end = ElementEnd(list, quote + 1);
            if (end == npos) return;
            elements.VariantNumber(index, T, &number, sizeof number);
            j = end;
            read = true;
        }
    });
    if (read) i = j;
    return read;
}

// "[2x3]" or "[2x3@1,0]": the element count of each dimension, the first
// changing fastest, and optionally the lower bound of each.
std::vector<Bound> ReadShape(VarType array_type, Text shape) {
    const auto fail = [&](std::u16string_view why) {
        Fail(Failure::bad_shape, array_type, shape,
             u"The shape " + Quoted(shape) + u" of the " + TypeName(array_type) + u" value " +
                 std::u16string(why));
    };
    const auto form = u"is not of the form [2x3] or [2x3@1,0].";
    Text inner = shape.substr(1, shape.size() - 2);
    Text lowers;
    if (const std::size_t at = inner.find(u'@'); at != npos) {
        lowers = inner.substr(at + 1);
        inner = inner.substr(0, at);
        if (lowers.empty()) fail(form);
    }
    std::vector<Bound> dims;
    for (;;) {
        const std::size_t x = inner.find(u'x');
        const Text count = inner.substr(0, x);
        IntegerText<std::uint32_t> number;
        std::uint32_t value = 0;
        if (count.empty() || count[0] == u'+' || count[0] == u'-' || !ScanInteger<std::uint32_t>(count, number)) {
            fail(form);
        }
        if (!FitInteger(number, value)) fail(u"has a count beyond 4294967295.");
        if (dims.size() == kMaxDimensions) fail(u"has more than 64 dimensions.");
        dims.push_back({value, 0});
        if (x == npos) break;
        inner = inner.substr(x + 1);
    }
    if (!lowers.empty()) {
        std::size_t k = 0;
        for (;;) {
            const std::size_t comma = lowers.find(u',');
            const Text lower = lowers.substr(0, comma);
            IntegerText<std::uint32_t> number;
            std::int32_t value = 0;
            if (!ScanInteger<std::int32_t>(lower, number)) fail(form);
            if (!FitInteger(number, value)) fail(u"has a lower bound beyond the 32-bit range.");
            if (k == dims.size()) fail(u"has more lower bounds than dimensions.");
            dims[k++].lower = value;
            if (comma == npos) break;
            lowers = lowers.substr(comma + 1);
        }
        if (k != dims.size()) fail(u"has fewer lower bounds than dimensions.");
    }
    for (const Bound& dim : dims) {
        if (dim.count > 0 && std::int64_t{dim.lower} + dim.count - 1 > std::numeric_limits<std::int32_t>::max()) {
            fail(u"has an upper bound beyond 2147483647.");
        }
    }
    return dims;
}

// How many elements a list has: one more than its commas outside quotes,
// none for a list that is empty or blank. This is the count the element
// reader finds in any text up to its first failing element, which lets the
// array be made at its size before the elements are read into it.
std::size_t CountElements(Text list) noexcept {
    return Trim(list).empty() ? 0 : scan::CommasOutsideQuotes(list) + 1;
}

[[noreturn]] void Miscounted() {
    // CountElements and the element reader disagree: a fault of this
    // reader, not of the text.
    throw std::logic_error("the typed value text reader counted the elements of an array wrongly");
}

// The `count` elements of an array of T from its list, put into `out`,
// one after another in a single pass over the list. Numbers, and variants
// that hold one, are read where they start; everything else is cut out
// (unquoted if need be) first. Failures name the element's position,
// counted from 1.
template <VarType T>
void ReadElements(VarType array_type, Text list, std::size_t count, ArraySink& out, int depth,
                  bool in_input) {
    if (count == 0) return;
    StorageOf<T>* numbers = nullptr;
    if constexpr (std::is_arithmetic_v<StorageOf<T>>) numbers = static_cast<StorageOf<T>*>(out.Numbers());
    std::u16string scratch;
    std::size_t i = 0;
    const std::size_t n = list.size();
    for (std::size_t k = 0;;) {
        while (i < n && IsBlank(list[i])) ++i;
        bool read = false;
        if constexpr (kPlainNumber<T>) read = QuickNumber<T>(list, i, numbers[k]);
        else if constexpr (T == vt::variant) read = QuickVariant(list, i, depth, out, k);
        if (!read) {
            bool in_place = true;
            const Text element = NextElement(array_type, list, i, k + 1, scratch, in_place);
            try {
                if constexpr (T == vt::bstr) out.Text(k, element, in_input && in_place);
                else if constexpr (T == vt::variant) ReadTyped(element, out.Element(k), depth + 1, in_input && in_place);
                else if constexpr (T == vt::decimal) out.Decimal(k, ReadDecimal(element));
                else numbers[k] = ReadScalar<T>(element);
            } catch (ConversionError& error) {
                error.InElement(array_type, k + 1);
                throw;
            }
        }
        ++k;
        if (i >= n) {
            if (k != count) Miscounted();
            return;
        }
        if (k == count) Miscounted();
        ++i;  // the comma
    }
}

void ReadArray(VarType element, Text text, ValueSink& sink, int depth, bool in_input) {
    const VarType type = vt::array | element;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    Text shape;
    std::vector<Bound> dims;
    if (i < text.size() && text[i] == u'[') {
        const std::size_t close = text.find(u']', i);
        if (close == npos) {
            Fail(Failure::bad_shape, type, text.substr(i),
                 u"The shape " + Quoted(text.substr(i)) + u" of the " + TypeName(type) +
                     u" value has no closing bracket.");
        }
        shape = text.substr(i, close - i + 1);
        dims = ReadShape(type, shape);
        i = close + 1;
    }
    const Text list = text.substr(i);
    const std::size_t count = CountElements(list);
    const auto read = [&](ArraySink& elements) {
        VisitElementType(element, [&](auto tag) {
            ReadElements<decltype(tag)::value>(type, list, count, elements, depth, in_input);
        });
        elements.End();
    };
    // A failing element is named before elements that do not fit the
    // shape: they are read into a scratch array first.
    const auto check_elements = [&] {
        Value scratch;
        ValueBuilder builder(false, scratch);
        read(builder.Array(element, {}, count));
    };
    if (shape.empty()) {
        if (count > std::numeric_limits<std::uint32_t>::max()) {
            check_elements();
            Fail(Failure::bad_shape, type, list,
                 u"The " + TypeName(type) + u" value has more than 4294967295 elements.");
        }
        dims = {{static_cast<std::uint32_t>(count), 0}};
    } else {
        const std::uint64_t total = ElementCount(dims);
        if (total != count) {
            check_elements();
            Fail(Failure::bad_shape, type, shape,
                 u"The shape " + Quoted(shape) + u" of the " + TypeName(type) + u" value needs " +
                     Digits(total) + u" elements; the text has " + Digits(count) + u".");
        }
    }
    read(sink.Array(element, dims, count));
}

VarType ReadCode(Text raw) {
    const Text text = Trim(raw);
    std::size_t length = 0;
    VarType code = 0;
    if (!CodePrefix(text, length, code) || length != text.size()) {
        Fail(Failure::bad_code, vt::empty, text,
             u"The type code " + Quoted(text) + u" is not a number from 0 to 65535.");
    }
    return code;
}

void ReadValue(VarType type, Text text, ValueSink& sink, int depth, bool in_input) {
    if (!IsReadableType(type)) {
        const VarType base = type & vt::type_mask;
        std::u16string why = u".";
        if (!vartype_has_name(type)) why = u": no type has that code.";
        else if (type & vt::byref) why = u": a reference needs a value to refer to.";
        else if (base == vt::dispatch || base == vt::unknown || base == vt::record) why = u": it holds an object.";
        Fail(Failure::not_from_text, type, text,
             u"The text " + Quoted(text) + u" cannot make a value of the type " + TypeName(type) +
                 u" (" + Digits(type) + u")" + why);
    }
    if (type & vt::array) return ReadArray(type & vt::type_mask, text, sink, depth, in_input);
    if (type == vt::empty || type == vt::null) {
        const Text rest = Trim(text);
        if (!rest.empty()) {
            Fail(Failure::not_empty, type, rest,
                 TheValue(type, rest) + u"must be empty: " + TypeName(type) + u" holds no value.");
        }
        return sink.Scalar(Value(type, std::monostate{}));
    }
    if (type == vt::bstr) return sink.Text(text, in_input);
    VisitElementType(type, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            const StorageOf<T> value = ReadScalar<T>(text);
            sink.Number(T, &value, sizeof value);
        } else if constexpr (T == vt::decimal) {
            sink.Scalar(Value(T, ReadScalar<T>(text)));
        }
    });
}

void ReadTyped(Text text, ValueSink& sink, int depth, bool in_input) {
    if (depth > kMaxVariantNesting) {
        Fail(Failure::too_deep, vt::array | vt::variant, text,
             TheValue(vt::array | vt::variant, text) + u"nests more than " + Digits(kMaxVariantNesting) +
                 u" levels deep.");
    }
    if (text.empty()) return sink.Scalar(Value());
    const std::size_t comma = text.find(u',');
    if (comma == npos) {
        Fail(Failure::no_comma, vt::empty, text,
             u"The typed value text " + Quoted(text) + u" has no comma after its type code.");
    }
    ReadValue(ReadCode(text.substr(0, comma)), text.substr(comma + 1), sink, depth, in_input);
}

}  // namespace

// The array being read: its elements in the model's vectors, made at
// their full size, moved into the target value at the end.
class ValueBuilder::Elements final : public ArraySink {
public:
    explicit Elements(bool borrow) : borrow_(borrow) {}

    void Begin(Value* target, VarType element, const std::vector<Bound>& dims, std::size_t count) {
        target_ = target;
        array_ = converter::Array{};
        array_.element = element;
        array_.dims = dims;
        VisitElementType(element, [&](auto tag) {
            array_.data = std::vector<StorageOf<decltype(tag)::value>>(count);
        });
    }
    void* Numbers() override {
        return std::visit([](auto& items) -> void* { return items.data(); }, array_.data);
    }
    void Text(std::size_t index, std::u16string_view text, bool in_input) override {
        array_.Elements<vt::bstr>()[index] = borrow_ && in_input ? TextValue::Borrowed(text) : TextValue(text);
    }
    void Decimal(std::size_t index, const converter::Decimal& value) override {
        array_.Elements<vt::decimal>()[index] = value;
    }
    ValueSink& Element(std::size_t index) override {
        if (!element_) element_ = std::make_unique<ValueBuilder>(borrow_, array_.Elements<vt::variant>()[index]);
        else element_->target_ = &array_.Elements<vt::variant>()[index];
        return *element_;
    }
    void End() override { *target_ = Value(vt::array | array_.element, std::move(array_)); }

private:
    bool borrow_;
    Value* target_ = nullptr;
    converter::Array array_;
    std::unique_ptr<ValueBuilder> element_;  // for the elements of variant arrays
};

ValueBuilder::ValueBuilder(bool borrow, Value& target) : borrow_(borrow), target_(&target) {}

ValueBuilder::~ValueBuilder() = default;

void ValueBuilder::Scalar(Value value) { *target_ = std::move(value); }

void ValueBuilder::Number(VarType type, const void* value, std::size_t size) {
    VisitElementType(type, [&](auto tag) {
        constexpr VarType T = decltype(tag)::value;
        if constexpr (std::is_arithmetic_v<StorageOf<T>>) {
            StorageOf<T> number{};
            std::memcpy(&number, value, std::min(size, sizeof number));
            *target_ = Value(T, number);
        }
    });
}

void ValueBuilder::Text(std::u16string_view text, bool in_input) {
    *target_ = Value::Of<vt::bstr>(borrow_ && in_input ? TextValue::Borrowed(text) : TextValue(text));
}

ArraySink& ValueBuilder::Array(VarType element, const std::vector<Bound>& dims, std::size_t count) {
    if (!elements_) elements_ = std::make_unique<Elements>(borrow_);
    elements_->Begin(target_, element, dims, count);
    return *elements_;
}

bool IsReadableType(VarType type) noexcept {
    if (type & vt::byref) return false;
    if (type & vt::array) {
        const VarType element = type & ~vt::array;
        return (element & ~vt::type_mask) == 0 && IsElementType(element);
    }
    return IsScalarType(type);
}

void ReadTypedValueText(std::u16string_view text, ValueSink& sink) { ReadTyped(text, sink, 0, true); }

Value ReadTypedValueText(std::u16string_view text) {
    Value value;
    ValueBuilder builder(false, value);
    ReadTypedValueText(text, builder);
    return value;
}


}  // namespace quenbrook::converter
