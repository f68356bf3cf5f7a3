// The converter: TextToValue and ValueToText of 1,000,000-element arrays
// of VT_R8, VT_I4, VT_BSTR and VT_VARIANT (VT_I4 and VT_R8 elements in
// turn), through the registered converter by its class id, in process;
// the peak memory of each call, each in a process of its own; and how
// each call's time grows from 1,000 to 10,000,000 elements.
//
// Floor, in the same process on the same values and texts, the plainest
// fast way a program does the same work: reading, the elements counted
// first with SSE2, then one loop over the text into a SAFEARRAY of that
// size filled through SafeArrayAccessData (whole numbers from their UTF-16
// digits, doubles narrowed with SSE2 for std::from_chars, texts one
// SysAllocStringLen each); writing, straight into the result BSTR,
// reserved at an upper bound without being filled and cut to its length
// (whole numbers in UTF-16 two digits at a time, doubles by std::to_chars
// widened with a copy of fixed length, texts scanned for quotes with
// SSE2). The naive way, reported beside it: the standard conversion
// (VariantChangeType) element by element with SafeArrayPutElement /
// SafeArrayGetElement.
//
// The texts read are the ones the converter writes for the same values,
// and the floor's results are checked against the converter's once.

#include <windows.h>
#include <oleauto.h>

#include <psapi.h>
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QUENBROOK_BENCH_SSE2 1
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "converter.h"
#include "base/com_owners.h"
#include "core/component_call.h"

namespace quenbrook::bench {
namespace {

constexpr std::size_t kCount = 1000000;
constexpr std::uint64_t kSeed = 20261218;

// ---- The values ---------------------------------------------------------

// The elements' values in order, the same for every run of a seed:
// element i is a double and a whole number drawn together.
class Values {
public:
    explicit Values(std::uint64_t seed = kSeed) : random_(seed) {}
    void Next(double& real, std::int32_t& whole) {
        real = mantissa_(random_);
        for (int e = exponent_(random_); e > 0; --e) real *= 10;
        for (int e = exponent_(random_); e < 0; ++e) real /= 10;
        whole = integer_(random_);
    }

private:
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> mantissa_{-1.0, 1.0};
    std::uniform_int_distribution<int> exponent_{-8, 8};
    std::uniform_int_distribution<std::int32_t> integer_{INT32_MIN, INT32_MAX};
};

// The shortest text of a number, as the converter writes it.
template <typename Number> std::size_t NumberText(Number value, char (&buffer)[32]) {
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// An array VARIANT of `count` elements of `element`: VT_R8 the doubles,
// VT_I4 the whole numbers, VT_BSTR the doubles' texts, VT_VARIANT a whole
// number and a double in turn.
void MakeValue(VARTYPE element, std::size_t count, VARIANT* out, std::uint64_t seed = kSeed) {
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(count));
    if (!array) throw std::bad_alloc();
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    Values values(seed);
    char buffer[32];
    for (std::size_t i = 0; i < count; ++i) {
        double real = 0;
        std::int32_t whole = 0;
        values.Next(real, whole);
        switch (element) {
            case VT_R8: static_cast<double*>(data)[i] = real; break;
            case VT_I4: static_cast<LONG*>(data)[i] = whole; break;
            case VT_BSTR: {
                const std::size_t length = NumberText(real, buffer);
                BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
                if (!text) throw std::bad_alloc();
                for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<wchar_t>(buffer[k]);
                static_cast<BSTR*>(data)[i] = text;
                break;
            }
            default: {
                VARIANT& item = static_cast<VARIANT*>(data)[i];
                if (i % 2) {
                    V_VT(&item) = VT_R8;
                    V_R8(&item) = real;
                } else {
                    V_VT(&item) = VT_I4;
                    V_I4(&item) = whole;
                }
                break;
            }
        }
    }
    SafeArrayUnaccessData(array);
    VariantInit(out);
    V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | element);
    V_ARRAY(out) = array;
}

// The converter's text of MakeValue's array, made without the array: in
// two passes over the values, the first for its length, so that making it
// leaves nothing behind but the text (the peak memory measures start from
// it).
BSTR MakeText(VARTYPE element, std::size_t count, std::uint64_t seed = kSeed) {
    BSTR text = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t length = 0;
        const auto put = [&](const char* units, std::size_t n) {
            if (text) {
                for (std::size_t k = 0; k < n; ++k) text[length + k] = static_cast<wchar_t>(units[k]);
            }
            length += n;
        };
        char buffer[32];
        put(buffer, NumberText(static_cast<int>(VT_ARRAY | element), buffer));
        Values values(seed);
        for (std::size_t i = 0; i < count; ++i) {
            double real = 0;
            std::int32_t whole = 0;
            values.Next(real, whole);
            put(",", 1);
            if (element == VT_VARIANT) put(i % 2 ? "\"5," : "\"3,", 3);
            if (element == VT_I4 || (element == VT_VARIANT && i % 2 == 0)) put(buffer, NumberText(whole, buffer));
            else put(buffer, NumberText(real, buffer));
            if (element == VT_VARIANT) put("\"", 1);
        }
        if (!text) {
            text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
            if (!text) throw std::bad_alloc();
        }
    }
    return text;
}

