// The stand-in converter through real COM: the built DLL is loaded, its
// class factory registered in this process (no registry), and every test
// creates the converter by class id as the tool does. Values are built and
// checked here through the runtime's element calls (SafeArrayPutElement,
// SafeArrayGetElement), independently of the converter's direct access.

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter.h"
#include "base/com_owners.h"
#include "tests/converter_exact_check.h"
#include "tests/support/helpers.h"
#include "tests/support/hostile_values.h"
#include "tests/support/server_dll.h"

namespace quenbrook {
namespace {

using Microsoft::WRL::ComPtr;

using testing::Narrow;

// What a call answered, with the error information read right after it.
struct Outcome {
    // The description and GUID are filled only for a failing status; after a success they keep
    // these defaults, so a test may compare them without looking at the status first.
    HRESULT status = S_OK;
    std::wstring description;
    GUID error_guid = GUID_NULL;
};

// Error information belongs to the thread, and a later COM call may replace it, so a failing
// status is turned into an Outcome before the test does anything else. A success returns early and
// leaves any error object where it is.
Outcome Answer(HRESULT status) {
    Outcome outcome;
    outcome.status = status;
    if (SUCCEEDED(status)) return outcome;
    testing::ErrorInfoText info = testing::TakeErrorInfo();
    outcome.description = std::move(info.description);
    outcome.error_guid = info.guid;
    return outcome;
}

// Compares two VARIANTs by type and value, arrays element by element
// through SafeArrayGetElement; empty when they are the same.
std::string Difference(const VARIANT& a, const VARIANT& b);

// Compares the shapes first and walks the elements only when both agree, so one index vector is
// valid for both arrays. Elements that are arrays or variants themselves come back here through
// Difference, which makes the comparison recursive. The element type is taken from the first
// array's VARIANT; the caller has already found both type codes equal.
std::string ArrayDifference(SAFEARRAY* a, SAFEARRAY* b, VARTYPE element) {
    // Two null arrays count as the same; one null array is a difference, and nothing below has to
    // handle null.
    if (!a || !b) return a == b ? "" : "one array is null";
    const UINT dims = SafeArrayGetDim(a);
    if (dims != SafeArrayGetDim(b)) return "dimension counts differ";
    std::vector<LONG> lower(dims), count(dims);
    // The product of all counts. One empty dimension makes it 0, so the element loop does not run
    // and its division by count[d] never meets a zero: [0x2] gives 0 * 2 = 0.
    LONG total = 1;
    for (UINT d = 0; d < dims; ++d) {
        LONG la = 0, lb = 0;
        SafeArrayGetLBound(a, d + 1, &la);
        SafeArrayGetLBound(b, d + 1, &lb);
        // The count as the array keeps it (last dimension first): upper -
        // lower + 1 wraps for an empty dimension from -2147483648.
        const ULONG ca = a->rgsabound[dims - 1 - d].cElements;
        // rgsabound lies in the reverse order of the dimension numbers SafeArrayGetLBound takes:
        // of two dimensions, d = 0 asks for bound 1 and reads rgsabound[1].
        const ULONG cb = b->rgsabound[dims - 1 - d].cElements;
        if (la != lb || ca != cb) return "bounds of dimension " + std::to_string(d + 1) + " differ";
        lower[d] = la;
        count[d] = static_cast<LONG>(ca);
        total *= count[d];
    }
    // Turns the flat number k into an index with the first dimension changing fastest. For counts
    // 2 and 3 with lower bounds 1 and -1, k = 3 gives 3 % 2 = 1, so index 2, then 3 / 2 = 1 and 1
    // % 3 = 1, so index 0: element {2, 0}, the fourth value.
    for (LONG k = 0; k < total; ++k) {
        std::vector<LONG> index(dims);
        LONG rest = k;
        for (UINT d = 0; d < dims; ++d) {
            index[d] = lower[d] + rest % count[d];
            rest /= count[d];
        }
        // Made anew for each element, so the copies SafeArrayGetElement hands out are freed before
        // the next one is fetched.
        unique_variant x, y;
        if (element == VT_VARIANT) {
            SafeArrayGetElement(a, index.data(), x.addressof());
            SafeArrayGetElement(b, index.data(), y.addressof());
        } else {
            // The element itself goes into the VARIANT's value; the VARIANT
            // then owns it (a BSTR) and frees it.
            void* into_x = element == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(x.addressof()))
                                                 : static_cast<void*>(&V_UI1(x.addressof()));
            void* into_y = element == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(y.addressof()))
                                                 : static_cast<void*>(&V_UI1(y.addressof()));
            SafeArrayGetElement(a, index.data(), into_x);
            SafeArrayGetElement(b, index.data(), into_y);
            // The type is set after the element is fetched. A DECIMAL covers the whole VARIANT,
            // and its reserved first word lies where the type is kept, so a type set earlier would
            // be overwritten.
            V_VT(x.addressof()) = element;
            V_VT(y.addressof()) = element;
        }
        // Goes back through the VARIANT comparison, so nested arrays are followed to their leaves
        // and the message carries one element number, counted from 1, for each level.
        const std::string difference = Difference(x.get(), y.get());
        if (!difference.empty()) return "element " + std::to_string(k + 1) + ": " + difference;
    }
    return "";
}

// The type codes must match exactly: a VT_INT and a VT_I4 of the same number are different here,
// because the text form writes a code of its own for each.
std::string Difference(const VARIANT& a, const VARIANT& b) {
    if (V_VT(&a) != V_VT(&b)) {
        return "types " + std::to_string(V_VT(&a)) + " and " + std::to_string(V_VT(&b));
    }
    const VARTYPE type = V_VT(&a);
    // VT_TYPEMASK strips the array flag and leaves the element type: 8195 becomes 3, VT_I4.
    if (type & VT_ARRAY) return ArrayDifference(V_ARRAY(&a), V_ARRAY(&b), type & VT_TYPEMASK);
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
        return "";
    case VT_BSTR:
        return to_wstring(V_BSTR(&a)) == to_wstring(V_BSTR(&b))
                   ? ""
                   : "texts " + Narrow(to_wstring(V_BSTR(&a))) + " and " + Narrow(to_wstring(V_BSTR(&b)));
    case VT_DECIMAL: {
        const DECIMAL& x = V_DECIMAL(&a);
        const DECIMAL& y = V_DECIMAL(&b);
        // Compared field by field because the reserved word of a DECIMAL inside a VARIANT holds
        // the type. The scale counts too, so 1.5 and 1.50 are different values, and a trailing
        // zero lost on the way shows up.
        return x.scale == y.scale && x.sign == y.sign && x.Hi32 == y.Hi32 && x.Lo64 == y.Lo64
                   ? ""
                   : "decimals differ";
    }
    default: {
        // Only as many bytes as the type occupies are compared, since the rest of the eight is not
        // part of the value. The types not listed below, such as VT_R8, VT_CY, VT_DATE and VT_I8,
        // use all eight.
        std::size_t size = 8;
        switch (type) {
        case VT_I1: case VT_UI1: size = 1; break;
        case VT_I2: case VT_UI2: case VT_BOOL: size = 2; break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: size = 4; break;
        default: break;
        }
        // Comparing bytes rather than numbers lets a NaN equal the same NaN and keeps -0 apart
        // from 0, which a comparison with == would get the other way round.
        return std::memcmp(&V_UI1(&a), &V_UI1(&b), size) == 0 ? "" : "values differ";
    }
    }
}

