#pragma once
// Arguments that a client could use to take a server's process down if the
// server copied or followed them blindly: variant arrays nested far too
// deep or holding themselves, references to nothing, references to
// references, arrays of variants that hold no VARIANTs. Both servers'
// tests pass every row through every VARIANT parameter they have; each
// must refuse it with the status and description given here.

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/com_owners.h"
#include "base/vartype.h"
#include "tests/support/helpers.h"

namespace quenbrook::testing {

// A hostile value and what it refers to. Freed level by level, so that
// neither depth nor a cycle can overflow the test's own stack.
class HostileValue {
public:
    HostileValue() { VariantInit(&value_); }
    HostileValue(const HostileValue&) = delete;
    HostileValue& operator=(const HostileValue&) = delete;
    ~HostileValue() {
        Free(value_);
        for (SAFEARRAY* array : shared_) {
            {
                const safearray_data data(array);
                for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) VariantInit(&data.data<VARIANT>()[i]);
            }
            SafeArrayDestroy(array);
        }
        for (SAFEARRAY* array : numbers_) SafeArrayDestroy(array);
    }

    const VARIANT& get() const noexcept { return value_; }
    VARIANT& value() noexcept { return value_; }
    // A VARIANT that lives as long as this value, for references to point at.
    VARIANT& Held() { return *held_.emplace_back(std::make_unique<unique_variant>())->addressof(); }
    // An array pointer that lives as long as this value, for references.
    SAFEARRAY*& HeldArray() { return *held_arrays_.emplace_back(std::make_unique<SAFEARRAY*>(nullptr)); }

    // A VT_I4 array of `count` numbers that lives as long as this value.
    SAFEARRAY* Numbers(ULONG count) { return numbers_.emplace_back(SafeArrayCreateVector(VT_I4, 0, count)); }

    // An array of `count` variants, each a VT_BYREF | VT_ARRAY |
    // VT_VARIANT that refers to `below` (or, `by_value`, a VT_ARRAY |
    // VT_VARIANT holding it, which the check refuses past the first), or
    // VT_I4 numbers for a null `below`. A `below` made by Numbers is
    // referred to as VT_BYREF | VT_ARRAY | VT_I4. It lives as long as this
    // value and is freed without its elements, so it may be shared under
    // any number of them.
    SAFEARRAY* Shared(ULONG count, SAFEARRAY* below, bool by_value = false) {
        const VARTYPE element_type =
            std::find(numbers_.begin(), numbers_.end(), below) != numbers_.end() ? VT_I4 : VT_VARIANT;
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
        shared_.push_back(array);
        SAFEARRAY** slot = below ? &HeldArray() : nullptr;
        if (slot) *slot = below;
        const safearray_data data(array);
        for (ULONG i = 0; i < count; ++i) {
            VARIANT& element = data.data<VARIANT>()[i];
            if (below && by_value) {
                V_VT(&element) = VT_ARRAY | VT_VARIANT;
                V_ARRAY(&element) = below;
            } else if (below) {
                V_VT(&element) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | element_type);
                V_ARRAYREF(&element) = slot;
            } else {
                V_VT(&element) = VT_I4;
                V_I4(&element) = static_cast<LONG>(i);
            }
        }
        return array;
    }

    // This value made a VT_ARRAY | VT_VARIANT of `references` references
    // to one array of `numbers` numbers.
    void ReferToNumbers(ULONG references, ULONG numbers) {
        SAFEARRAY*& top = HeldArray();
        top = Shared(references, Numbers(numbers));
        V_VT(&value_) = VT_BYREF | VT_ARRAY | VT_VARIANT;
        V_ARRAYREF(&value_) = &top;
    }

    // This value made a VT_BYREF | VT_ARRAY | VT_VARIANT over `depth`
    // levels of Shared arrays `width` wide.
    void ReferToShared(ULONG width, int depth) {
        SAFEARRAY* array = nullptr;
        for (int level = 0; level < depth; ++level) array = Shared(width, array);
        SAFEARRAY*& top = HeldArray();
        top = array;
        V_VT(&value_) = VT_BYREF | VT_ARRAY | VT_VARIANT;
        V_ARRAYREF(&value_) = &top;
    }

    // `value` wrapped in a one-element VT_ARRAY | VT_VARIANT, taken over.
    static void Wrap(VARIANT& value) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        {
            const safearray_data data(array);
            data.data<VARIANT>()[0] = value;
        }
        V_VT(&value) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&value) = array;
    }