// ---- The floor: from_chars / to_chars and direct SAFEARRAY access -------

struct Cursor {
    const wchar_t* p;
    const wchar_t* end;
};

// The text after the type code and its comma.
Cursor ValuePart(BSTR text) {
    const wchar_t* p = text;
    const wchar_t* end = text + SysStringLen(text);
    while (p < end && *p != L',') ++p;
    return {p < end ? p + 1 : end, end};
}

// Narrows the characters up to `stop` into `buffer`; returns the length.
// With SSE2, an element that stops within the next 32 units is narrowed
// in four vector steps and its stop found by one compare: a unit at a
// time costs a compare and a branch each. A unit above 255 narrows to a
// byte that is no digit (255 or 0), so that it cannot be read.
std::size_t NarrowElement(Cursor& at, wchar_t stop, char (&buffer)[64]) {
#ifdef QUENBROOK_BENCH_SSE2
    if (at.end - at.p >= 32) {
        const auto* units = reinterpret_cast<const __m128i*>(at.p);
        const __m128i low = _mm_packus_epi16(_mm_loadu_si128(units), _mm_loadu_si128(units + 1));
        const __m128i high = _mm_packus_epi16(_mm_loadu_si128(units + 2), _mm_loadu_si128(units + 3));
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(stop));
        const auto stops = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
                           static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16;
        if (stops) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + 16), high);
            const auto length = static_cast<std::size_t>(std::countr_zero(stops));
            at.p += length;
            return length;
        }
    }
#endif
    std::size_t length = 0;
    while (at.p < at.end && *at.p != stop) {
        if (length < sizeof buffer) buffer[length++] = static_cast<char>(*at.p);
        ++at.p;
    }
    return length;
}

[[noreturn]] void Unreadable(const wchar_t* start, const wchar_t* end) {
    std::string element;
    for (; start < end && *start != L',' && element.size() < 40; ++start) element.push_back(static_cast<char>(*start));
    throw std::runtime_error("the floor cannot read an element: " + element);
}

double ReadDouble(Cursor& at, wchar_t stop) {
    const wchar_t* start = at.p;
    char buffer[64];
    const std::size_t length = NarrowElement(at, stop, buffer);
    double value = 0;
    const auto read = std::from_chars(buffer, buffer + length, value);
    if (read.ec != std::errc() || read.ptr != buffer + length) Unreadable(start, at.end);
    return value;
}

// A 32-bit whole number read from its UTF-16 digits up to `stop`, the
// plain loop of a program whose digits are ASCII.
std::int32_t ReadWhole(Cursor& at, wchar_t stop) {
    const wchar_t* start = at.p;
    const bool negative = at.p < at.end && *at.p == L'-';
    const wchar_t* p = at.p + negative;
    const wchar_t* digits = p;
    const std::size_t limit = std::size_t{INT32_MAX} + negative;
    // In the machine's word: 64 bits hold any ten digits, so the range is
    // checked once after them; 32 bits are checked before each digit,
    // which there costs less than 64-bit arithmetic.
    std::size_t value = 0;
    for (; p < at.end && static_cast<unsigned>(*p - L'0') < 10u; ++p) {
        if constexpr (sizeof value < 8) {
            if (value > limit / 10) Unreadable(start, at.end);
        }
        value = value * 10 + static_cast<unsigned>(*p - L'0');
    }
    if (p == digits || p - digits > 10 || value > limit || (p < at.end && *p != stop)) Unreadable(start, at.end);
    at.p = p;
    return static_cast<std::int32_t>(negative ? 0 - value : value);
}

// How many of the units from `p` to `end` are `unit`: 8 at a time with
// SSE2, summed in 16-bit lanes.
std::size_t CountUnits(const wchar_t* p, const wchar_t* end, wchar_t unit) {
    std::size_t count = 0;
#ifdef QUENBROOK_BENCH_SSE2
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    while (end - p >= 8) {
        // Each lane counts at most 65535 before it is added up.
        const wchar_t* stop = p + std::min<std::ptrdiff_t>((end - p) / 8, 65535) * 8;
        __m128i lanes = _mm_setzero_si128();
        for (; p != stop; p += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, wanted));
        }
        alignas(16) std::uint16_t sums[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), lanes);
        for (const std::uint16_t sum : sums) count += sum;
    }
#endif
    for (; p < end; ++p) count += *p == unit;
    return count;
}