// ---- Values made by the test ------------------------------------------

template <typename T> void Set(VARIANT& v, VARTYPE type, T value) {
    // The members of a VARIANT's value share one address, so the bytes go to the start of it
    // whatever the type. T must have exactly the size of the type, which is why callers spell it
    // out: Set<BYTE>(v, VT_UI1, 255) writes one byte, while a deduced int would write four. The
    // old content is not cleared, so v must own nothing.
    std::memcpy(&V_UI1(&v), &value, sizeof value);
    V_VT(&v) = type;
}

void Text(VARIANT& v, std::wstring_view text) {
    // release() gives the string to the VARIANT, whose owner then frees it.
    V_BSTR(&v) = make_bstr(text).release();
    V_VT(&v) = VT_BSTR;
}

// Builds the number (high * 2^64 + low) / 10^scale. Dec(1250, 0, 3, true) is -1.250, with its last
// zero kept, because the scale is stored as given.
DECIMAL Dec(ULONGLONG low, ULONG high, BYTE scale, bool negative) {
    DECIMAL value{};
    value.Lo64 = low;
    value.Hi32 = high;
    value.scale = scale;
    value.sign = negative ? DECIMAL_NEG : 0;
    return value;
}

// An array of the given shape, elements in the order the first index
// changes fastest, stored with SafeArrayPutElement.
template <typename T>
void Array(VARIANT& v, VARTYPE element, std::vector<SAFEARRAYBOUND> bounds, std::vector<T> values) {
    // Each bound is a count followed by a lower bound, in the order of the dimensions: {{2, 1},
    // {3, -1}} is two elements from 1 by three from -1. The values must be one for each element.
    // For an empty dimension they must be an empty list, or the division by cElements below would
    // divide by zero.
    SAFEARRAY* array = SafeArrayCreate(element, static_cast<UINT>(bounds.size()), bounds.data());
    ASSERT_NE(array, nullptr);
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::vector<LONG> index(bounds.size());
        std::size_t rest = k;
        for (std::size_t d = 0; d < bounds.size(); ++d) {
            index[d] = bounds[d].lLbound + static_cast<LONG>(rest % bounds[d].cElements);
            rest /= bounds[d].cElements;
        }
        // PutElement takes the element itself for values, the BSTR for
        // texts and the VARIANT for variants, and copies it.
        if constexpr (std::is_same_v<T, std::wstring>) {
            unique_bstr text = make_bstr(values[k]);
            ASSERT_EQ(SafeArrayPutElement(array, index.data(), text.get()), S_OK);
        } else if constexpr (std::is_same_v<T, VARIANT*>) {
            // These entries come from NewVariant and become this function's to free.
            // SafeArrayPutElement has put a copy in the array, so the original is cleared and
            // deleted at once.
            ASSERT_EQ(SafeArrayPutElement(array, index.data(), values[k]), S_OK);
            VariantClear(values[k]);
            delete values[k];
        } else {
            ASSERT_EQ(SafeArrayPutElement(array, index.data(), &values[k]), S_OK);
        }
    }
    // The VARIANT receives the array only when every element is stored, and owns it from here on.
    V_ARRAY(&v) = array;
    V_VT(&v) = VT_ARRAY | element;
}

template <typename T>
void Vector(VARIANT& v, VARTYPE element, std::vector<T> values) {
    // The count is read in a statement of its own because the values are moved in the next one;
    // inside that call the size could be read after the move.
    const auto count = static_cast<ULONG>(values.size());
    Array(v, element, {{count, 0}}, std::move(values));
}

// Makes a VARIANT on the heap for an array of variants. Array clears and deletes it after copying
// it in, so the pointer must be passed there and not be used again. VariantInit comes first
// because make may leave the value untouched, which gives an empty element.
VARIANT* NewVariant(void (*make)(VARIANT&)) {
    auto* v = new VARIANT;
    VariantInit(v);
    make(*v);
    return v;
}

// ---- The fixture --------------------------------------------------------

class ConverterCom : public ::testing::Test {
protected:
    // COM is initialized before the DLL is loaded and its class registered, and TearDownTestSuite
    // goes the other way round. Each test's fixture, and with it the last reference in converter_,
    // is destroyed before the suite is torn down, so the DLL is not unloaded under a converter the
    // fixture still holds.
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The L in front makes the path wide: adjacent literals are joined, and the prefix applies
        // to the one the macro expands to.
        dll_.Load(L"" QUENBROOK_CONVERTER_DLL, CLSID_ValueTextConverterClass);
    }
    static void TearDownTestSuite() {
        dll_.Unload();
        CoUninitialize();
    }

    void SetUp() override {
        // Each test gets a converter of its own. A fatal failure here makes the framework skip the
        // test body, so the tests use converter_ without checking it for null.
        ASSERT_EQ(CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ValueTextConverter, reinterpret_cast<void**>(converter_.GetAddressOf())),
                  S_OK);
    }

    // ValueToText's option, 0: the one it takes.
    static VARIANT ZeroOption() {
        VARIANT option;
        VariantInit(&option);
        V_VT(&option) = VT_I4;
        V_I4(&option) = 0;
        return option;
    }

    // TextToValue; the VARIANT is pre-filled with a sentinel to show that
    // the call sets it.
    Outcome ToValue(const unique_bstr& input, unique_variant& value) {
        VARIANT* out = value.put();
        V_VT(out) = VT_I4;
        V_I4(out) = 0x5E5E5E5E;
        // Clears the thread's error information, so a description read afterwards can only come
        // from this call and not from an earlier refusal.
        SetErrorInfo(0, nullptr);
        return Answer(converter_->TextToValue(input.get(), out));
    }
    Outcome ToValue(const wchar_t* text, unique_variant& value) {
        // A null pointer is passed on as a null BSTR, so the null text and the empty text can be
        // tested as two different inputs.
        return ToValue(text ? make_bstr(text) : unique_bstr(), value);
    }
    // Takes the length from the string and so keeps a NUL inside the text; the pointer overload
    // above ends at the first NUL.
    Outcome ToValue(const std::wstring& text, unique_variant& value) {
        return ToValue(make_bstr(text), value);
    }

    Outcome ToText(const VARIANT& value, std::wstring& text, LONG option = 0) {
        // The output starts as a pointer that is neither null nor valid. After a failure it must
        // be null, so a call that leaves it unset is caught below, and a caller that frees the
        // output after a failure frees nothing.
        BSTR out = reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0x5E5E5E5E));
        SetErrorInfo(0, nullptr);
        Outcome outcome = Answer(converter_->ValueToText(value, option, &out));
        if (SUCCEEDED(outcome.status)) {
            // The returned BSTR is the caller's: a temporary owner frees it once its characters
            // are copied. After a failure `text` keeps what it held before.
            text = to_wstring(unique_bstr(out).get());
        } else {
            EXPECT_EQ(out, nullptr);
        }
        return outcome;
    }

    // Shared by all tests of the suite, since loading and registering is done once; converter_
    // below belongs to a single test.
    static inline testing::ServerDll dll_;
    ComPtr<ValueTextConverter> converter_;
};