private:
    // Takes the one element out of each one-element array of variants
    // (whatever type the value declares: the runtime frees by the array's
    // features) before freeing the array; an array that holds itself is
    // let go of.
    static void Free(VARIANT& value) {
        while ((V_VT(&value) & VT_ARRAY) && !(V_VT(&value) & VT_BYREF) && V_ARRAY(&value) &&
               (V_ARRAY(&value)->fFeatures & FADF_VARIANT) && V_ARRAY(&value)->cDims == 1 &&
               V_ARRAY(&value)->rgsabound[0].cElements == 1) {
            VARIANT inner;
            {
                const safearray_data data(V_ARRAY(&value));
                VARIANT& element = data.data<VARIANT>()[0];
                inner = element;
                VariantInit(&element);
            }
            const bool itself = (V_VT(&inner) & VT_ARRAY) && V_ARRAY(&inner) == V_ARRAY(&value);
            VariantClear(&value);
            if (itself) return;
            value = inner;
        }
        VariantClear(&value);
    }

    VARIANT value_;
    std::vector<std::unique_ptr<unique_variant>> held_;
    std::vector<std::unique_ptr<SAFEARRAY*>> held_arrays_;
    std::vector<SAFEARRAY*> shared_;
    std::vector<SAFEARRAY*> numbers_;
};

struct HostileRow {
    std::string label;
    std::function<void(HostileValue&)> make;
    HRESULT status;
    std::wstring description;  // the whole description, the same from both servers
};

inline const std::wstring kTooDeep = L"The VT_ARRAY | VT_VARIANT value nests more than 16 levels deep.";

// A VT_I4 inside `levels` arrays of variants (16 are allowed).
inline void Nested(HostileValue& hostile, int levels) {
    VARIANT& value = hostile.value();
    V_VT(&value) = VT_I4;
    V_I4(&value) = 1;
    for (int i = 0; i < levels; ++i) HostileValue::Wrap(value);
}

inline std::wstring NotOfItsType(const std::wstring& type) {
    return L"The elements of the " + type + L" value are not of its type.";
}

// An array of `count` elements of type `made`, declared as `declared`.
inline void Declared(HostileValue& hostile, VARTYPE declared, VARTYPE made, ULONG count = 3) {
    V_VT(&hostile.value()) = declared;
    V_ARRAY(&hostile.value()) = SafeArrayCreateVector(made, 0, count);
}