void FloorRead(VARTYPE element, BSTR text, VARIANT* out) {
    Cursor at = ValuePart(text);
    const std::size_t count =
        element == VT_VARIANT ? CountUnits(at.p, at.end, L'"') / 2 : CountUnits(at.p, at.end, L',') + 1;
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(count));
    if (!array) throw std::bad_alloc();
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    for (std::size_t i = 0; i < count; ++i) {
        switch (element) {
            case VT_R8: static_cast<double*>(data)[i] = ReadDouble(at, L','); break;
            case VT_I4: static_cast<LONG*>(data)[i] = ReadWhole(at, L','); break;
            case VT_BSTR: {
                const wchar_t* start = at.p;
                while (at.p < at.end && *at.p != L',') ++at.p;
                static_cast<BSTR*>(data)[i] = SysAllocStringLen(start, static_cast<UINT>(at.p - start));
                break;
            }
            default: {
                VARIANT& item = static_cast<VARIANT*>(data)[i];
                ++at.p;  // the opening quote
                const auto code = static_cast<VARTYPE>(ReadWhole(at, L','));
                ++at.p;
                if (code == VT_R8) V_R8(&item) = ReadDouble(at, L'"');
                else V_I4(&item) = ReadWhole(at, L'"');
                V_VT(&item) = code;
                ++at.p;  // the closing quote
                break;
            }
        }
        ++at.p;  // the comma
    }
    SafeArrayUnaccessData(array);
    VariantInit(out);
    V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | element);
    V_ARRAY(out) = array;
}

// "00" to "99", for whole numbers written two digits at a time.
constexpr auto kDigitPairs = [] {
    struct Pairs {
        wchar_t units[200];
    } pairs{};
    for (int k = 0; k < 100; ++k) {
        pairs.units[2 * k] = static_cast<wchar_t>(L'0' + k / 10);
        pairs.units[2 * k + 1] = static_cast<wchar_t>(L'0' + k % 10);
    }
    return pairs;
}();

// A 32-bit whole number written the way std::to_chars writes it (the
// digits counted first, then two at a time from the last), but straight
// in UTF-16: to_chars into bytes and a copy widened unit by unit took
// about 1.6 (64-bit) to 2 (32-bit) times as long per element.
void WriteWhole(std::int32_t value, wchar_t*& out) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = L'-';
        magnitude = 0u - magnitude;
    }
    // The count as to_chars makes it: four digits a division.
    unsigned length = 1;
    for (std::uint32_t rest = magnitude;; rest /= 10000, length += 4) {
        if (rest < 10) break;
        if (rest < 100) {
            length += 1;
            break;
        }
        if (rest < 1000) {
            length += 2;
            break;
        }
        if (rest < 10000) {
            length += 3;
            break;
        }
    }
    wchar_t* end = out + length;
    out = end;
    while (magnitude >= 100) {
        const std::uint32_t pair = magnitude % 100 * 2;
        magnitude /= 100;
        end -= 2;
        end[0] = kDigitPairs.units[pair];
        end[1] = kDigitPairs.units[pair + 1];
    }
    if (magnitude >= 10) {
        end[-2] = kDigitPairs.units[magnitude * 2];
        end[-1] = kDigitPairs.units[magnitude * 2 + 1];
    } else {
        end[-1] = static_cast<wchar_t>(L'0' + magnitude);
    }
}

// The longest shortest text of a double: -2.2250738585072014e-308.
constexpr std::size_t kLongestDouble = 24;

// A double's shortest text by std::to_chars, widened into UTF-16 by a copy
// of all kLongestDouble units whatever the text's length (the caller's
// room holds them): with SSE2 three vector stores, where a copy that stops
// at the length goes unit by unit with a branch each.
void WriteDouble(double value, wchar_t*& out) {
    alignas(16) char buffer[kLongestDouble] = {};
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
#ifdef QUENBROOK_BENCH_SSE2
    static_assert(kLongestDouble == 24, "16 units and 8 more");
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(buffer + 16));
    auto* units = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(units, _mm_unpacklo_epi8(first, zero));
    _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(first, zero));
    _mm_storeu_si128(units + 2, _mm_unpacklo_epi8(last, zero));
#else
    for (std::size_t k = 0; k < kLongestDouble; ++k) {
        out[k] = static_cast<wchar_t>(static_cast<unsigned char>(buffer[k]));
    }
#endif
    out += end - buffer;
}

// A BSTR of `length` units whose contents are left as they are: made
// empty and grown, as SysAllocStringLen(nullptr, n) fills all n units with
// zeros, the pages an upper bound never reaches included.
BSTR UnfilledBstr(std::size_t length) {
    BSTR text = SysAllocStringLen(nullptr, 0);
    if (!text) throw std::bad_alloc();
    if (!SysReAllocStringLen(&text, nullptr, static_cast<UINT>(length))) {
        SysFreeString(text);
        throw std::bad_alloc();
    }
    return text;
}