TEST_F(ConverterCom, OffersItsDualInterfaceAndErrorInformation) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(converter_.As(&support), S_OK);
    // Callers ask this before they trust the thread's error object. Without S_OK here a script
    // host would ignore the converter's descriptions.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ValueTextConverter), S_OK);
}

// Late-bound callers reach the same methods through the embedded type library.
TEST_F(ConverterCom, DispatchCallsReachTheMethods) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"TextToValue"), const_cast<LPOLESTR>(L"ValueToText")};
    DISPID ids[2] = {};
    // Each name is looked up by a call of its own: GetIDsOfNames reads the names after the first
    // as parameter names of that method, not as further methods.
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names[0], 1, 0, &ids[0]), S_OK);
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names[1], 1, 0, &ids[1]), S_OK);

    unique_variant argument;
    Text(*argument.addressof(), L"3,5");
    // In order: the arguments, the ids of named arguments, the number of arguments and the number
    // of named ones. The text is the only argument, and it is not named.
    DISPPARAMS params{argument.addressof(), nullptr, 1, 0};
    unique_variant result;
    ASSERT_EQ(dispatch->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, result.addressof(), nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(V_VT(&result.get()), VT_I4);
    EXPECT_EQ(V_I4(&result.get()), 5);

    const VARIANT option = ZeroOption();
    unique_variant text;
    ASSERT_EQ(testing::CallLateBound(dispatch.Get(), ids[1], {result.get(), option}, text.put()).status, S_OK);
    ASSERT_EQ(V_VT(&text.get()), VT_BSTR);
    EXPECT_EQ(to_wstring(V_BSTR(&text.get())), L"3,5");

    // A script passes its variable by reference: the text is the value's.
    VARIANT variable;
    // This VARIANT only points at `result` and owns nothing, so it is a plain one that nobody
    // clears, and `result` must outlive the call.
    V_VT(&variable) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&variable) = result.addressof();
    ASSERT_EQ(testing::CallLateBound(dispatch.Get(), ids[1], {variable, option}, text.put()).status, S_OK);
    ASSERT_EQ(V_VT(&text.get()), VT_BSTR);
    EXPECT_EQ(to_wstring(V_BSTR(&text.get())), L"3,5");
}

// One value with its text, used in both directions: `text` must be exactly what ValueToText writes
// for the value, and TextToValue must read it back to an equal one. `make` receives an empty
// VARIANT, which is why the row for the empty value does nothing. Lambdas without captures convert
// to the plain function pointer.
struct Row {
    const char* label;
    const wchar_t* text;
    void (*make)(VARIANT&);
};

// Difference compares bits, so reading "nan" must give this very NaN and not just one of the many
// others.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The lowest lower bound there is. An empty dimension starting here has an upper bound one below
// it, which wraps round to 2147483647, so a count worked out from the two bounds cannot be relied
// on.
constexpr LONG kLowest = std::numeric_limits<LONG>::min();