inline std::vector<HostileRow> HostileRows() {
    std::vector<HostileRow> rows = {
        {"variant arrays 17 deep", [](HostileValue& h) { Nested(h, 17); }, DISP_E_TYPEMISMATCH, kTooDeep},
        {"variant arrays 10000 deep", [](HostileValue& h) { Nested(h, 10000); }, DISP_E_TYPEMISMATCH,
         kTooDeep},
        {"a variant array that holds itself",
         [](HostileValue& h) {
             Nested(h, 1);
             const safearray_data data(V_ARRAY(&h.get()));
             VARIANT& element = data.data<VARIANT>()[0];
             V_VT(&element) = VT_ARRAY | VT_VARIANT;
             V_ARRAY(&element) = V_ARRAY(&h.get());
         },
         DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds an array inside itself."},
        {"a reference to a variant that refers to itself",
         [](HostileValue& h) {
             VARIANT& held = h.Held();
             V_VT(&held) = VT_BYREF | VT_VARIANT;
             V_VARIANTREF(&held) = &held;
             V_VT(&h.value()) = VT_BYREF | VT_VARIANT;
             V_VARIANTREF(&h.value()) = &held;
         },
         DISP_E_TYPEMISMATCH, L"The VT_BYREF | VT_VARIANT value nests more than 16 levels deep."},
        {"a reference to a null reference",
         [](HostileValue& h) {
             VARIANT& held = h.Held();
             V_VT(&held) = VT_BYREF | VT_I4;
             V_I4REF(&held) = nullptr;
             V_VT(&h.value()) = VT_BYREF | VT_VARIANT;
             V_VARIANTREF(&h.value()) = &held;
         },
         DISP_E_BADVARTYPE, L"The VT_BYREF | VT_I4 value refers to nothing (a null reference)."},
        {"a null reference inside a variant array",
         [](HostileValue& h) {
             V_VT(&h.value()) = VT_BYREF | VT_BSTR;
             V_BSTRREF(&h.value()) = nullptr;
             HostileValue::Wrap(h.value());
         },
         DISP_E_BADVARTYPE, L"The VT_BYREF | VT_BSTR value refers to nothing (a null reference)."},
        {"a variant array whose elements are integers",
         [](HostileValue& h) {
             V_VT(&h.value()) = VT_ARRAY | VT_VARIANT;
             V_ARRAY(&h.value()) = SafeArrayCreateVector(VT_I4, 0, 3);
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_VARIANT")},
        // The runtime's copies follow an array's features, not the type the
        // value declares: the copy of these would recurse without end.
        {"VT_ARRAY | VT_I4 over variants that hold themselves",
         [](HostileValue& h) {
             Nested(h, 1);
             const safearray_data data(V_ARRAY(&h.get()));
             VARIANT& element = data.data<VARIANT>()[0];
             V_VT(&element) = VT_ARRAY | VT_VARIANT;
             V_ARRAY(&element) = V_ARRAY(&h.get());
             V_VT(&h.value()) = VT_ARRAY | VT_I4;
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"VT_ARRAY | VT_BSTR over variants 100000 deep",
         [](HostileValue& h) {
             Nested(h, 100000);
             V_VT(&h.value()) = VT_ARRAY | VT_BSTR;
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"a VT_ARRAY | VT_I4 of variants inside a variant array",
         [](HostileValue& h) {
             Nested(h, 2);
             const safearray_data data(V_ARRAY(&h.get()));
             V_VT(&data.data<VARIANT>()[0]) = VT_ARRAY | VT_I4;
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_I4")},
        // Elements of another type read as texts would be read as pointers.
        {"VT_ARRAY | VT_BSTR over doubles", [](HostileValue& h) { Declared(h, VT_ARRAY | VT_BSTR, VT_R8); },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"VT_ARRAY | VT_BSTR over 32-bit numbers",
         [](HostileValue& h) { Declared(h, VT_ARRAY | VT_BSTR, VT_I4); }, DISP_E_BADVARTYPE,
         NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"VT_ARRAY | VT_I4 over texts", [](HostileValue& h) { Declared(h, VT_ARRAY | VT_I4, VT_BSTR); },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"VT_ARRAY | VT_I4 over floats", [](HostileValue& h) { Declared(h, VT_ARRAY | VT_I4, VT_R4); },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_I4")},
        // With no stored type to tell, an array's features still say what
        // it holds where its element size does not (a double is as wide
        // as a pointer on 64-bit, a 32-bit number on 32-bit, a VARIANT as
        // a DECIMAL on 32-bit).
        {"VT_ARRAY | VT_BSTR over doubles, no stored type",
         [](HostileValue& h) {
             Declared(h, VT_ARRAY | VT_BSTR, VT_R8);
             V_ARRAY(&h.value())->fFeatures &= ~FADF_HAVEVARTYPE;
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"VT_ARRAY | VT_BSTR over 32-bit numbers, no stored type",
         [](HostileValue& h) {
             Declared(h, VT_ARRAY | VT_BSTR, VT_I4);
             V_ARRAY(&h.value())->fFeatures &= ~FADF_HAVEVARTYPE;
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"VT_ARRAY | VT_DECIMAL over variants that hold themselves, no stored type",
         [](HostileValue& h) {
             Nested(h, 1);
             const safearray_data data(V_ARRAY(&h.get()));
             VARIANT& element = data.data<VARIANT>()[0];
             V_VT(&element) = VT_ARRAY | VT_VARIANT;
             V_ARRAY(&element) = V_ARRAY(&h.get());
             V_ARRAY(&h.value())->fFeatures &= ~FADF_HAVEVARTYPE;
             V_VT(&h.value()) = VT_ARRAY | VT_DECIMAL;
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_DECIMAL")},
        // The platform's copy of it gives the elements a pointer's size
        // over one byte each, and a copy of the copy reads past its data.
        {"VT_ARRAY | VT_I1 that claims an interface id",
         [](HostileValue& h) {
             Declared(h, VT_ARRAY | VT_I1, VT_I1, 100);
             SAFEARRAY* array = V_ARRAY(&h.value());
             array->fFeatures = static_cast<USHORT>((array->fFeatures & ~FADF_HAVEVARTYPE) | FADF_HAVEIID);
         },
         DISP_E_BADVARTYPE, NotOfItsType(L"VT_ARRAY | VT_I1")},
        // The platform's conversion of a decimal out of its form reads
        // outside its tables: late-bound, the text parameter of TextToValue
        // given one took the converter down.
        {"a decimal with the scale 29",
         [](HostileValue& h) {
             V_VT(&h.value()) = VT_DECIMAL;
             V_DECIMAL(&h.value()).scale = 29;
             V_DECIMAL(&h.value()).Lo32 = 7;
         },
         DISP_E_BADVARTYPE,
         L"The VT_DECIMAL value is no decimal (scale 29, sign 0): a decimal has a scale of at most 28 and a sign "
         L"of 0 or 128."},
        {"a decimal with a low sign bit inside a variant array",
         [](HostileValue& h) {
             VARIANT& value = h.value();
             V_VT(&value) = VT_DECIMAL;
             V_DECIMAL(&value).sign = 0x81;
             HostileValue::Wrap(value);
         },
         DISP_E_BADVARTYPE,
         L"The VT_DECIMAL value is no decimal (scale 0, sign 129): a decimal has a scale of at most 28 and a "
         L"sign of 0 or 128."},
        {"VT_ARRAY | VT_UNKNOWN over variants",
         [](HostileValue& h) { Declared(h, VT_ARRAY | VT_UNKNOWN, VT_VARIANT); }, DISP_E_BADVARTYPE,
         NotOfItsType(L"VT_ARRAY | VT_UNKNOWN")},
        {"a reference to VT_EMPTY",
         [](HostileValue& h) {
             V_VT(&h.value()) = VT_BYREF | VT_EMPTY;
             V_BYREF(&h.value()) = &h.Held();
         },
         DISP_E_BADVARTYPE, L"The type VT_BYREF | VT_EMPTY is no type a value can have."},
        // 1000 + 1000^2 + 1000^3 elements in four arrays of 1000.
        {"a sub-array shared a billion times",
         [](HostileValue& h) { h.ReferToShared(1000, 4); },
         DISP_E_TYPEMISMATCH,
         L"The VT_BYREF | VT_ARRAY | VT_VARIANT value holds more than 1048576 elements in the arrays inside its "
         L"arrays of variants."},
        // Each costs every walk a lock and a check: seconds in all, with
        // the element budget alone.
        {"a sub-array shared 61 wide and 4 deep",
         [](HostileValue& h) { h.ReferToShared(61, 4); },
         DISP_E_TYPEMISMATCH, L"The VT_BYREF | VT_ARRAY | VT_VARIANT value holds more than 4096 arrays and references."},
        {"a sub-array shared 3 wide and 11 deep",
         [](HostileValue& h) { h.ReferToShared(3, 11); },
         DISP_E_TYPEMISMATCH, L"The VT_BYREF | VT_ARRAY | VT_VARIANT value holds more than 4096 arrays and references."},
        // 8,388,608 numbers below the top: seconds to write.
        {"2048 references to one array of 4096 numbers",
         [](HostileValue& h) { h.ReferToNumbers(2048, 4096); },
         DISP_E_TYPEMISMATCH,
         L"The VT_BYREF | VT_ARRAY | VT_VARIANT value holds more than 1048576 elements in the arrays inside its "
         L"arrays of variants."},
        // Clearing the value would destroy the array twice.
        {"a sub-array held by value twice",
         [](HostileValue& h) {
             SAFEARRAY*& top = h.HeldArray();
             top = h.Shared(2, h.Shared(2, nullptr), true);
             V_VT(&h.value()) = VT_BYREF | VT_ARRAY | VT_VARIANT;
             V_ARRAYREF(&h.value()) = &top;
         },
         DISP_E_TYPEMISMATCH, L"The VT_BYREF | VT_ARRAY | VT_VARIANT value holds one array in more than one place."},
    };
    // A null reference of every kind a VARIANT can refer to.
    constexpr VARTYPE kReferred[] = {
        VT_I2,   VT_I4,  VT_R4,  VT_R8,   VT_CY,   VT_DATE, VT_BSTR, VT_DISPATCH,
        VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2,
        VT_UI4,  VT_I8,  VT_UI8, VT_INT,  VT_UINT, VT_RECORD, VT_ARRAY | VT_I4, VT_ARRAY | VT_VARIANT,
    };
    for (VARTYPE referred : kReferred) {
        const auto type = static_cast<VARTYPE>(VT_BYREF | referred);
        const std::wstring name = vartype_name<wchar_t>(type);
        rows.push_back({"a null " + Narrow(name),
                        [type](HostileValue& h) {
                            V_VT(&h.value()) = type;
                            V_BYREF(&h.value()) = nullptr;
                        },
                        DISP_E_BADVARTYPE, L"The " + name + L" value refers to nothing (a null reference)."});
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Values whose structure the check lets through but whose typed text would
// be far longer than they are: each level of arrays of variants doubles
// the quotes of what it holds, and references repeat what they refer to.
// The converter refuses each before it writes anything.

inline const std::wstring kTextTooLong =
    L"The VT_ARRAY | VT_VARIANT value's arrays and references would write more than 33554432 characters, counted "
    L"once for each array of variants that holds them.";

// A text of `length` units, all of them `unit`.
inline BSTR Repeated(std::size_t length, wchar_t unit) {
    const std::wstring text(length, unit);
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// `levels` arrays of variants, each of `width` elements: texts of
// `quotes` quotes, and last the level below (a VT_I4 below the deepest).
inline void QuotesAtEachLevel(HostileValue& hostile, int levels, ULONG width, std::size_t quotes) {
    VARIANT& value = hostile.value();
    V_VT(&value) = VT_I4;
    V_I4(&value) = 1;
    for (int level = 0; level < levels; ++level) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, width);
        {
            const safearray_data data(array);
            VARIANT* elements = data.data<VARIANT>();
            for (ULONG i = 0; i + 1 < width; ++i) {
                V_VT(&elements[i]) = VT_BSTR;
                V_BSTR(&elements[i]) = Repeated(quotes, L'"');
            }
            elements[width - 1] = value;
        }
        V_VT(&value) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&value) = array;
    }
}

struct LongTextRow {
    std::string label;
    std::function<void(HostileValue&)> make;
};

inline std::vector<LongTextRow> LongTextRows() {
    return {
        // Two elements at each of 12 levels: the deepest text's quotes
        // are doubled 12 times (22.4 million characters, without a bound).
        {"texts of 2730 quotes, 2 elements at each of 12 levels",
         [](HostileValue& h) { QuotesAtEachLevel(h, 12, 2, 2730); }},
        {"texts of 4096 quotes, 2 elements at each of 14 levels",
         [](HostileValue& h) { QuotesAtEachLevel(h, 14, 2, 4096); }},
        {"one quote, 16 levels of 256", [](HostileValue& h) { QuotesAtEachLevel(h, 16, 256, 1); }},
        {"2048 references to one text of 40000 characters",
         [](HostileValue& h) {
             VARIANT& text = h.Held();
             V_VT(&text) = VT_BSTR;
             V_BSTR(&text) = Repeated(40000, L'x');
             SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2048);
             {
                 const safearray_data data(array);
                 for (ULONG i = 0; i < 2048; ++i) {
                     V_VT(&data.data<VARIANT>()[i]) = VT_BYREF | VT_BSTR;
                     V_BSTRREF(&data.data<VARIANT>()[i]) = &V_BSTR(&text);
                 }
             }
             V_VT(&h.value()) = VT_ARRAY | VT_VARIANT;
             V_ARRAY(&h.value()) = array;
         }},
    };
}

// ---------------------------------------------------------------------------
// Late-bound calls whose DISPPARAMS would make the platform's Invoke read
// through a null pointer or call a method with the wrong arguments.

struct MalformedCall {
    bool no_params = false;
    std::vector<VARIANT> arguments;  // in the order the method takes them
    bool null_arguments = false;     // rgvarg null, cArgs as given
    std::vector<DISPID> named;
    UINT named_count = 0;
    bool null_named = false;  // rgdispidNamedArgs null, cNamedArgs as given
    UINT claimed = 0;             // cArgs, when not the arguments' own count
    bool unknown_member = false;  // a DISPID the interface does not have
};

// A member no interface of either server has.
inline constexpr DISPID kUnknownMember = 0x5EED;

struct MalformedRow {
    std::string label;
    std::function<MalformedCall(const std::vector<VARIANT>& good)> make;
    HRESULT status;            // what Invoke returns
    HRESULT scode = S_OK;      // with DISP_E_EXCEPTION, the EXCEPINFO's status
    std::wstring description;  // and its description
};

inline std::wstring ArgumentsText(std::size_t count, const wchar_t* kind) {
    return std::to_wstring(count) + L" " + kind + (count == 1 ? L"argument" : L"arguments");
}

// Rows for a method whose arguments `good` make a call that succeeds.
inline std::vector<MalformedRow> MalformedRows(const std::vector<VARIANT>& good) {
    const auto with = [](std::vector<VARIANT> arguments) {
        MalformedCall call;
        call.arguments = std::move(arguments);
        return call;
    };
    // The given arguments with a count that the call only claims, to an
    // unknown member or to the member itself.
    const auto claiming = [=](UINT claimed, bool unknown_member) {
        return [=](const std::vector<VARIANT>& g) {
            MalformedCall call = with(g);
            call.unknown_member = unknown_member;
            call.claimed = claimed;
            return call;
        };
    };
    VARIANT filler;
    V_VT(&filler) = VT_I4;
    V_I4(&filler) = 0;
    return {
        {"no DISPPARAMS",
         [](const std::vector<VARIANT>&) {
             MalformedCall call;
             call.no_params = true;
             return call;
         },
         DISP_E_EXCEPTION, E_INVALIDARG, L"The late-bound call gives no DISPPARAMS (a null pointer)."},
        {"arguments counted but a null rgvarg",
         [=](const std::vector<VARIANT>& g) {
             MalformedCall call = with(g);
             call.null_arguments = true;
             return call;
         },
         DISP_E_EXCEPTION, E_INVALIDARG,
         L"The late-bound call gives " + ArgumentsText(good.size(), L"") + L" but no list of them (a null rgvarg)."},
        {"a named argument counted but a null rgdispidNamedArgs",
         [=](const std::vector<VARIANT>& g) {
             MalformedCall call = with(g);
             call.named_count = 1;
             call.null_named = true;
             return call;
         },
         DISP_E_EXCEPTION, E_INVALIDARG,
         L"The late-bound call gives 1 named argument but no list of them (a null rgdispidNamedArgs)."},
        {"more named arguments than arguments",
         [=](const std::vector<VARIANT>& g) {
             MalformedCall call = with(g);
             call.named.assign(g.size() + 1, DISPID_PROPERTYPUT);
             call.named_count = static_cast<UINT>(call.named.size());
             return call;
         },
         DISP_E_BADPARAMCOUNT, S_OK, L""},
        {"DISPID_PROPERTYPUT named to a method",
         [=](const std::vector<VARIANT>& g) {
             MalformedCall call = with(g);
             call.named = {DISPID_PROPERTYPUT};
             call.named_count = 1;
             return call;
         },
         DISP_E_NONAMEDARGS, S_OK, L""},
        {"no arguments", [=](const std::vector<VARIANT>&) { return with({}); }, DISP_E_BADPARAMCOUNT, S_OK, L""},
        {"one argument too many",
         [=](std::vector<VARIANT> g) {
             g.push_back(filler);
             return with(g);
         },
         DISP_E_BADPARAMCOUNT, S_OK, L""},
        {"100000 arguments",
         [=](std::vector<VARIANT> g) {
             g.resize(100000, filler);
             return with(g);
         },
         DISP_E_BADPARAMCOUNT, S_OK, L""},
        // Nothing but the member's own count says how many arguments are
        // really there.
        {"an unknown member claiming 0x7FFFFFFF arguments", claiming(0x7FFFFFFF, true),
         DISP_E_MEMBERNOTFOUND, S_OK, L""},
        {"an unknown member claiming 0xFFFFFFFF arguments", claiming(0xFFFFFFFF, true),
         DISP_E_MEMBERNOTFOUND, S_OK, L""},
        {"the member claiming 0xFFFFFFFF arguments", claiming(0xFFFFFFFF, false),
         DISP_E_BADPARAMCOUNT, S_OK, L""},
        {"a VT_BYREF | VT_EMPTY last argument",
         [=](std::vector<VARIANT> g) {
             V_VT(&g.back()) = VT_BYREF | VT_EMPTY;
             V_BYREF(&g.back()) = &g.front();
             return with(g);
         },
         DISP_E_EXCEPTION, DISP_E_BADVARTYPE, L"The type VT_BYREF | VT_EMPTY is no type a value can have."},
        // The platform's copy refuses it with a bare status.
        {"a last argument of a type with no name",
         [=](std::vector<VARIANT> g) {
             V_VT(&g.back()) = 999;
             return with(g);
         },
         DISP_E_EXCEPTION, DISP_E_BADVARTYPE, L"The type VT 999 is no type a value can have."},
    };
}

struct MalformedAnswer {
    HRESULT status = S_OK;
    HRESULT scode = S_OK;
    std::wstring description;
};

// Makes `call` on `object`: what Invoke returned and, with
// DISP_E_EXCEPTION, the EXCEPINFO's status and description. The EXCEPINFO
// is pre-filled with junk, so that a refusal must fill it.
inline MalformedAnswer InvokeMalformed(IDispatch* object, DISPID id, MalformedCall call, VARIANT* result) {
    std::reverse(call.arguments.begin(), call.arguments.end());  // Invoke takes them last first
    DISPPARAMS parameters{call.null_arguments ? nullptr : call.arguments.data(),
                          call.null_named ? nullptr : call.named.data(),
                          call.claimed ? call.claimed : static_cast<UINT>(call.arguments.size()),
                          call.named_count};
    EXCEPINFO exception{};
    exception.scode = static_cast<SCODE>(0xDEADBEEF);
    UINT bad_argument = 0;
    MalformedAnswer answer;
    answer.status = object->Invoke(call.unknown_member ? kUnknownMember : id, IID_NULL, 0, DISPATCH_METHOD, call.no_params ? nullptr : &parameters,
                                   result, &exception, &bad_argument);
    if (answer.status == DISP_E_EXCEPTION) {
        const unique_bstr description(exception.bstrDescription), source(exception.bstrSource),
            help_file(exception.bstrHelpFile);
        answer.scode = exception.scode;
        answer.description = to_wstring(description.get());
    }
    return answer;
}

// Every row of MalformedRows on method `id`, each followed by the good call,
// which must still succeed.
inline void ExpectMalformedCallsRefused(IDispatch* object, DISPID id, const std::vector<VARIANT>& good) {
    for (const MalformedRow& row : MalformedRows(good)) {
        SCOPED_TRACE(row.label);
        unique_variant result;
        const MalformedAnswer answer = InvokeMalformed(object, id, row.make(good), result.put());
        EXPECT_EQ(answer.status, row.status) << std::hex << answer.status;
        EXPECT_EQ(answer.scode, row.scode) << std::hex << answer.scode;
        EXPECT_EQ(answer.description, row.description);
        MalformedCall call;
        call.arguments = good;
        EXPECT_EQ(InvokeMalformed(object, id, call, result.put()).status, S_OK) << "the object still works";
    }
}

// ---------------------------------------------------------------------------
// Values built from their structure by a seeded generator: every type code
// with and without VT_BYREF and VT_ARRAY, 0 to 65 dimensions, bounds at
// both ends of the 32-bit range, element sizes, features and stored types
// that contradict the declared type, nesting, sharing, self-reference and
// null pointers. Every pointer is null or points at memory the forge owns
// and frees itself (descriptors, data, texts), so that a value is freed
// the same way whatever it claims; only the structure lies.

class ValueForge {
public:
    explicit ValueForge(std::uint32_t seed) : random_(seed) {}
    ValueForge(const ValueForge&) = delete;
    ValueForge& operator=(const ValueForge&) = delete;
    ~ValueForge() {
        for (SAFEARRAY* array : arrays_) {
            array->fFeatures &= ~FADF_RECORD;
            array->pvData = nullptr;
            array->cLocks = 0;
            SafeArrayDestroyDescriptor(array);
        }
        for (BSTR text : texts_) SysFreeString(text);
    }

    VARIANT Value(int depth) {
        VARIANT value;
        VariantInit(&value);
        const int shape = Below(depth > 24 ? 2 : 10);
        if (shape < 2) {
            V_VT(&value) = AnyCode();
            if (V_VT(&value) == VT_BSTR && Chance(2)) V_BSTR(&value) = Text();
            else if (V_VT(&value) == VT_RECORD) V_RECORDINFO(&value) = nullptr;
            else if (const vartype_row* row = find_vartype(V_VT(&value));
                     row && row->kind == vartype_kind::number && V_VT(&value) != VT_DECIMAL) {
                V_I4(&value) = static_cast<LONG>(random_());  // a pointer stays null: no check can test it
            }
        } else if (shape < 6) {
            const VARTYPE declared = ArrayElement();
            V_VT(&value) = static_cast<VARTYPE>(VT_ARRAY | declared);
            V_ARRAY(&value) = Chance(10) ? nullptr : Array(declared, depth + 1);
        } else {
            const VARTYPE referred = Chance(3) ? VARTYPE{VT_VARIANT} : Chance(4) ? static_cast<VARTYPE>(VT_ARRAY | ArrayElement())
                                                                       : AnyCode();
            V_VT(&value) = static_cast<VARTYPE>(VT_BYREF | referred);
            if (Chance(8)) {
                V_BYREF(&value) = nullptr;
            } else if (referred == VT_VARIANT) {
                VARIANT& cell = *cells_.emplace_back(std::make_unique<VARIANT>(Value(depth + 1)));
                // Sometimes the reference is to a cell made before, itself included.
                V_VARIANTREF(&value) = Chance(6) ? cells_[Below(static_cast<int>(cells_.size()))].get() : &cell;
            } else if (referred & VT_ARRAY) {
                SAFEARRAY*& held = *array_refs_.emplace_back(std::make_unique<SAFEARRAY*>(nullptr));
                held = Chance(10) ? nullptr : Array(static_cast<VARTYPE>(referred & VT_TYPEMASK), depth + 1);
                V_ARRAYREF(&value) = &held;
            } else {
                V_BYREF(&value) = Room(32);  // zeros: a null text, a null object, a zero number
            }
        }
        return value;
    }

private:
    int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
    bool Chance(int one_in) { return Below(one_in) == 0; }

    VARTYPE TableCode() { return kVartypes[Below(static_cast<int>(std::size(kVartypes)))].code; }
    VARTYPE AnyCode() { return Chance(12) ? static_cast<VARTYPE>(random_() & 0xFFFF) : TableCode(); }
    VARTYPE ArrayElement() {
        if (Chance(12)) return static_cast<VARTYPE>(random_() & VT_TYPEMASK);
        return Chance(3) ? VARTYPE{VT_VARIANT} : TableCode();
    }

    BSTR Text() {
        const BSTR text = SysAllocString(L"text");
        texts_.push_back(text);
        return text;
    }
    void* Room(std::size_t bytes) {
        auto& block = blocks_.emplace_back(std::make_unique<std::uint64_t[]>((bytes + 7) / 8 + 1));
        return block.get();
    }

    // An array declared with element type `declared` that may hold another
    // type, lie about its size and features, or be shared.
    SAFEARRAY* Array(VARTYPE declared, int depth) {
        if (!made_.empty() && Chance(5)) return made_[Below(static_cast<int>(made_.size()))];
        const vartype_row* declared_row = find_vartype(declared);
        const vartype_row* held_row = Chance(4) || !declared_row ? &kVartypes[Below(static_cast<int>(std::size(kVartypes)))]
                                                                  : declared_row;
        const VARTYPE held = held_row->code;
        const USHORT dims = Chance(20) ? (Chance(2) ? 0 : 65) : static_cast<USHORT>(1 + Below(2));
        SAFEARRAY* array = nullptr;
        const bool stored = Chance(3) && held_row->kind != vartype_kind::nothing;
        const USHORT allocated = dims ? dims : 1;
        if (FAILED(stored ? SafeArrayAllocDescriptorEx(held, allocated, &array)
                          : SafeArrayAllocDescriptor(allocated, &array))) {
            return nullptr;
        }
        arrays_.push_back(array);
        made_.push_back(array);  // from here on its own elements may refer to it
        array->cDims = dims;
        array->cbElements = Chance(8) ? static_cast<ULONG>(Below(33))
                                      : static_cast<ULONG>(held_row->element_size ? held_row->element_size : 8);
        array->fFeatures = static_cast<USHORT>((array->fFeatures & ~kElementFeatures) |
                                               (Chance(8) ? (random_() & kElementFeatures) : held_row->feature));
        std::size_t count = 1;
        for (USHORT d = 0; d < dims; ++d) {
            SAFEARRAYBOUND& bound = array->rgsabound[d];
            bound.lLbound = Chance(4) ? (Chance(2) ? INT_MIN : INT_MAX) : Below(3) - 1;
            bound.cElements = static_cast<ULONG>(Below(4));
            count *= bound.cElements;
        }
        if (dims && Chance(12)) {
            // Counts past what memory holds on either bitness, with no data.
            for (USHORT d = 0; d < dims; ++d) array->rgsabound[d].cElements = 0xFFFFFFFF;
            if (dims < 3) array->cDims = dims;  // too few to pass 64 bits: left empty instead
            if (dims < 3) array->rgsabound[0].cElements = 0;
            return array;
        }
        if (dims == 0 || dims > 64 || count == 0 || Chance(15)) return array;  // no data
        const std::size_t real = held_row->element_size ? held_row->element_size : 8;
        const std::size_t size = count * (real > array->cbElements ? real : array->cbElements);
        void* data = Room(size);
        array->pvData = data;
        for (std::size_t i = 0; i < count; ++i) {
            if (held == VT_VARIANT && real == sizeof(VARIANT)) {
                static_cast<VARIANT*>(data)[i] = Value(depth);
            } else if (held == VT_BSTR && Chance(2)) {
                static_cast<BSTR*>(data)[i] = Text();
            }
        }
        return array;
    }

    std::mt19937 random_;
    std::vector<SAFEARRAY*> arrays_;
    std::vector<SAFEARRAY*> made_;
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
    std::vector<BSTR> texts_;
    std::vector<std::unique_ptr<VARIANT>> cells_;
    std::vector<std::unique_ptr<SAFEARRAY*>> array_refs_;
};

}  // namespace quenbrook::testing
