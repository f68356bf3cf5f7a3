// The converter: TextToValue and ValueToText of 1,000,000-element arrays
// of VT_R8, VT_I4, VT_BSTR and VT_VARIANT (VT_I4 and VT_R8 elements in
// turn), through the registered converter by its class id, in process.
//
// Floor, in the same process on the same values and texts: a plain loop of
// std::from_chars / std::to_chars over the elements, building or reading
// the same SAFEARRAY through SafeArrayAccessData (texts: one
// SysAllocStringLen per element, or a plain copy). The naive way, reported
// beside it: the standard conversion (VariantChangeType) element by
// element with SafeArrayPutElement / SafeArrayGetElement.
//
// The texts read are the ones the converter writes for the same values.

#include <windows.h>
#include <oleauto.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "converter.h"
#include "core/com_types.h"
#include "core/component_call.h"

namespace quenbrook::bench {
namespace {

constexpr std::size_t kCount = 1000000;

// ---- The values ---------------------------------------------------------

struct Numbers {
    std::vector<double> doubles;
    std::vector<std::int32_t> integers;
    std::vector<std::wstring> texts;  // the doubles' shortest texts
};

Numbers MakeNumbers() {
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 8);
    std::uniform_int_distribution<std::int32_t> integer(INT32_MIN, INT32_MAX);
    Numbers numbers;
    numbers.doubles.reserve(kCount);
    numbers.integers.reserve(kCount);
    numbers.texts.reserve(kCount);
    char buffer[32];
    for (std::size_t i = 0; i < kCount; ++i) {
        double value = mantissa(random);
        for (int e = exponent(random); e > 0; --e) value *= 10;
        for (int e = exponent(random); e < 0; ++e) value /= 10;
        numbers.doubles.push_back(value);
        numbers.integers.push_back(integer(random));
        const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        numbers.texts.emplace_back(static_cast<const char*>(buffer), end);
    }
    return numbers;
}

// An array VARIANT of `count` elements of `element`, filled by `fill`.
template <typename Element, typename Fill>
void MakeArray(VARTYPE element, VARIANT* out, Fill&& fill) {
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(kCount));
    if (!array) throw std::bad_alloc();
    Element* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    for (std::size_t i = 0; i < kCount; ++i) fill(data[i], i);
    SafeArrayUnaccessData(array);
    VariantInit(out);
    V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | element);
    V_ARRAY(out) = array;
}