// A text is the type code, a comma and the value; an array's code is 8192 plus that of its
// elements, so 8195 is an array of VT_I4. A shape in brackets gives the counts, then the lower
// bounds after @; the rows with one dimension from 0 have none. Array texts are quoted when empty,
// when they start with a space, or when they hold a comma or a quote, which is doubled. The date
// -1.25 is 06:00 on 29 December 1899: the fraction of a negative date still counts forward from
// midnight.
const Row kRows[] = {
    {"empty", L"0,", [](VARIANT&) {}},
    {"null", L"1,", [](VARIANT& v) { V_VT(&v) = VT_NULL; }},
    {"bool_true", L"11,True", [](VARIANT& v) { Set<VARIANT_BOOL>(v, VT_BOOL, VARIANT_TRUE); }},
    {"bool_false", L"11,False", [](VARIANT& v) { Set<VARIANT_BOOL>(v, VT_BOOL, VARIANT_FALSE); }},
    {"ui1", L"17,255", [](VARIANT& v) { Set<BYTE>(v, VT_UI1, 255); }},
    {"i2", L"2,-32768", [](VARIANT& v) { Set<SHORT>(v, VT_I2, -32768); }},
    {"i4", L"3,2147483647", [](VARIANT& v) { Set<LONG>(v, VT_I4, 2147483647); }},
    {"r4", L"4,3.4028235e+38", [](VARIANT& v) { Set<FLOAT>(v, VT_R4, std::numeric_limits<float>::max()); }},
    {"r4_subnormal", L"4,1e-45", [](VARIANT& v) { Set<FLOAT>(v, VT_R4, std::numeric_limits<float>::denorm_min()); }},
    {"r8", L"5,0.30000000000000004", [](VARIANT& v) { Set<DOUBLE>(v, VT_R8, 0.1 + 0.2); }},
    {"r8_subnormal", L"5,5e-324", [](VARIANT& v) { Set<DOUBLE>(v, VT_R8, std::numeric_limits<double>::denorm_min()); }},
    {"r8_negative_zero", L"5,-0", [](VARIANT& v) { Set<DOUBLE>(v, VT_R8, -0.0); }},
    {"r8_infinity", L"5,inf", [](VARIANT& v) { Set<DOUBLE>(v, VT_R8, std::numeric_limits<double>::infinity()); }},
    {"r8_nan", L"5,nan", [](VARIANT& v) { Set<DOUBLE>(v, VT_R8, kNaN); }},
    {"bstr", L"8,a, \"b\" ,c", [](VARIANT& v) { Text(v, L"a, \"b\" ,c"); }},
    {"bstr_empty", L"8,", [](VARIANT& v) { Text(v, L""); }},
    {"bstr_beyond_the_basic_plane", L"8,\u00e9\U0001F600", [](VARIANT& v) { Text(v, L"\u00e9\U0001F600"); }},
    {"date_first", L"7,0100-01-01T00:00:00.000", [](VARIANT& v) { Set<DATE>(v, VT_DATE, -657434.0); }},
    {"date_last", L"7,9999-12-31T23:59:59.999",
     [](VARIANT& v) { Set<DATE>(v, VT_DATE, (2958465.0 * 86400000 + 86399999) / 86400000); }},
    {"date_before_day_zero", L"7,1899-12-29T06:00:00.000", [](VARIANT& v) { Set<DATE>(v, VT_DATE, -1.25); }},
    {"cy_lowest", L"6,-922337203685477.5808",
     [](VARIANT& v) { Set<LONGLONG>(v, VT_CY, std::numeric_limits<LONGLONG>::min()); }},
    {"cy_highest", L"6,922337203685477.5807",
     [](VARIANT& v) { Set<LONGLONG>(v, VT_CY, std::numeric_limits<LONGLONG>::max()); }},
    {"i1", L"16,-128", [](VARIANT& v) { Set<signed char>(v, VT_I1, -128); }},
    {"ui2", L"18,65535", [](VARIANT& v) { Set<USHORT>(v, VT_UI2, 65535); }},
    {"ui4", L"19,4294967295", [](VARIANT& v) { Set<ULONG>(v, VT_UI4, 4294967295u); }},
    {"i8", L"20,-9223372036854775808",
     [](VARIANT& v) { Set<LONGLONG>(v, VT_I8, std::numeric_limits<LONGLONG>::min()); }},
    {"ui8", L"21,18446744073709551615",
     [](VARIANT& v) { Set<ULONGLONG>(v, VT_UI8, std::numeric_limits<ULONGLONG>::max()); }},
    {"int", L"22,-5", [](VARIANT& v) { Set<INT>(v, VT_INT, -5); }},
    {"uint", L"23,7", [](VARIANT& v) { Set<UINT>(v, VT_UINT, 7); }},
    {"error", L"10,0x80020004", [](VARIANT& v) { Set<SCODE>(v, VT_ERROR, DISP_E_PARAMNOTFOUND); }},
    {"decimal", L"14,-1.250", [](VARIANT& v) {
         // The DECIMAL is stored before the type, because it covers the whole VARIANT and storing
         // it resets the word the type is kept in.
         V_DECIMAL(&v) = Dec(1250, 0, 3, true);
         V_VT(&v) = VT_DECIMAL;
     }},
    {"decimal_highest", L"14,79228162514264337593543950335", [](VARIANT& v) {
         // All 96 bits set with scale 0 is 2^96 - 1, the largest DECIMAL.
         V_DECIMAL(&v) = Dec(~0ull, ~0u, 0, false);
         V_VT(&v) = VT_DECIMAL;
     }},
    {"array_bool", L"8203,True,False",
     [](VARIANT& v) { Vector<VARIANT_BOOL>(v, VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE}); }},
    {"array_ui1", L"8209,1", [](VARIANT& v) { Vector<BYTE>(v, VT_UI1, {1}); }},
    {"array_i2", L"8194,1,2", [](VARIANT& v) { Vector<SHORT>(v, VT_I2, {1, 2}); }},
    {"array_i4_empty", L"8195,", [](VARIANT& v) { Vector<LONG>(v, VT_I4, {}); }},
    {"array_r4", L"8196,0.5,-0", [](VARIANT& v) { Vector<FLOAT>(v, VT_R4, {0.5f, -0.0f}); }},
    {"array_r8", L"8197,0.1,1e+300,5e-324",
     [](VARIANT& v) { Vector<DOUBLE>(v, VT_R8, {0.1, 1e300, std::numeric_limits<double>::denorm_min()}); }},
    {"array_bstr", L"8200,a,\"\",\" b\",\"c,d\",\"e\"\"f\"",
     [](VARIANT& v) { Vector<std::wstring>(v, VT_BSTR, {L"a", L"", L" b", L"c,d", L"e\"f"}); }},
    {"array_date", L"8199,1899-12-30T00:00:00.000,1899-12-30T12:00:00.000",
     [](VARIANT& v) { Vector<DATE>(v, VT_DATE, {0.0, 0.5}); }},
    {"array_cy", L"8198,1,-0.0005", [](VARIANT& v) { Vector<LONGLONG>(v, VT_CY, {10000, -5}); }},
    {"array_variant", L"8204,\"3,5\",\"8,x,\"\"y\"\"\",\"0,\",\"8194,1,2\"", [](VARIANT& v) {
         // Each element is written as a complete text of its own and then quoted like any text
         // element: the inner value 8,x,"y" becomes "8,x,""y""", and an array of VT_I2 stands in
         // quotes as "8194,1,2".
         Vector<VARIANT*>(v, VT_VARIANT,
                          {NewVariant([](VARIANT& e) { Set<LONG>(e, VT_I4, 5); }),
                           NewVariant([](VARIANT& e) { Text(e, L"x,\"y\""); }), NewVariant([](VARIANT&) {}),
                           NewVariant([](VARIANT& e) { Vector<SHORT>(e, VT_I2, {1, 2}); })});
     }},
    {"array_i8", L"8212,-1,2", [](VARIANT& v) { Vector<LONGLONG>(v, VT_I8, {-1, 2}); }},
    {"array_decimal", L"8206,1.5", [](VARIANT& v) { Vector<DECIMAL>(v, VT_DECIMAL, {Dec(15, 0, 1, false)}); }},
    {"array_two_by_three_from_one_and_minus_one", L"8195,[2x3@1,-1]1,2,3,4,5,6",
     [](VARIANT& v) { Array<LONG>(v, VT_I4, {{2, 1}, {3, -1}}, {1, 2, 3, 4, 5, 6}); }},
    {"array_counted_from_one", L"8200,[2@1]a,b",
     [](VARIANT& v) { Array<std::wstring>(v, VT_BSTR, {{2, 1}}, {L"a", L"b"}); }},
    // An empty dimension from the lowest bound, whose upper bound the
    // runtime answers as 2147483647.
    {"array_bstr_empty_from_lowest", L"8200,[0@-2147483648]",
     [](VARIANT& v) { Array<std::wstring>(v, VT_BSTR, {{0, kLowest}}, {}); }},
    {"array_variant_empty_from_lowest", L"8204,[0@-2147483648]",
     [](VARIANT& v) { Array<VARIANT*>(v, VT_VARIANT, {{0, kLowest}}, {}); }},
    {"array_i4_empty_from_lowest", L"8195,[0@-2147483648]",
     [](VARIANT& v) { Array<LONG>(v, VT_I4, {{0, kLowest}}, {}); }},
    {"array_r8_empty_from_lowest", L"8197,[0@-2147483648]",
     [](VARIANT& v) { Array<DOUBLE>(v, VT_R8, {{0, kLowest}}, {}); }},
    {"array_date_empty_from_lowest", L"8199,[0@-2147483648]",
     [](VARIANT& v) { Array<DATE>(v, VT_DATE, {{0, kLowest}}, {}); }},
    {"array_bool_empty_from_lowest", L"8203,[0@-2147483648]",
     [](VARIANT& v) { Array<VARIANT_BOOL>(v, VT_BOOL, {{0, kLowest}}, {}); }},
    {"array_decimal_empty_from_lowest", L"8206,[0@-2147483648]",
     [](VARIANT& v) { Array<DECIMAL>(v, VT_DECIMAL, {{0, kLowest}}, {}); }},
    {"array_ui1_empty_from_lowest", L"8209,[0@-2147483648]",
     [](VARIANT& v) { Array<BYTE>(v, VT_UI1, {{0, kLowest}}, {}); }},
    {"array_i4_empty_first_of_two_from_lowest", L"8195,[0x2@-2147483648,0]",
     [](VARIANT& v) { Array<LONG>(v, VT_I4, {{0, kLowest}, {2, 0}}, {}); }},
};

TEST_F(ConverterCom, EveryRowWritesItsTextAndReadsItBack) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        unique_variant expected;
        row.make(*expected.addressof());
        std::wstring text;
        const Outcome written = ToText(expected.get(), text);
        ASSERT_EQ(written.status, S_OK) << Narrow(written.description);
        EXPECT_EQ(text, row.text);
        unique_variant value;
        // Reads the row's text rather than the one just written, so the two directions are checked
        // apart and a mistake in one cannot hide a matching mistake in the other.
        const Outcome read = ToValue(row.text, value);
        ASSERT_EQ(read.status, S_OK) << Narrow(read.description);
        EXPECT_EQ(Difference(value.get(), expected.get()), "");
    }
}