// Whether the units from `p` to `end` hold a comma or a quote: 8 at a
// time with SSE2, as CountUnits counts.
bool HoldsCommaOrQuote(const wchar_t* p, const wchar_t* end) {
#ifdef QUENBROOK_BENCH_SSE2
    const __m128i comma = _mm_set1_epi16(static_cast<short>(L','));
    const __m128i quote = _mm_set1_epi16(static_cast<short>(L'"'));
    for (; end - p >= 8; p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, comma), _mm_cmpeq_epi16(units, quote)))) return true;
    }
#endif
    for (; p < end; ++p) {
        if (*p == L',' || *p == L'"') return true;
    }
    return false;
}

// Whether an element of an array of texts is written in quotes: when it
// is empty, starts or ends with a blank, starts with '[', or holds a comma
// or a quote.
bool NeedsQuotes(const wchar_t* text, UINT length) {
    if (length == 0 || text[0] == L'[') return true;
    for (const wchar_t end : {text[0], text[length - 1]}) {
        if (end == L' ' || end == L'\t') return true;
    }
    return HoldsCommaOrQuote(text, text + length);
}

BSTR FloorWrite(const VARIANT& value) {
    const VARTYPE element = static_cast<VARTYPE>(V_VT(&value) & VT_TYPEMASK);
    SAFEARRAY* array = V_ARRAY(&value);
    const std::size_t count = array->rgsabound[0].cElements;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    const auto* texts = static_cast<const BSTR*>(data);
    wchar_t code[8];
    wchar_t* code_end = code;
    WriteWhole(V_VT(&value), code_end);
    // The room: an upper bound, made without being filled and never
    // touched beyond what is written. Numbers and variants: each
    // element's longest text and its comma (a 32-bit number's text has at
    // most 11 units, a variant's its code, comma and quotes more than a
    // double's). Texts: each text, its comma and a pair of quotes; a text
    // whose quotes are doubled grows the room by as many.
    std::size_t room = static_cast<std::size_t>(code_end - code);
    if (element == VT_BSTR) {
        for (std::size_t i = 0; i < count; ++i) room += SysStringLen(texts[i]) + 3;
    } else {
        room += count * (element == VT_R8 ? kLongestDouble + 1 : element == VT_I4 ? 12 : kLongestDouble + 5);
    }
    BSTR result = UnfilledBstr(room);
    std::size_t reserved = room;
    wchar_t* out = std::copy(code, code_end, result);
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = L',';
        switch (element) {
            case VT_R8: WriteDouble(static_cast<double*>(data)[i], out); break;
            case VT_I4: WriteWhole(static_cast<std::int32_t>(static_cast<LONG*>(data)[i]), out); break;
            case VT_BSTR: {
                const BSTR text = texts[i];
                const UINT length = SysStringLen(text);
                if (!NeedsQuotes(text, length)) {
                    out = std::copy(text, text + length, out);
                    break;
                }
                if (const auto quotes = static_cast<std::size_t>(std::count(text, text + length, L'"'))) {
                    room += quotes;
                    if (room > reserved) {
                        const std::size_t written = static_cast<std::size_t>(out - result);
                        reserved = std::max(room, reserved + reserved / 2);
                        if (!SysReAllocStringLen(&result, nullptr, static_cast<UINT>(reserved))) {
                            SysFreeString(result);
                            throw std::bad_alloc();
                        }
                        out = result + written;
                    }
                }
                *out++ = L'"';
                for (UINT k = 0; k < length; ++k) {
                    if (text[k] == L'"') *out++ = L'"';
                    *out++ = text[k];
                }
                *out++ = L'"';
                break;
            }
            default: {
                const VARIANT& item = static_cast<VARIANT*>(data)[i];
                *out++ = L'"';
                WriteWhole(V_VT(&item), out);
                *out++ = L',';
                if (V_VT(&item) == VT_R8) WriteDouble(V_R8(&item), out);
                else WriteWhole(static_cast<std::int32_t>(V_I4(&item)), out);
                *out++ = L'"';
                break;
            }
        }
    }
    SafeArrayUnaccessData(array);
    if (!SysReAllocStringLen(&result, nullptr, static_cast<UINT>(out - result))) {
        SysFreeString(result);
        throw std::bad_alloc();
    }
    return result;
}

// ---- The naive way: the standard conversion element by element ----------

