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
#include <functional>
#include <memory>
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
    }

    const VARIANT& get() const noexcept { return value_; }
    VARIANT& value() noexcept { return value_; }
    // A VARIANT that lives as long as this value, for references to point at.
    VARIANT& Held() { return *held_.emplace_back(std::make_unique<unique_variant>())->addressof(); }
    // An array pointer that lives as long as this value, for references.
    SAFEARRAY*& HeldArray() { return *held_arrays_.emplace_back(std::make_unique<SAFEARRAY*>(nullptr)); }

    // An array of `count` variants, each a VT_ARRAY | VT_VARIANT that
    // refers to `below` without owning it, or VT_I4 numbers for a null
    // `below`. It lives as long as this value and is freed without its
    // elements, so it may be shared under any number of them.
    SAFEARRAY* Shared(ULONG count, SAFEARRAY* below) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
        shared_.push_back(array);
        const safearray_data data(array);
        for (ULONG i = 0; i < count; ++i) {
            VARIANT& element = data.data<VARIANT>()[i];
            if (below) {
                V_VT(&element) = VT_ARRAY | VT_VARIANT;
                V_ARRAY(&element) = below;
            } else {
                V_VT(&element) = VT_I4;
                V_I4(&element) = static_cast<LONG>(i);
            }
        }
        return array;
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
         DISP_E_TYPEMISMATCH, kTooDeep},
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
         [](HostileValue& h) {
             SAFEARRAY*& top = h.HeldArray();
             top = h.Shared(1000, h.Shared(1000, h.Shared(1000, h.Shared(1000, nullptr))));
             V_VT(&h.value()) = VT_BYREF | VT_ARRAY | VT_VARIANT;
             V_ARRAYREF(&h.value()) = &top;
         },
         DISP_E_TYPEMISMATCH,
         L"The VT_BYREF | VT_ARRAY | VT_VARIANT value holds more than 16777216 elements in its arrays of "
         L"variants and references."},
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
// Late-bound calls whose DISPPARAMS would make the platform's Invoke read
// through a null pointer or call a method with the wrong arguments.

struct MalformedCall {
    bool no_params = false;
    std::vector<VARIANT> arguments;  // in the order the method takes them
    bool null_arguments = false;     // rgvarg null, cArgs as given
    std::vector<DISPID> named;
    UINT named_count = 0;
    bool null_named = false;  // rgdispidNamedArgs null, cNamedArgs as given
};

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
        {"a VT_BYREF | VT_EMPTY last argument",
         [=](std::vector<VARIANT> g) {
             V_VT(&g.back()) = VT_BYREF | VT_EMPTY;
             V_BYREF(&g.back()) = &g.front();
             return with(g);
         },
         DISP_E_EXCEPTION, DISP_E_BADVARTYPE, L"The type VT_BYREF | VT_EMPTY is no type a value can have."},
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
                          static_cast<UINT>(call.arguments.size()), call.named_count};
    EXCEPINFO exception{};
    exception.scode = static_cast<SCODE>(0xDEADBEEF);
    UINT bad_argument = 0;
    MalformedAnswer answer;
    answer.status = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, call.no_params ? nullptr : &parameters,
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

}  // namespace quenbrook::testing