TEST_F(ConverterCom, NullAndEmptyTextsGiveEmpty) {
    // The cast gives both entries the same type; a bare nullptr beside a literal would leave the
    // loop's list without one.
    for (const wchar_t* text : {static_cast<const wchar_t*>(nullptr), L""}) {
        SCOPED_TRACE(text ? "the empty text" : "a null text");
        unique_variant value;
        ASSERT_EQ(ToValue(text, value).status, S_OK);
        // ToValue pre-fills the output with a VT_I4, so finding VT_EMPTY shows that the call wrote
        // it.
        EXPECT_EQ(V_VT(&value.get()), VT_EMPTY);
    }
}

// The runtime's own element order: the first dimension's index changes
// fastest in the data, which is the order the shape form lists elements.
TEST_F(ConverterCom, ShapedArraysListTheFirstIndexFastest) {
    unique_variant value;
    ASSERT_EQ(ToValue(L"8195,[2x3@1,-1]1,2,3,4,5,6", value).status, S_OK);
    SAFEARRAY* array = V_ARRAY(&value.get());
    ASSERT_EQ(SafeArrayGetDim(array), 2u);
    LONG index[2] = {2, -1};  // second row of the first dimension, first of the second
    LONG element = 0;
    // With counts 2 and 3 from 1 and -1, index {2, -1} lies at offset (2 - 1) + 2 * (-1 + 1) = 1,
    // the second value listed. Index {1, 1} below lies at 0 + 2 * (1 + 1) = 4, the fifth.
    ASSERT_EQ(SafeArrayGetElement(array, index, &element), S_OK);
    EXPECT_EQ(element, 2);
    index[0] = 1;
    index[1] = 1;
    ASSERT_EQ(SafeArrayGetElement(array, index, &element), S_OK);
    EXPECT_EQ(element, 5);
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
    // Looks at memory directly: the neighbour of the first value is the one whose first index is
    // one higher, which the two calls above show only through the runtime's own arithmetic.
    EXPECT_EQ(data[1], 2);
    SafeArrayUnaccessData(array);
}

struct Refused {
    const char* label;
    const wchar_t* text;
    HRESULT status;
    std::vector<const wchar_t*> named;  // what the description must name
};

TEST_F(ConverterCom, TextsThatDoNotConvertFailWithTheConvertersDescription) {
    // The fragments must appear in the description, in any order. The reference row's code is
    // 16384 + 3, VT_BYREF with VT_I4. Element numbers count from 1 and are searched with a space
    // on both sides, so that " 2 " cannot match a digit of a longer number. In the quote row the
    // text "a appears within quotes of its own, hence two quotes before the a.
    const Refused rows[] = {
        {"not_a_number", L"3,12x", DISP_E_TYPEMISMATCH, {L"VT_I4", L"\"12x\""}},
        {"out_of_range", L"2,70000", DISP_E_OVERFLOW, {L"VT_I2", L"\"70000\""}},
        {"object", L"9,x", DISP_E_BADVARTYPE, {L"VT_DISPATCH"}},
        {"reference", L"16387,5", DISP_E_BADVARTYPE, {L"VT_BYREF | VT_I4"}},
        {"no_comma", L"abc", DISP_E_TYPEMISMATCH, {L"\"abc\""}},
        {"element", L"8194,1,x", DISP_E_TYPEMISMATCH, {L"VT_ARRAY | VT_I2", L" 2 ", L"\"x\""}},
        {"quote", L"8200,\"a", DISP_E_TYPEMISMATCH, {L"VT_ARRAY | VT_BSTR", L" 1 ", L"\"\"a\""}},
        {"shape", L"8195,[2x2]1", DISP_E_TYPEMISMATCH, {L"[2x2]"}},
        {"non_ascii_text", L"5,\u00e9\U0001F600", DISP_E_TYPEMISMATCH, {L"\"\u00e9\U0001F600\""}},
        {"date", L"7,2023-02-29", DISP_E_TYPEMISMATCH, {L"VT_DATE", L"2023-02-29"}},
    };
    for (const Refused& row : rows) {
        SCOPED_TRACE(row.label);
        unique_variant value;
        const Outcome outcome = ToValue(row.text, value);
        EXPECT_EQ(outcome.status, row.status);
        // A refusal must replace the sentinel as well: a caller that ignores the status finds an
        // empty value, not a stale number.
        EXPECT_EQ(V_VT(&value.get()), VT_EMPTY);
        EXPECT_EQ(outcome.error_guid, IID_ValueTextConverter);
        for (const wchar_t* name : row.named) {
            EXPECT_NE(outcome.description.find(name), std::wstring::npos)
                << Narrow(outcome.description) << " lacks " << Narrow(name);
        }
    }
}

TEST_F(ConverterCom, ValuesWithoutTextFailWithTheConvertersDescription) {
    // An object: the converter itself, whose references stay as they were.
    unique_variant object;
    V_VT(object.addressof()) = VT_DISPATCH;
    // CopyTo adds a reference for the VARIANT, which releases it at the end of the test.
    converter_.CopyTo(reinterpret_cast<ValueTextConverter**>(&V_DISPATCH(object.addressof())));
    // AddRef answers the new count, so the pair reads it and leaves it unchanged. `after` is read
    // the same way, so the extra one cancels out, and equal numbers show that the refused call
    // kept no reference.
    const ULONG before = converter_->AddRef();
    converter_->Release();

    std::wstring text;
    Outcome outcome = ToText(object.get(), text);
    EXPECT_EQ(outcome.status, DISP_E_BADVARTYPE);
    EXPECT_NE(outcome.description.find(L"VT_DISPATCH"), std::wstring::npos) << Narrow(outcome.description);
    EXPECT_EQ(outcome.error_guid, IID_ValueTextConverter);
    const ULONG after = converter_->AddRef();
    converter_->Release();
    EXPECT_EQ(after, before);

    unique_variant date;
    // Days, far beyond 2958465, the last day of the year 9999, which is the last date with a text
    // in the rows above.
    Set<DATE>(*date.addressof(), VT_DATE, 1e10);
    outcome = ToText(date.get(), text);
    EXPECT_EQ(outcome.status, DISP_E_BADVARTYPE);
    EXPECT_NE(outcome.description.find(L"VT_DATE"), std::wstring::npos) << Narrow(outcome.description);

    // Texts and variants go from the array to the text by a way of their own.
    for (const VARTYPE element : {VT_I4, VT_BSTR, VT_VARIANT}) {
        SCOPED_TRACE(element);
        unique_variant null_array;
        V_VT(null_array.addressof()) = static_cast<VARTYPE>(VT_ARRAY | element);
        V_ARRAY(null_array.addressof()) = nullptr;
        outcome = ToText(null_array.get(), text);
        EXPECT_EQ(outcome.status, DISP_E_BADVARTYPE);
        // Takes the array type away again, so that the owner has no array to clear when it goes
        // out of scope.
        V_VT(null_array.addressof()) = VT_EMPTY;
    }

    unique_variant holds_object;
    SAFEARRAY* elements = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(elements, nullptr);
    // The array gets its owner before it is filled, so a failing assertion below does not leak it.
    // SafeArrayCreateVector zeroes the elements, which makes them VT_EMPTY and lets a half-filled
    // array be destroyed.
    V_VT(holds_object.addressof()) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(holds_object.addressof()) = elements;
    VARIANT* element = nullptr;
    ASSERT_EQ(SafeArrayAccessData(elements, reinterpret_cast<void**>(&element)), S_OK);
    // The first element converts and only the second does not, so the refusal must come from
    // looking past the first.
    Set<LONG>(element[0], VT_I4, 5);
    V_VT(&element[1]) = VT_DISPATCH;
    converter_.CopyTo(reinterpret_cast<ValueTextConverter**>(&V_DISPATCH(&element[1])));
    // Ends the access before the call; the runtime refuses to destroy an array that is still
    // locked.
    SafeArrayUnaccessData(elements);
    outcome = ToText(holds_object.get(), text);
    EXPECT_EQ(outcome.status, DISP_E_BADVARTYPE);
    EXPECT_NE(outcome.description.find(L"VT_DISPATCH"), std::wstring::npos) << Narrow(outcome.description);

    VARIANT null_reference;
    VariantInit(&null_reference);
    V_VT(&null_reference) = VT_BYREF | VT_I4;
    V_I4REF(&null_reference) = nullptr;
    EXPECT_EQ(ToText(null_reference, text).status, DISP_E_BADVARTYPE);

    unique_variant number;
    Set<LONG>(*number.addressof(), VT_I4, 1);
    // The value is one that converts, so the refusal can only be about the option.
    EXPECT_EQ(ToText(number.get(), text, 1).status, E_INVALIDARG);
}