void NaiveRead(VARTYPE element, BSTR text, VARIANT* out) {
    Cursor at = ValuePart(text);
    std::vector<std::pair<const wchar_t*, const wchar_t*>> items;
    items.reserve(kCount);
    while (at.p < at.end) {
        const wchar_t* start = at.p;
        if (*at.p == L'"') {
            ++at.p;
            while (at.p < at.end && *at.p != L'"') ++at.p;
            ++at.p;
        } else {
            while (at.p < at.end && *at.p != L',') ++at.p;
        }
        items.emplace_back(start, at.p);
        ++at.p;
    }
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(items.size()));
    if (!array) throw std::bad_alloc();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const wchar_t* start = items[i].first;
        const wchar_t* end = items[i].second;
        VARTYPE type = element;
        if (element == VT_VARIANT) {  // "code,value"
            ++start;
            --end;
            const wchar_t* comma = start;
            while (*comma != L',') ++comma;
            type = static_cast<VARTYPE>(std::wcstol(start, nullptr, 10));
            start = comma + 1;
        }
        VARIANT source, converted;
        VariantInit(&source);
        VariantInit(&converted);
        V_VT(&source) = VT_BSTR;
        V_BSTR(&source) = SysAllocStringLen(start, static_cast<UINT>(end - start));
        Check(VariantChangeType(&converted, &source, 0, type), "VariantChangeType");
        LONG index = static_cast<LONG>(i);
        void* element_data = element == VT_VARIANT ? static_cast<void*>(&converted)
                             : element == VT_BSTR  ? static_cast<void*>(V_BSTR(&converted))
                                                   : static_cast<void*>(&V_R8(&converted));
        Check(SafeArrayPutElement(array, &index, element_data), "SafeArrayPutElement");
        VariantClear(&converted);
        VariantClear(&source);
    }
    VariantInit(out);
    V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | element);
    V_ARRAY(out) = array;
}

BSTR NaiveWrite(const VARIANT& value) {
    const VARTYPE element = static_cast<VARTYPE>(V_VT(&value) & VT_TYPEMASK);
    SAFEARRAY* array = V_ARRAY(&value);
    const LONG count = static_cast<LONG>(array->rgsabound[0].cElements);
    std::wstring text = std::to_wstring(V_VT(&value));
    for (LONG i = 0; i < count; ++i) {
        VARIANT item, converted;
        VariantInit(&item);
        VariantInit(&converted);
        if (element == VT_VARIANT) {
            Check(SafeArrayGetElement(array, &i, &item), "SafeArrayGetElement");
        } else {
            V_VT(&item) = element;
            Check(SafeArrayGetElement(array, &i, element == VT_BSTR ? static_cast<void*>(&V_BSTR(&item))
                                                                    : static_cast<void*>(&V_R8(&item))),
                  "SafeArrayGetElement");
        }
        Check(VariantChangeType(&converted, &item, 0, VT_BSTR), "VariantChangeType");
        text.push_back(L',');
        if (element == VT_VARIANT) text += L"\"" + std::to_wstring(V_VT(&item)) + L",";
        text.append(V_BSTR(&converted), SysStringLen(V_BSTR(&converted)));
        if (element == VT_VARIANT) text.push_back(L'"');
        VariantClear(&converted);
        VariantClear(&item);
    }
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// ---- The measures --------------------------------------------------------

bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (V_VT(&a) != V_VT(&b)) return false;
    SAFEARRAY* x = V_ARRAY(&a);
    SAFEARRAY* y = V_ARRAY(&b);
    if (!x || !y || x->rgsabound[0].cElements != y->rgsabound[0].cElements) return false;
    const VARTYPE element = static_cast<VARTYPE>(V_VT(&a) & VT_TYPEMASK);
    void *p = nullptr, *q = nullptr;
    SafeArrayAccessData(x, &p);
    SafeArrayAccessData(y, &q);
    bool same = true;
    for (ULONG i = 0; i < x->rgsabound[0].cElements && same; ++i) {
        switch (element) {
            case VT_R8: same = std::memcmp(&static_cast<double*>(p)[i], &static_cast<double*>(q)[i], 8) == 0; break;
            case VT_I4: same = static_cast<LONG*>(p)[i] == static_cast<LONG*>(q)[i]; break;
            case VT_BSTR: {
                const BSTR s = static_cast<BSTR*>(p)[i];
                const BSTR t = static_cast<BSTR*>(q)[i];
                same = SysStringLen(s) == SysStringLen(t) && std::wmemcmp(s, t, SysStringLen(s)) == 0;
                break;
            }
            default: {
                const VARIANT& s = static_cast<VARIANT*>(p)[i];
                const VARIANT& t = static_cast<VARIANT*>(q)[i];
                same = V_VT(&s) == V_VT(&t) &&
                       (V_VT(&s) == VT_R8 ? std::memcmp(&V_R8(&s), &V_R8(&t), 8) == 0 : V_I4(&s) == V_I4(&t));
                break;
            }
        }
    }
    SafeArrayUnaccessData(x);
    SafeArrayUnaccessData(y);
    return same;
}

// The goal against the naive way, with what the floor itself achieves there.
std::string NaiveGoal(double floor, double naive) {
    char text[64];
    std::snprintf(text, sizeof text, "<= 0.10 (floor %.2f)", naive > 0 ? floor / naive : 0);
    return text;
}

// The converter and the floor reading `text` or writing `value` (the
// other one null), once.
void ReadOrWrite(ValueTextConverter* converter, bool tool, VARTYPE element, BSTR text, const VARIANT* value) {
    if (value) {
        BSTR out = nullptr;
        if (tool) Check(converter->ValueToText(*value, 0, &out), "ValueToText");
        else out = FloorWrite(*value);
        SysFreeString(out);
    } else {
        unique_variant out;
        if (tool) Check(converter->TextToValue(text, out.put()), "TextToValue");
        else FloorRead(element, text, out.put());
    }
}