void MakeValue(VARTYPE element, const Numbers& numbers, VARIANT* out) {
    switch (element) {
        case VT_R8: MakeArray<double>(element, out, [&](double& d, std::size_t i) { d = numbers.doubles[i]; }); break;
        case VT_I4:
            MakeArray<LONG>(element, out, [&](LONG& d, std::size_t i) { d = numbers.integers[i]; });
            break;
        case VT_BSTR:
            MakeArray<BSTR>(element, out, [&](BSTR& d, std::size_t i) {
                d = SysAllocStringLen(numbers.texts[i].data(), static_cast<UINT>(numbers.texts[i].size()));
            });
            break;
        default:
            MakeArray<VARIANT>(element, out, [&](VARIANT& d, std::size_t i) {
                if (i % 2) {
                    V_VT(&d) = VT_R8;
                    V_R8(&d) = numbers.doubles[i];
                } else {
                    V_VT(&d) = VT_I4;
                    V_I4(&d) = numbers.integers[i];
                }
            });
            break;
    }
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
std::size_t NarrowElement(Cursor& at, wchar_t stop, char (&buffer)[64]) {
    std::size_t length = 0;
    while (at.p < at.end && *at.p != stop) {
        if (length < sizeof buffer) buffer[length++] = static_cast<char>(*at.p);
        ++at.p;
    }
    return length;
}

template <typename Number> Number ReadNumber(Cursor& at, wchar_t stop) {
    char buffer[64];
    const std::size_t length = NarrowElement(at, stop, buffer);
    Number value{};
    if (std::from_chars(buffer, buffer + length, value).ec != std::errc()) {
        throw std::runtime_error("the floor cannot read an element: " + std::string(buffer, length));
    }
    return value;
}

void FloorRead(VARTYPE element, BSTR text, VARIANT* out) {
    Cursor at = ValuePart(text);
    std::size_t count = 0;
    if (element == VT_VARIANT) {
        for (const wchar_t* p = at.p; p < at.end; ++p) count += *p == L'"';
        count /= 2;
    } else {
        count = 1;
        for (const wchar_t* p = at.p; p < at.end; ++p) count += *p == L',';
    }
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(count));
    if (!array) throw std::bad_alloc();
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    for (std::size_t i = 0; i < count; ++i) {
        switch (element) {
            case VT_R8: static_cast<double*>(data)[i] = ReadNumber<double>(at, L','); break;
            case VT_I4: static_cast<LONG*>(data)[i] = ReadNumber<std::int32_t>(at, L','); break;
            case VT_BSTR: {
                const wchar_t* start = at.p;
                while (at.p < at.end && *at.p != L',') ++at.p;
                static_cast<BSTR*>(data)[i] = SysAllocStringLen(start, static_cast<UINT>(at.p - start));
                break;
            }
            default: {
                VARIANT& item = static_cast<VARIANT*>(data)[i];
                ++at.p;  // the opening quote
                const auto code = static_cast<VARTYPE>(ReadNumber<int>(at, L','));
                ++at.p;
                if (code == VT_R8) V_R8(&item) = ReadNumber<double>(at, L'"');
                else V_I4(&item) = ReadNumber<std::int32_t>(at, L'"');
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

template <typename Number> void WriteNumber(Number value, wchar_t*& out) {
    char buffer[32];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    for (const char* c = buffer; c != end; ++c) *out++ = static_cast<wchar_t>(*c);
}

BSTR FloorWrite(const VARIANT& value) {
    const VARTYPE element = static_cast<VARTYPE>(V_VT(&value) & VT_TYPEMASK);
    SAFEARRAY* array = V_ARRAY(&value);
    const std::size_t count = array->rgsabound[0].cElements;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::size_t room = 16;
    if (element == VT_BSTR) {
        for (std::size_t i = 0; i < count; ++i) room += 2 * SysStringLen(static_cast<BSTR*>(data)[i]) + 3;
    } else {
        room += count * 32;
    }
    const std::unique_ptr<wchar_t[]> buffer(new wchar_t[room]);
    wchar_t* out = buffer.get();
    WriteNumber(static_cast<int>(V_VT(&value)), out);
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = L',';
        switch (element) {
            case VT_R8: WriteNumber(static_cast<double*>(data)[i], out); break;
            case VT_I4: WriteNumber(static_cast<std::int32_t>(static_cast<LONG*>(data)[i]), out); break;
            case VT_BSTR: {
                const BSTR text = static_cast<BSTR*>(data)[i];
                const UINT length = SysStringLen(text);
                bool quote = length == 0;
                for (UINT k = 0; k < length; ++k) quote |= text[k] == L',' || text[k] == L'"';
                if (quote) *out++ = L'"';
                for (UINT k = 0; k < length; ++k) {
                    if (text[k] == L'"') *out++ = L'"';
                    *out++ = text[k];
                }
                if (quote) *out++ = L'"';
                break;
            }
            default: {
                const VARIANT& item = static_cast<VARIANT*>(data)[i];
                *out++ = L'"';
                WriteNumber(static_cast<int>(V_VT(&item)), out);
                *out++ = L',';
                if (V_VT(&item) == VT_R8) WriteNumber(V_R8(&item), out);
                else WriteNumber(static_cast<std::int32_t>(V_I4(&item)), out);
                *out++ = L'"';
                break;
            }
        }
    }
    SafeArrayUnaccessData(array);
    return SysAllocStringLen(buffer.get(), static_cast<UINT>(out - buffer.get()));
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

void Measure(ValueTextConverter* converter, VARTYPE element, const char* name, const Numbers& numbers,
             int repetitions, bool naive, int argc, wchar_t** argv) {
    unique_variant value;
    MakeValue(element, numbers, value.addressof());
    unique_bstr text;
    Check(converter->ValueToText(value.get(), 0, text.put()), "ValueToText");
    {
        // Both readers must read back the very value from the converter's text.
        unique_variant read;
        Check(converter->TextToValue(text.get(), read.put()), "TextToValue");
        if (!SameValue(read.get(), value.get())) throw std::runtime_error("TextToValue does not read back the value");
        read.reset();
        FloorRead(element, text.get(), read.put());
        if (!SameValue(read.get(), value.get())) throw std::runtime_error("the floor does not read back the value");
    }
    const std::string type = std::string("VT_ARRAY|") + name;

    if (Selected(argc, argv, "TextToValue " + type)) {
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
        PrintTimes("TextToValue " + type + " 1000000", Median(tool.samples), Median(floor.samples), "<= 1.5");
        if (naive) {
            PrintTimes("TextToValue " + type + " 1000000 vs naive", Median(tool.samples), Median(plain.samples),
                       NaiveGoal(Median(floor.samples), Median(plain.samples)));
        }
    }

    if (Selected(argc, argv, "ValueToText " + type)) {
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
        PrintTimes("ValueToText " + type + " 1000000", Median(tool.samples), Median(floor.samples), "<= 1.5");
        if (naive) {
            PrintTimes("ValueToText " + type + " 1000000 vs naive", Median(tool.samples), Median(plain.samples),
                       NaiveGoal(Median(floor.samples), Median(plain.samples)));
        }
    }
}

}  // namespace
}  // namespace quenbrook::bench

int wmain(int argc, wchar_t** argv) {
    using namespace quenbrook;
    using namespace quenbrook::bench;
    const int repetitions = Repetitions(argc, argv);
    bool naive = true;
    for (int i = 1; i < argc; ++i) naive &= std::wcscmp(argv[i], L"--no-naive") != 0;
    const com_scope com;
    struct Kind {
        VARTYPE element;
        const char* name;
    };
    const Kind kinds[] = {{VT_R8, "VT_R8"}, {VT_I4, "VT_I4"}, {VT_BSTR, "VT_BSTR"}, {VT_VARIANT, "VT_VARIANT"}};
    ComPtr<ValueTextConverter> converter;
    const HRESULT created = CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                                             __uuidof(ValueTextConverter),
                                             reinterpret_cast<void**>(converter.GetAddressOf()));
    if (FAILED(created)) {
        char text[96];
        std::snprintf(text, sizeof text, "the converter cannot be created: status 0x%08lX",
                      static_cast<unsigned long>(created));
        PrintFailed("converter measures", text);
        return 1;
    }
    const Numbers numbers = MakeNumbers();
    int failed = 0;
    for (const Kind& kind : kinds) {
        try {
            Measure(converter.Get(), kind.element, kind.name, numbers, repetitions, naive, argc, argv);
        } catch (const std::exception& error) {
            PrintFailed(std::string("converter VT_ARRAY|") + kind.name, error.what());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