struct Referring {
    const char* label;
    const wchar_t* text;
};

// Values a variable may hold that no type row writes: references write
// their own code and the value referred to.
TEST_F(ConverterCom, ReferencesWriteTheirOwnCodeAndTheValue) {
    LONG number = 5;
    unique_bstr words = make_bstr(L"a,b");
    // A VT_BYREF value points at a variable holding the BSTR, not at the characters, so the
    // pointer gets a variable of its own. `words` stays the owner and must outlive the checks;
    // array_value below serves the array the same way.
    BSTR words_value = words.get();
    unique_variant inner;
    Set<SHORT>(*inner.addressof(), VT_I2, -3);
    unique_variant array;
    Vector<SHORT>(*array.addressof(), VT_I2, {1, 2});
    SAFEARRAY* array_value = V_ARRAY(&array.get());
    DECIMAL decimal = Dec(125, 0, 2, false);

    // A plain VARIANT, as it only ever points at the variables above and must free none of them.
    // Each step overwrites its type or its pointer, and `check` sees the current state through its
    // capture.
    VARIANT v;
    std::wstring text;
    const auto check = [&](const wchar_t* expected) {
        const Outcome outcome = ToText(v, text);
        ASSERT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
        EXPECT_EQ(text, expected);
    };
    VariantInit(&v);
    V_VT(&v) = VT_BYREF | VT_I4;
    V_I4REF(&v) = &number;
    // The code is 16384 for VT_BYREF plus the type referred to: 3 here, 8 for the text below, 8192
    // + 2 for the array of VT_I2 (24578) and 14 for the DECIMAL (16398).
    check(L"16387,5");
    V_VT(&v) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&v) = &words_value;
    check(L"16392,a,b");
    // A reference to a variant is how a script passes its variable: the
    // argument is read as the value it refers to. A reference that value
    // holds is a value of its own and keeps its code.
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = inner.addressof();
    check(L"2,-3");
    VARIANT reference;
    V_VT(&reference) = VT_BYREF | VT_I4;
    V_I4REF(&reference) = &number;
    V_VARIANTREF(&v) = &reference;
    check(L"16387,5");
    VARIANT variable;
    V_VT(&variable) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&variable) = inner.addressof();
    // Two references in a row: the outer one is the argument and is read through, the inner one is
    // the value and keeps its code 16384 + 12 = 16396, followed by the whole text of what it
    // refers to, "2,-3".
    V_VARIANTREF(&v) = &variable;
    check(L"16396,2,-3");
    V_VARIANTREF(&v) = array.addressof();
    check(L"8194,1,2");
    V_VT(&v) = VT_BYREF | VT_ARRAY | VT_I2;
    V_ARRAYREF(&v) = &array_value;
    check(L"24578,1,2");
    V_VT(&v) = VT_BYREF | VT_DECIMAL;
    V_DECIMALREF(&v) = &decimal;
    check(L"16398,1.25");
    // The referred values stay the caller's.
    EXPECT_EQ(number, 5);
    EXPECT_EQ(to_wstring(words.get()), L"a,b");
}

// Every hostile argument is refused, with the description the controller-
// access server gives for it too, and the converter goes on working.
TEST_F(ConverterCom, HostileValuesAreRefusedBeforeAnythingIsRead) {
    for (const testing::HostileRow& row : testing::HostileRows()) {
        SCOPED_TRACE(row.label);
        testing::HostileValue value;
        row.make(value);
        std::wstring text;
        const Outcome outcome = ToText(value.get(), text);
        EXPECT_EQ(outcome.status, row.status) << std::hex << outcome.status;
        EXPECT_EQ(outcome.description, row.description);
        EXPECT_EQ(outcome.error_guid, IID_ValueTextConverter);

        // Late-bound, as a script calls it.
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(converter_.As(&dispatch), S_OK);
        const VARIANT option = ZeroOption();
        unique_variant result;
        const testing::LateBoundAnswer answer =
            testing::CallLateBound(dispatch.Get(), 2, {value.get(), option}, result.put());
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.description, row.description);
        // DISPPARAMS lists the arguments last first, so of two arguments the first has index 1.
        EXPECT_EQ(answer.bad_argument, 1u) << "the value, first of two, is the argument refused";
    }
    // The deepest value allowed is written.
    testing::HostileValue deepest;
    testing::Nested(deepest, 16);
    std::wstring text;
    const Outcome outcome = ToText(deepest.get(), text);
    ASSERT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
    // 8204 is 8192 + 12, an array of variants, and the quote opens its first element, itself a
    // complete text.
    EXPECT_EQ(text.substr(0, 6), L"8204,\"");
}

// Values the structural check lets through whose text nesting or sharing
// would make far longer than they are: refused before anything is
// written, early- and late-bound, and the converter goes on working.
TEST_F(ConverterCom, ValuesWhoseTextWouldMultiplyAreRefusedBeforeWriting) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    const VARIANT option = ZeroOption();
    for (const testing::LongTextRow& row : testing::LongTextRows()) {
        SCOPED_TRACE(row.label);
        testing::HostileValue value;
        row.make(value);
        std::wstring text;
        const Outcome outcome = ToText(value.get(), text);
        // The same status as for a text that does not convert, so the exact description below is
        // what tells the two apart.
        EXPECT_EQ(outcome.status, DISP_E_TYPEMISMATCH) << std::hex << outcome.status;
        EXPECT_EQ(outcome.description, testing::kTextTooLong);
        unique_variant result;
        const testing::LateBoundAnswer answer =
            testing::CallLateBound(dispatch.Get(), 2, {value.get(), option}, result.put());
        EXPECT_EQ(answer.status, DISP_E_TYPEMISMATCH) << std::hex << answer.status;
        EXPECT_EQ(answer.description, testing::kTextTooLong);
    }
    unique_variant number;
    ASSERT_EQ(ToValue(L"3,5", number).status, S_OK);
    std::wstring text;
    ASSERT_EQ(ToText(number.get(), text).status, S_OK);
    EXPECT_EQ(text, L"3,5");
}