void Measure(ValueTextConverter* converter, VARTYPE element, const char* name, int repetitions, bool naive,
             int argc, wchar_t** argv) {
    unique_variant value;
    MakeValue(element, kCount, value.addressof());
    unique_bstr text;
    Check(converter->ValueToText(value.get(), 0, text.put()), "ValueToText");
    {
        // Both readers must read back the very value from the converter's
        // text, which the peak memory measures make on their own, and the
        // floor must write that text.
        unique_variant read;
        Check(converter->TextToValue(text.get(), read.put()), "TextToValue");
        if (!SameValue(read.get(), value.get())) throw std::runtime_error("TextToValue does not read back the value");
        read.reset();
        FloorRead(element, text.get(), read.put());
        if (!SameValue(read.get(), value.get())) throw std::runtime_error("the floor does not read back the value");
        const unique_bstr written(FloorWrite(value.get()));
        if (SysStringLen(written.get()) != SysStringLen(text.get()) ||
            std::wmemcmp(written.get(), text.get(), SysStringLen(text.get())) != 0) {
            throw std::runtime_error("the floor does not write the converter's text");
        }
        if (element == VT_BSTR) {
            // Texts that the numbers' texts never are: quoted, some with
            // quotes to double, which grows the floor's room.
            const wchar_t* const quoted[] = {L"", L" a", L"b\t", L"[c", L"d,e", L"\"", L"say \"\"hi\"\"", L"f"};
            unique_variant texts;
            V_VT(texts.addressof()) = VT_ARRAY | VT_BSTR;
            V_ARRAY(texts.addressof()) = SafeArrayCreateVector(VT_BSTR, 0, std::size(quoted));
            if (!V_ARRAY(texts.addressof())) throw std::bad_alloc();
            for (LONG i = 0; i < static_cast<LONG>(std::size(quoted)); ++i) {
                const unique_bstr item(SysAllocString(quoted[i]));
                Check(SafeArrayPutElement(V_ARRAY(texts.addressof()), &i, item.get()), "SafeArrayPutElement");
            }
            unique_bstr expected;
            Check(converter->ValueToText(texts.get(), 0, expected.put()), "ValueToText");
            const unique_bstr floor_text(FloorWrite(texts.get()));
            if (SysStringLen(floor_text.get()) != SysStringLen(expected.get()) ||
                std::wmemcmp(floor_text.get(), expected.get(), SysStringLen(expected.get())) != 0) {
                throw std::runtime_error("the floor does not write the converter's text of quoted texts");
            }
        }
        const unique_bstr made(MakeText(element, kCount));
        if (SysStringLen(made.get()) != SysStringLen(text.get()) ||
            std::wmemcmp(made.get(), text.get(), SysStringLen(text.get())) != 0) {
            throw std::runtime_error("the text made for the memory measures is not the converter's");
        }
    }
    const std::string type = std::string("VT_ARRAY|") + name;

    if (Selected(argc, argv, "TextToValue " + type + " 1000000")) {
        const auto reading = [&](auto read) {
            return [&, read] {
                unique_variant result;
                const double start = Now();
                read(result.put());
                const double seconds = Now() - start;
                return seconds;
            };
        };
        Contender tool{"TextToValue", reading([&](VARIANT* out) {
                           Check(converter->TextToValue(text.get(), out), "TextToValue");
                       })};
        Contender floor{"from_chars", reading([&](VARIANT* out) { FloorRead(element, text.get(), out); })};
        Contender plain{"VariantChangeType", reading([&](VARIANT* out) { NaiveRead(element, text.get(), out); })};
        std::vector<Contender*> contenders{&tool, &floor};
        if (naive) contenders.push_back(&plain);
        Interleave(repetitions, contenders);
        PrintTimes("TextToValue " + type + " 1000000", Median(tool.samples), Median(floor.samples), "<= 1.20");
        if (naive) {
            PrintTimes("TextToValue " + type + " 1000000 vs naive", Median(tool.samples), Median(plain.samples),
                       NaiveGoal(Median(floor.samples), Median(plain.samples)));
        }
    }

    if (Selected(argc, argv, "ValueToText " + type + " 1000000")) {
        const auto writing = [&](auto write) {
            return [&, write] {
                const double start = Now();
                BSTR result = write();
                const double seconds = Now() - start;
                SysFreeString(result);
                return seconds;
            };
        };
        Contender tool{"ValueToText", writing([&] {
                           BSTR out = nullptr;
                           Check(converter->ValueToText(value.get(), 0, &out), "ValueToText");
                           return out;
                       })};
        Contender floor{"to_chars", writing([&] { return FloorWrite(value.get()); })};
        Contender plain{"VariantChangeType", writing([&] { return NaiveWrite(value.get()); })};
        std::vector<Contender*> contenders{&tool, &floor};
        if (naive) contenders.push_back(&plain);
        Interleave(repetitions, contenders);
        PrintTimes("ValueToText " + type + " 1000000", Median(tool.samples), Median(floor.samples), "<= 1.20");
        if (naive) {
            PrintTimes("ValueToText " + type + " 1000000 vs naive", Median(tool.samples), Median(plain.samples),
                       NaiveGoal(Median(floor.samples), Median(plain.samples)));
        }
    }

    // What a script's call costs beyond the early-bound one: the platform
    // copies the argument, and the call is checked before that copy.
    if (element == VT_VARIANT && Selected(argc, argv, "ValueToText " + type + " 1000000 late-bound")) {
        ComPtr<IDispatch> dispatch;
        Check(converter->QueryInterface(IID_PPV_ARGS(&dispatch)), "IDispatch");
        const auto timed = [](auto call) {
            return [call] {
                const double start = Now();
                call();
                return Now() - start;
            };
        };
        Contender late{"Invoke", timed([&] {
                           VARIANT arguments[2];
                           V_VT(&arguments[0]) = VT_I4;  // the option, last first
                           V_I4(&arguments[0]) = 0;
                           arguments[1] = value.get();
                           DISPPARAMS params{arguments, nullptr, 2, 0};
                           unique_variant result;
                           Check(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, result.put(), nullptr,
                                                  nullptr),
                                 "Invoke ValueToText");
                       })};
        Contender early{"ValueToText", timed([&] {
                            BSTR out = nullptr;
                            Check(converter->ValueToText(value.get(), 0, &out), "ValueToText");
                            SysFreeString(out);
                        })};
        std::vector<Contender*> contenders{&late, &early};
        Interleave(repetitions, contenders);
        PrintTimes("ValueToText " + type + " 1000000 late-bound", Median(late.samples), Median(early.samples), "");
    }
}