// The worst shapes of value the check may let through, made from their
// structure: `depth` arrays of variants `width` wide over a leaf, each
// level holding the one below in its first element (the others holding
// leaves of their own), or, shared, every element referring to it. The leaf is an array of numbers or a text of quotes. The
// most that writes is one shape against the bounds, at its worst.
class WorstShapes {
public:
    // Quotes are the leaf that grows fastest: each array of variants around a text doubles the
    // quotes in it, so a single quote under 16 levels becomes at least 65536 of them. Numbers
    // contain nothing to double and instead weigh by their count.
    enum class Leaf { numbers, quotes };
    struct Shape {
        ULONG width;
        int depth;
        bool shared;
        Leaf leaf;
        ULONG size;  // numbers, or quotes
        // Names the shape in failure messages and in the printed measurement, enough to build it
        // again.
        std::string Label() const {
            return std::to_string(width) + " wide, " + std::to_string(depth) + " deep, " +
                   (shared ? "shared, " : "by value, ") + std::to_string(size) +
                   (leaf == Leaf::numbers ? " numbers" : " quotes");
        }
    };

    // The value of `shape`, owned by this object.
    const VARIANT& Make(const Shape& shape) {
        // Builds from the inside out: `value` is a bare VARIANT owning everything made so far, and
        // each turn hands it to one new owner, an array element or a VARIANT in held_, before it
        // is overwritten with the array around it. Nothing is copied deeply, so it must not be
        // cleared on the way.
        VARIANT value = MakeLeaf(shape);
        for (int level = 0; level < shape.depth; ++level) {
            SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, shape.width);
            {
                const safearray_data data(array);
                VARIANT* elements = data.data<VARIANT>();
                if (shape.shared) {
                    // A reference to what the held VARIANT holds (an array
                    // or a text), which references may share.
                    VARIANT* held = held_.emplace_back(std::make_unique<unique_variant>())->addressof();
                    *held = value;
                    for (ULONG i = 0; i < shape.width; ++i) {
                        V_VT(&elements[i]) = static_cast<VARTYPE>(VT_BYREF | V_VT(held));
                        // V_ARRAY stands for the value slot whatever it holds: a BSTR and an array
                        // pointer lie at the same place in the union, so this address is right for
                        // a leaf of quotes too.
                        V_BYREF(&elements[i]) = &V_ARRAY(held);
                    }
                } else {
                    elements[0] = value;
                    // Every further element gets a new leaf, since a second copy of `value` would
                    // be freed twice. With a width of 1 there are none.
                    for (ULONG i = 1; i < shape.width; ++i) elements[i] = MakeLeaf(shape);
                }
            }
            V_VT(&value) = VT_ARRAY | VT_VARIANT;
            V_ARRAY(&value) = array;
        }
        *top_.put() = value;
        return top_.get();
    }

private:
    static VARIANT MakeLeaf(const Shape& shape) {
        VARIANT leaf;
        VariantInit(&leaf);
        if (shape.leaf == Leaf::quotes) {
            V_VT(&leaf) = VT_BSTR;
            V_BSTR(&leaf) = testing::Repeated(shape.size, L'"');
            return leaf;
        }
        SAFEARRAY* numbers = SafeArrayCreateVector(VT_R8, 0, shape.size);
        {
            const safearray_data data(numbers);
            for (ULONG i = 0; i < shape.size; ++i) data.data<double>()[i] = -1.0 / (3.0 + i);  // 17 digits each
        }
        V_VT(&leaf) = VT_ARRAY | VT_R8;
        V_ARRAY(&leaf) = numbers;
        return leaf;
    }

    unique_variant top_;  // freed first: it only refers to what is held
    std::vector<std::unique_ptr<unique_variant>> held_;
};

TEST_F(ConverterCom, TheWorstShapesTheCheckLetsThroughAreRefusedByABoundOrWritten) {
    // Every bound a refusal of these shapes may name.
    const std::wstring kBounds[] = {
        L"more than 1048576 elements in the arrays inside its arrays of variants.",
        L"more than 4096 arrays and references.",
        L"more than 16777216 elements in its arrays of variants and references.",
        L"nests more than 16 levels deep.",
        L"would write more than 33554432 characters, counted once for each array of variants that holds them.",
    };
    // Ticks in a second, to turn counter differences into seconds. The times are only printed; no
    // expectation depends on the speed of the machine.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double slowest = 0;
    std::string slowest_shape;
    int accepted = 0, refused = 0;
    using Shape = WorstShapes::Shape;
    using Leaf = WorstShapes::Leaf;
    for (const ULONG width : {1u, 2u, 64u, 2048u}) {
        for (const int depth : {1, 2, 8, 16}) {
            for (const bool shared : {false, true}) {
                for (const Shape leaf : {Shape{0, 0, false, Leaf::numbers, 4096}, Shape{0, 0, false, Leaf::numbers, 65536},
                                         Shape{0, 0, false, Leaf::quotes, 1}, Shape{0, 0, false, Leaf::quotes, 4096}}) {
                    // The leaf entry supplies only its kind and size. Skipping by size concerns
                    // shapes by value: 64 wide, 1 deep over 65536 numbers is exactly 2^22 units
                    // and is still built, while 2048 wide and 16 deep over the same leaf would be
                    // 2^31. A shared shape makes one leaf however wide it is, so none of those is
                    // skipped.
                    const Shape shape{width, depth, shared, leaf.leaf, leaf.size};
                    // Leaves by value are each made: a few million units at most.
                    if (!shared && std::uint64_t{width} * static_cast<std::uint64_t>(depth) * shape.size > (1u << 22)) continue;
                    SCOPED_TRACE(shape.Label());
                    // One object for each shape, so the memory is given back before the next is
                    // built. It must live through the conversion, because `value` refers into it.
                    WorstShapes shapes;
                    const VARIANT& value = shapes.Make(shape);
                    std::wstring text;
                    LARGE_INTEGER start, end;
                    QueryPerformanceCounter(&start);
                    // Only the conversion lies between the two counter readings, not the building
                    // of the shape.
                    const Outcome outcome = ToText(value, text);
                    QueryPerformanceCounter(&end);
                    if (FAILED(outcome.status)) {
                        ++refused;
                        EXPECT_EQ(outcome.status, DISP_E_TYPEMISMATCH) << std::hex << outcome.status;
                        // Compares only the end of the description, where the bound is named, so
                        // the words before it may differ from shape to shape.
                        EXPECT_TRUE(std::any_of(std::begin(kBounds), std::end(kBounds), [&](const std::wstring& bound) {
                            return outcome.description.ends_with(bound);
                        })) << Narrow(outcome.description);
                        continue;
                    }
                    ++accepted;
                    const double seconds =
                        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
                    if (seconds > slowest) {
                        slowest = seconds;
                        slowest_shape = shape.Label() + ", " + std::to_string(text.size()) + " characters";
                    }
                    if (shared) {
                        // These texts hold codes of references, which TextToValue refuses, so they
                        // are not read back and only the outer type is checked.
                        EXPECT_EQ(text.substr(0, 5), L"8204,");
                        continue;
                    }
                    // With no references, the text reads back to the same value.
                    unique_variant read;
                    ASSERT_EQ(ToValue(text, read).status, S_OK);
                    std::wstring again;
                    ASSERT_EQ(ToText(read.get(), again).status, S_OK);
                    // A plain truth check, because EXPECT_EQ would print both texts, which may run
                    // to millions of characters.
                    EXPECT_TRUE(again == text) << "the text read back differs";
                }
            }
        }
    }
    // Both outcomes are reached, or the shapes test nothing.
    EXPECT_GT(accepted, 10);
    EXPECT_GT(refused, 10);
    std::printf("[ measured ] %s: the slowest shape written took %.3f s (%s); %d written, %d refused\n",
                sizeof(void*) == 8 ? "x64" : "x86", slowest, slowest_shape.c_str(), accepted, refused);
}

// The platform's Invoke reads DISPPARAMS as given: a null list faults in
// it, and a method called with more arguments than it takes answers S_OK.
TEST_F(ConverterCom, MalformedLateBoundCallsAreRefusedBeforeTheTypeLibraryReadsThem) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    VARIANT number;
    V_VT(&number) = VT_I4;
    V_I4(&number) = 5;
    const VARIANT option = ZeroOption();
    testing::ExpectMalformedCallsRefused(dispatch.Get(), 2, {number, option});
}

// Values built from their structure, early- and late-bound: each is
// written or refused with a description, and none takes the process down.
TEST_F(ConverterCom, GeneratedValuesAreWrittenOrRefused) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    const VARIANT option = ZeroOption();
    for (std::uint32_t seed = 1; seed <= 20000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A forge for each seed, so the seed in the trace is enough to build a failing value again
        // without the ones before it.
        testing::ValueForge forge(seed);
        const VARIANT value = forge.Value(0);
        std::wstring text;
        const Outcome outcome = ToText(value, text);
        if (FAILED(outcome.status)) {
            EXPECT_FALSE(outcome.description.empty()) << std::hex << outcome.status;
        }
        unique_variant result;
        const testing::LateBoundAnswer answer = testing::CallLateBound(dispatch.Get(), 2, {value, option}, result.put());
        // The platform copies a late-bound argument first; its copy of a
        // descriptor made by hand may differ, so only the kind of answer is
        // the same: a text, or a refusal with a description.
        if (FAILED(answer.status)) {
            EXPECT_FALSE(answer.description.empty()) << std::hex << answer.status << " vt " << std::dec << V_VT(&value);
        }
    }
}

// The caller's text is quoted whole: a NUL shows as \0, and a text cut
// for its length is cut between characters.
TEST_F(ConverterCom, DescriptionsShowTheWholeTextTheCallerGave) {
    // The first text gives its length, 6, or the constructor would stop at the NUL. In the second
    // the surrogate pair takes units 77 and 78 of the value, and the expected description ends
    // before both halves, so no lone surrogate is left. The third expects the unknown code to be
    // shown in place of a type name.
    const struct {
        const char* label;
        std::wstring text;
        std::wstring description;
    } rows[] = {
        {"a NUL after the number", std::wstring(L"5,1.5\0", 6),
         L"The VT_R8 value \"1.5\\0\" is not a number."},
        {"a surrogate pair at the cut", L"3," + std::wstring(76, L'1') + L"\U0001F600" + std::wstring(10, L'2'),
         L"The VT_I4 value \"" + std::wstring(76, L'1') + L"...\" is not a whole number."},
        {"a code that names no type", L"65535,1",
         L"The text \"1\" cannot make a value of the type VT 65535 (65535): no type has that code."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        unique_variant value;
        const Outcome outcome = ToValue(row.text, value);
        EXPECT_NE(outcome.status, S_OK);
        EXPECT_EQ(outcome.description, row.description) << Narrow(outcome.description);
        // A raw NUL would end the description early for a reader that takes it as a plain C
        // string.
        EXPECT_EQ(outcome.description.find(L'\0'), std::wstring::npos);
    }
}

// Exact in both directions, through the interface, on this bitness: the
// shortest texts of a million random doubles, as one array.
TEST_F(ConverterCom, ArraysOfRandomDoublesConvertExactly) {
    constexpr ULONG kCount = 1'000'000;
    // A fixed seed, and the standard defines this generator's output, so every run and both
    // bitnesses convert the same doubles.
    std::mt19937_64 random(99);
    std::vector<double> values;
    std::wstring expected = L"8197,";
    char buffer[64];
    while (values.size() < kCount) {
        // Random bits rather than random numbers from a range, so all exponents, subnormals and
        // both signs turn up. Patterns that are infinite or NaN are skipped, and the loop goes on
        // until the count is reached.
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        // Asked before the value is added, so the first number gets no comma in front.
        if (!values.empty()) expected.push_back(L',');
        values.push_back(value);
        // The call returns the end of the digits it wrote, and the pair of pointers widens each
        // character; this works because they are plain ASCII.
        expected.append(buffer, converter::FewestDigitsText(value, buffer, sizeof buffer));
    }
    unique_variant array;
    SAFEARRAYBOUND bound{kCount, 0};
    V_ARRAY(array.addressof()) = SafeArrayCreate(VT_R8, 1, &bound);
    V_VT(array.addressof()) = VT_ARRAY | VT_R8;
    double* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&array.get()), reinterpret_cast<void**>(&data)), S_OK);
    // Copied as one block, so the array holds the same bits as `values`, in the same order.
    std::memcpy(data, values.data(), kCount * sizeof(double));
    SafeArrayUnaccessData(V_ARRAY(&array.get()));

    std::wstring text;
    ASSERT_EQ(ToText(array.get(), text).status, S_OK);
    EXPECT_TRUE(text == expected) << "the texts differ";

    unique_variant back;
    // Reads the expected text, not the one the converter wrote, so a failure in one direction does
    // not upset the other.
    const Outcome read = ToValue(expected.c_str(), back);
    ASSERT_EQ(read.status, S_OK) << Narrow(read.description);
    ASSERT_EQ(V_VT(&back.get()), VT_ARRAY | VT_R8);
    // Points `data` at the new array; the earlier pointer ended with its access. The type was
    // checked first, since V_ARRAY of any other value would not be an array.
    ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&back.get()), reinterpret_cast<void**>(&data)), S_OK);
    std::size_t exact = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        // Bits are compared, so -0 read back as 0 counts as a miss. Counting the matches, rather
        // than stopping at the first miss, shows how many of the million go wrong.
        exact += std::bit_cast<std::uint64_t>(data[i]) == std::bit_cast<std::uint64_t>(values[i]) ? 1 : 0;
    }
    SafeArrayUnaccessData(V_ARRAY(&back.get()));
    std::printf("[ figures  ] %u bits, through TextToValue: %zu of %lu random doubles read back exactly\n",
                static_cast<unsigned>(sizeof(void*) * 8), exact, static_cast<unsigned long>(kCount));
    EXPECT_EQ(exact, kCount);
}

}  // namespace
}  // namespace quenbrook