// ---- Peak memory: each call in a process of its own ----------------------

// In the process started for one measure: makes the input (the text to
// read, or the array to write), nothing else, then returns in KiB how far
// the peak working set rose above the working set before the call: what
// the call needed at most. -1 when the call did not rise above the
// input's own making, and so cannot be told from it.
int MeasurePeak(ValueTextConverter* converter, bool tool, bool write, VARTYPE element) {
    unique_variant value;
    unique_bstr text;
    if (write) MakeValue(element, kCount, value.addressof());
    else text.reset(MakeText(element, kCount));
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    ReadOrWrite(converter, tool, element, text.get(), write ? value.addressof() : nullptr);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    if (after.PeakWorkingSetSize <= before.PeakWorkingSetSize) return -1;
    return static_cast<int>((after.PeakWorkingSetSize - before.WorkingSetSize) / 1024);
}

// Starts this program to measure one call's peak memory; its exit code.
int RunPeak(bool tool, bool write, VARTYPE element) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(program) + L"\" --peak " + (tool ? L"tool" : L"floor") +
                        L" " + (write ? L"write" : L"read") + L" " + std::to_wstring(element);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        throw std::runtime_error("the process for a peak memory measure could not start");
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

void MeasureMemory(VARTYPE element, const char* name, int argc, wchar_t** argv) {
    const std::string type = std::string("VT_ARRAY|") + name;
    for (const bool write : {false, true}) {
        const std::string measure =
            std::string(write ? "ValueToText " : "TextToValue ") + type + " 1000000 peak memory";
        if (!Selected(argc, argv, measure)) continue;
        // Memory barely moves from run to run: three of each.
        std::vector<double> tool, floor;
        for (int round = 0; round < 3; ++round) {
            for (const bool by_tool : {true, false}) {
                const int kib = RunPeak(by_tool, write, element);
                if (kib < 0) throw std::runtime_error(measure + ": the call's peak is hidden by its input's");
                (by_tool ? tool : floor).push_back(kib * 1024.0);
            }
        }
        PrintBytes(measure, Median(tool), Median(floor), "<= 1.20");
    }
}

// ---- Growth: 1,000 to 10,000,000 elements ------------------------------

void MeasureGrowth(ValueTextConverter* converter, VARTYPE element, const char* name, int repetitions, int argc,
                   wchar_t** argv) {
    const std::string type = std::string("VT_ARRAY|") + name;
    constexpr std::size_t kSmall = 1000, kLarge = 10000000;
    constexpr int kSmallInputs = 16, kBatches = 5;
    for (const bool write : {false, true}) {
        const std::string measure =
            std::string(write ? "ValueToText " : "TextToValue ") + type + " growth 1000 -> 10000000";
        if (!Selected(argc, argv, measure)) continue;
        // Per call at each size; 1,000 elements are timed over batches of
        // 1,000 calls. Both sizes are timed in the same rounds, so that a
        // change of the machine's load between them moves neither factor
        // alone.
        struct Size {
            std::vector<unique_variant> values;
            std::vector<unique_bstr> texts;
            int calls = 1;
        } sizes[2];  // [large]
        std::vector<Contender> contenders;  // [large * 2 + tool]
        contenders.reserve(4);
        for (const bool large : {false, true}) {
            Size& size = sizes[large];
            const std::size_t count = large ? kLarge : kSmall;
            size.calls = large ? 1 : 1000;
            // At 1,000 elements the calls go through kSmallInputs different
            // inputs in turn, which all stay in the cache. One input read a
            // thousand times over is learnt by heart by the processor's
            // branch predictors, which flatters the branchier reader: it
            // halved the converter's time per element read.
            const int inputs = large ? 1 : kSmallInputs;
            size.values.resize(inputs);
            size.texts.resize(inputs);
            for (int k = 0; k < inputs; ++k) {
                if (write) MakeValue(element, count, size.values[k].addressof(), kSeed + k);
                else size.texts[k].reset(MakeText(element, count, kSeed + k));
            }
            for (const bool tool : {false, true}) {
                contenders.emplace_back(tool ? "converter" : "floor", [=, &size] {
                    // At 1,000 elements a sample is the median of kBatches
                    // runs of the calls, tens of milliseconds each: a burst
                    // of load elsewhere on the machine then moves it little.
                    std::vector<double> batches;
                    for (int batch = 0; batch < (size.calls > 1 ? kBatches : 1); ++batch) {
                        const double start = Now();
                        for (int call = 0; call < size.calls; ++call) {
                            const int k = call % inputs;
                            ReadOrWrite(converter, tool, element, size.texts[k].get(),
                                        write ? size.values[k].addressof() : nullptr);
                        }
                        batches.push_back((Now() - start) / size.calls);
                    }
                    return Median(batches);
                });
            }
        }
        Interleave(repetitions, {&contenders[0], &contenders[1], &contenders[2], &contenders[3]});
        double seconds[2][2] = {};  // [large][tool]
        for (const bool large : {false, true}) {
            seconds[large][0] = Median(contenders[large * 2].samples);
            seconds[large][1] = Median(contenders[large * 2 + 1].samples);
            // The times the factors come from, each against the floor's.
            PrintTimes(std::string(write ? "ValueToText " : "TextToValue ") + type + " " +
                           std::to_string(large ? kLarge : kSmall),
                       seconds[large][1], seconds[large][0], "");
        }
        PrintFactors(measure, seconds[1][1] / seconds[0][1], seconds[1][0] / seconds[0][0],
                     "the floor's or less (ratio <= 1)");
    }
}

struct Kind {
    VARTYPE element;
    const char* name;
};
constexpr Kind kKinds[] = {{VT_R8, "VT_R8"}, {VT_I4, "VT_I4"}, {VT_BSTR, "VT_BSTR"}, {VT_VARIANT, "VT_VARIANT"}};

ComPtr<ValueTextConverter> CreateConverter() {
    ComPtr<ValueTextConverter> converter;
    const HRESULT created = CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                                             __uuidof(ValueTextConverter),
                                             reinterpret_cast<void**>(converter.GetAddressOf()));
    if (FAILED(created)) {
        char text[96];
        std::snprintf(text, sizeof text, "the converter cannot be created: status 0x%08lX",
                      static_cast<unsigned long>(created));
        throw std::runtime_error(text);
    }
    return converter;
}

}  // namespace
}  // namespace quenbrook::bench

int wmain(int argc, wchar_t** argv) {
    using namespace quenbrook;
    using namespace quenbrook::bench;
    const com_scope com;
    if (argc == 5 && std::wcscmp(argv[1], L"--peak") == 0) {
        // One peak memory measure: --peak tool|floor read|write <element>.
        try {
            const ComPtr<ValueTextConverter> converter = CreateConverter();
            return MeasurePeak(converter.Get(), std::wcscmp(argv[2], L"tool") == 0,
                               std::wcscmp(argv[3], L"write") == 0, static_cast<VARTYPE>(std::wcstol(argv[4], nullptr, 10)));
        } catch (const std::exception&) {
            return -1;
        }
    }
    const int repetitions = Repetitions(argc, argv);
    bool naive = true;
    for (int i = 1; i < argc; ++i) naive &= std::wcscmp(argv[i], L"--no-naive") != 0;
    ComPtr<ValueTextConverter> converter;
    try {
        converter = CreateConverter();
    } catch (const std::exception& error) {
        PrintFailed("converter measures", error.what());
        return 1;
    }
    int failed = 0;
    for (const Kind& kind : kKinds) {
        try {
            Measure(converter.Get(), kind.element, kind.name, repetitions, naive, argc, argv);
            MeasureMemory(kind.element, kind.name, argc, argv);
            MeasureGrowth(converter.Get(), kind.element, kind.name, repetitions, argc, argv);
        } catch (const std::exception& error) {
            PrintFailed(std::string("converter VT_ARRAY|") + kind.name, error.what());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
