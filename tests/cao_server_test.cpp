// The stand-in controller-access server on its own, reached without the
// registry: the test loads the built DLL, registers its class factory in
// the process and creates the root by class id, as the tool does. Each test
// loads the DLL afresh (so the board's memory starts empty) and ends by
// checking that every object is gone (DllCanUnloadNow) before unloading it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cao.h"
#include "converter.h"
#include "core/com_types.h"
#include "tests/support/helpers.h"
#include "tests/support/hostile_values.h"
#include "tests/support/server_dll.h"

namespace quenbrook::testing {
namespace {

using Microsoft::WRL::ComPtr;
using ::testing::HasSubstr;

// OpenController supplies both defaults when a test gives no option text of its own. The provider
// text has to match as a whole but not in case: the option table below accepts it in another case
// and refuses it with a trailing blank.
constexpr wchar_t kProvider[] = L"CaoProv.hilscher.CIF32";
constexpr wchar_t kBoardOption[] = L"Board=0, Timeout=10, ResetTimeout=10000";

// What a call answered, with the rich error information read right after it.
struct Outcome {
    // The defaults are what a successful call leaves behind: Try returns before it looks for error
    // information, so a success carries no description and GUID_NULL. Results of late-bound calls
    // also keep the last field and the flag at their defaults, because Invoked fills in the status
    // and the description alone.
    HRESULT status = S_OK;
    bool supports_error_info = false;
    std::wstring description;
    GUID error_guid = GUID_NULL;
};

// Runs one call on an interface pointer and collects what a COM client would see if it fails. The
// interface type is deduced from the pointer, and __uuidof(Interface) is then the interface asked
// about, so pass the pointer typed as the interface whose method is called, not as IDispatch or
// IUnknown.
template <typename Interface, typename Call>
Outcome Try(Interface* object, Call&& call) {
    // Error information belongs to the thread and outlives the call that set it. Without this
    // reset, a failing call that set none would be credited with the description of an earlier
    // failure, and a check for a non-empty description would pass wrongly.
    SetErrorInfo(0, nullptr);
    Outcome outcome;
    outcome.status = std::forward<Call>(call)(object);
    if (SUCCEEDED(outcome.status)) return outcome;
    ComPtr<ISupportErrorInfo> support;
    // A client may rely on the thread's error information only if the object says, through
    // ISupportErrorInfo, that it sets it for this interface. An object without that interface
    // leaves the flag false, and ExpectFailure then reports it.
    if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo,
                                         reinterpret_cast<void**>(support.GetAddressOf())))) {
        outcome.supports_error_info =
            support->InterfaceSupportsErrorInfo(__uuidof(Interface)) == S_OK;
    }
    ErrorInfoText info = TakeErrorInfo();
    outcome.description = std::move(info.description);
    outcome.error_guid = info.guid;
    return outcome;
}

// A failure with the server's own description, naming every fragment.
void ExpectFailure(const Outcome& outcome, HRESULT status, REFIID iid,
                   const std::vector<std::wstring>& fragments) {
    // The checks are EXPECTs, so a wrong status still lets the description be compared and one run
    // shows the whole difference. The interface id is the one whose method failed: a bad option
    // for a variable is reported under CaoController, which has AddVariable, not under
    // CaoVariable.
    EXPECT_EQ(outcome.status, status) << std::hex << "status 0x" << outcome.status;
    EXPECT_TRUE(outcome.supports_error_info);
    EXPECT_TRUE(IsEqualGUID(outcome.error_guid, iid));
    EXPECT_FALSE(outcome.description.empty());
    for (const std::wstring& fragment : fragments) {
        EXPECT_THAT(outcome.description, HasSubstr(fragment));
    }
}

// A sentinel for out parameters: a call that fails must overwrite it.
template <typename T>
T* Junk() {
    // The value is non-null and points at nothing usable, so a test can tell "the call wrote null"
    // from "the call did not touch the result". It must not be dereferenced or released, which is
    // why the callers look at the status before they use the pointer.
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0xBADC0DE0));
}

// Copies the strings out of a VT_ARRAY | VT_BSTR value and leaves the value itself with its owner.
// A value of another type, or an array that cannot be locked, gives an empty list, so callers
// notice it through the number of texts. The count is taken from the first bound alone, so the
// array must have one dimension.
std::vector<std::wstring> TextsOf(const VARIANT& names) {
    std::vector<std::wstring> texts;
    if (V_VT(&names) != (VT_ARRAY | VT_BSTR)) return texts;
    SAFEARRAY* array = V_ARRAY(&names);
    BSTR* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) return texts;
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) texts.push_back(to_wstring(data[i]));
    SafeArrayUnaccessData(array);
    return texts;
}

// ---------------------------------------------------------------------------
// Values: building them, and comparing two for sameness bit for bit.

using Maker = std::function<void(VARIANT*)>;

// Builds a plain value in three steps whose order matters: VariantInit sets the type to VT_EMPTY,
// fill writes the payload, and the type goes on last. The fill therefore need not set the type.
// The type may include VT_BYREF, in which case fill stores a pointer and the target must outlive
// every value made from it.
Maker Scalar(VARTYPE type, std::function<void(VARIANT*)> fill) {
    return [type, fill](VARIANT* v) {
        VariantInit(v);
        fill(v);
        V_VT(v) = type;
    };
}

// The BSTR is released from its smart pointer into the VARIANT, which owns it from then on;
// clearing the VARIANT frees it. The text is captured by value, so a maker can be kept in a table
// and run many times, with a fresh string for each run.
Maker Text(std::wstring text) {
    return [text](VARIANT* v) {
        V_VT(v) = VT_BSTR;
        V_BSTR(v) = make_bstr(text).release();
    };
}

// A one-dimensional array whose element i is filled by `fill`.
Maker Array(VARTYPE element, LONG lower, ULONG count,
            std::function<void(void* element, ULONG i)> fill) {
    return [=](VARIANT* v) {
        SAFEARRAYBOUND bound{count, lower};
        // SafeArrayCreate hands out zeroed elements, so a BSTR element starts as null and a
        // VARIANT element as VT_EMPTY. That is what lets fill overwrite an element without freeing
        // anything first.
        SAFEARRAY* array = SafeArrayCreate(element, 1, &bound);
        char* data = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
        // The step between elements is the array's own cbElements, because data is a char pointer
        // and the element type is known only at run time. With a count of 0 the loop does not run,
        // and the result is a valid array with no elements.
        for (ULONG i = 0; i < count; ++i) fill(data + i * array->cbElements, i);
        SafeArrayUnaccessData(array);
        V_VT(v) = VT_ARRAY | element;
        V_ARRAY(v) = array;
    };
}

// T must have exactly the size of the element type, since the cast is not checked. That is why the
// tables pair VT_BOOL with the two-byte VARIANT_BOOL and not with bool, and VT_CY with LONGLONG,
// the eight-byte integer inside a CY.
template <typename T>
Maker ArrayOf(VARTYPE element, std::vector<T> values) {
    return Array(element, 0, static_cast<ULONG>(values.size()),
                 [values](void* e, ULONG i) { *static_cast<T*>(e) = values[i]; });
}

// Each element gets a BSTR of its own that the array owns, so destroying the array frees the
// strings. An empty text still becomes an allocated string of length 0, not a null BSTR.
Maker TextArray(std::vector<std::wstring> texts) {
    return Array(VT_BSTR, 0, static_cast<ULONG>(texts.size()), [texts](void* e, ULONG i) {
        *static_cast<BSTR*>(e) = make_bstr(texts[i]).release();
    });
}

// A VT_VARIANT array holding the values the makers build.
Maker VariantArray(std::vector<Maker> elements) {
    // Each maker writes straight into its slot of the array, so the array owns what it builds,
    // including nested arrays and counted object references. Destroying the array clears the
    // elements in turn.
    return Array(VT_VARIANT, 0, static_cast<ULONG>(elements.size()),
                 [elements](void* e, ULONG i) { elements[i](static_cast<VARIANT*>(e)); });
}

// A 3 x 2 array of VT_I4 with lower bounds 1 and -2.
Maker TwoDimensional() {
    return [](VARIANT* v) {
        SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -2}};
        SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
        LONG* data = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
        // The six elements become -7, 993, 1993, 2993, 3993 and 4993. They all differ, so an
        // element lost or moved on the way through the board shows up in the comparison. Six is
        // also the count that the size test expects for this array: 3 times 2.
        for (LONG i = 0; i < 6; ++i) data[i] = i * 1000 - 7;
        SafeArrayUnaccessData(array);
        V_VT(v) = VT_ARRAY | VT_I4;
        V_ARRAY(v) = array;
    };
}

// The number of payload bytes SameValue may compare. A VARIANT's union is larger than most scalars
// and the bytes behind the payload are not defined, so comparing more would make equal values look
// different. A scalar type added to the tables needs a case here unless it takes eight bytes.
std::size_t ScalarBytes(VARTYPE base) {
    switch (base) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT: return 4;
        default: return 8;  // VT_R8, VT_CY, VT_DATE, VT_I8, VT_UI8
    }
}

// Compares by byte length and content, so embedded NULs count and a text is not cut at the first
// one. SysStringByteLen gives 0 for a null BSTR, so null and empty count as the same text, as COM
// treats them. The L"" stands in for null because memcmp must not be given a null pointer, even
// for 0 bytes.
bool SameText(BSTR a, BSTR b) {
    return SysStringByteLen(a) == SysStringByteLen(b) &&
           std::memcmp(a ? a : L"", b ? b : L"", SysStringByteLen(a)) == 0;
}

// Declared ahead because the two functions call each other: an array of VARIANTs compares its
// elements through SameValue, and a VARIANT that holds an array goes back to SameArray.
bool SameValue(const VARIANT& a, const VARIANT& b);

// Two arrays are the same if their dimensions, element size, bounds and contents agree. Lower
// bounds count too, so an array from 5 to 6 differs from one from 0 to 1 with the same elements.
// The caller passes the element type and has already checked that both sides have the same one.
bool SameArray(SAFEARRAY* a, SAFEARRAY* b, VARTYPE base) {
    if (!a || !b) return a == b;
    if (SafeArrayGetDim(a) != SafeArrayGetDim(b) || a->cbElements != b->cbElements) return false;
    ULONG count = 1;
    // Both descriptors list their dimensions in the same order, so comparing entry by entry is
    // enough. The same pass multiplies up the element count; for the 3 x 2 array it is 1, then 3
    // and 2 multiplied in, which makes 6.
    for (UINT d = 0; d < a->cDims; ++d) {
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements ||
            a->rgsabound[d].lLbound != b->rgsabound[d].lLbound) {
            return false;
        }
        count *= a->rgsabound[d].cElements;
    }
    char* x = nullptr;
    char* y = nullptr;
    SafeArrayAccessData(a, reinterpret_cast<void**>(&x));
    SafeArrayAccessData(b, reinterpret_cast<void**>(&y));
    bool same = true;
    // Strings and VARIANTs hold pointers, which differ between a value and its copy, so they are
    // compared by what they point to. For other element types the loop body does nothing, and the
    // memcmp after it compares the whole block at once.
    for (ULONG i = 0; i < count && same; ++i) {
        if (base == VT_BSTR) {
            same = SameText(reinterpret_cast<BSTR*>(x)[i], reinterpret_cast<BSTR*>(y)[i]);
        } else if (base == VT_VARIANT) {
            same = SameValue(reinterpret_cast<VARIANT*>(x)[i], reinterpret_cast<VARIANT*>(y)[i]);
        }
    }
    // The comparison is of bits, not numbers: a NaN equals a copy of itself, and -0.0 differs from
    // 0.0. An empty array compares 0 bytes and so counts as the same once its bounds match.
    if (same && base != VT_BSTR && base != VT_VARIANT) {
        same = std::memcmp(x, y, count * a->cbElements) == 0;
    }
    SafeArrayUnaccessData(a);
    SafeArrayUnaccessData(b);
    return same;
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (V_VT(&a) != V_VT(&b)) return false;
    // The mask strips VT_ARRAY, so base is the element type for an array and the type itself for a
    // scalar. The array flag has to be tested before base is used: the union of a VT_ARRAY | VT_I4
    // value holds a pointer to the array, not a number.
    const VARTYPE base = V_VT(&a) & VT_TYPEMASK;
    if (V_VT(&a) & VT_ARRAY) return SameArray(V_ARRAY(&a), V_ARRAY(&b), base);
    if (base == VT_EMPTY || base == VT_NULL) return true;
    if (base == VT_BSTR) return SameText(V_BSTR(&a), V_BSTR(&b));
    // The members of the VARIANT's union start at the same address, so the address of V_UI1 is the
    // start of the payload whatever the type is. ScalarBytes then says how much of it belongs to
    // the value.
    return std::memcmp(&V_UI1(&a), &V_UI1(&b), ScalarBytes(base)) == 0;
}

// ---------------------------------------------------------------------------

class CaoServer : public ::testing::Test {
protected:
    // Walks from the root to the controller list and keeps each object on the way, so a test can
    // start with any of them. COM has to be initialized before the DLL's class is registered, and
    // the class registered before CoCreateInstance can find it.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com.status()));
        dll.Load(L"" QUENBROOK_CAO_DLL, CLSID_CaoRootClass);
        // A fatal check inside a helper ends that helper alone, so SetUp has to ask whether Load
        // failed. The derived fixtures do the same after calling this SetUp, because their next
        // lines use objects that would not exist.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CoCreateInstance(CLSID_CaoRootClass, nullptr, CLSCTX_SERVER, __uuidof(CaoRoot),
                                   reinterpret_cast<void**>(root.GetAddressOf())),
                  S_OK);
        ComPtr<IDispatch> item;
        ASSERT_EQ(root->GetContextList(contexts.GetAddressOf()), S_OK);
        ASSERT_EQ(contexts->GetItem(Index(VT_I2, 0).get(), item.GetAddressOf()), S_OK);
        ASSERT_EQ(item.As(&context), S_OK);
        ASSERT_EQ(context->GetControllerList(controllers.GetAddressOf()), S_OK);
    }

    // Every pointer into the server has to be gone before Unload, which checks for left-over
    // objects. The objects a test body holds are gone already, as its locals are destroyed before
    // TearDown runs. A derived fixture must release its own members first and call this TearDown
    // last.
    void TearDown() override {
        controllers.Reset();
        context.Reset();
        contexts.Reset();
        root.Reset();
        dll.Unload();
    }

    // An index VARIANT: an integer of the given type.
    static unique_variant Index(VARTYPE type, long value) {
        unique_variant index;
        V_VT(index.put()) = VT_I4;
        // The number is stored as VT_I4 and then converted in place, so one helper covers the
        // integer types the tests use. The conversion's result is not tested, so the value has to
        // fit the type asked for: 16 bits for VT_I2.
        V_I4(index.addressof()) = value;
        if (type != VT_I4) VariantChangeType(index.addressof(), index.addressof(), 0, type);
        return index;
    }

    // Opens a controller and returns the outcome without judging it, so the same helper serves
    // tests of success and of failure. In both cases it checks the rule for the result: null after
    // a failure, a counted reference after a success. A test that needs the controller passes
    // opened; otherwise this reference ends with the call.
    Outcome AddController(std::wstring_view provider, std::wstring_view option,
                          ComPtr<CaoController>* opened = nullptr) {
        IDispatch* result = Junk<IDispatch>();
        const Outcome outcome = Try(context.Get(), [&](CaoContext* c) {
            return c->AddController(make_bstr(L"").get(), make_bstr(provider).get(),
                                    make_bstr(L"").get(), make_bstr(option).get(), &result);
        });
        if (FAILED(outcome.status)) {
            EXPECT_EQ(result, nullptr) << "a failed AddController left its result set";
        } else {
            // The ComPtr takes a reference of its own before the call's reference is given back.
            // In the other order the object could be destroyed between the two lines if the call's
            // reference were its last.
            ComPtr<IDispatch> object(result);
            result->Release();  // the call's reference; not Attach, which adds one in MinGW's ComPtr
            if (opened) {
                EXPECT_EQ(object.As(opened), S_OK);
            }
        }
        return outcome;
    }
    // For tests that need a working controller. A failure is recorded but does not stop the test,
    // and the pointer returned is then empty, so a test that tries unusual options should check
    // the pointer before using it.
    ComPtr<CaoController> OpenController(std::wstring_view option = kBoardOption) {
        ComPtr<CaoController> controller;
        const Outcome outcome = AddController(kProvider, option, &controller);
        EXPECT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
        return controller;
    }

    // Works like AddController, one level down. It is static and takes the controller as an
    // argument because several tests open variables on two controllers, or on one that is no
    // longer in the list.
    static Outcome AddVariable(CaoController* controller, std::wstring_view name,
                               std::wstring_view option, ComPtr<CaoVariable>* opened = nullptr) {
        IDispatch* result = Junk<IDispatch>();
        const Outcome outcome = Try(controller, [&](CaoController* c) {
            return c->AddVariable(make_bstr(name).get(), make_bstr(option).get(), &result);
        });
        if (FAILED(outcome.status)) {
            EXPECT_EQ(result, nullptr) << "a failed AddVariable left its result set";
        } else {
            ComPtr<IDispatch> object(result);
            result->Release();  // the call's reference; not Attach, which adds one in MinGW's ComPtr
            if (opened) {
                EXPECT_EQ(object.As(opened), S_OK);
            }
        }
        return outcome;
    }
    static ComPtr<CaoVariable> OpenVariable(CaoController* controller, std::wstring_view name,
                                            std::wstring_view option) {
        ComPtr<CaoVariable> variable;
        const Outcome outcome = AddVariable(controller, name, option, &variable);
        EXPECT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
        return variable;
    }

    // Controllers and variables both offer GetIndex, so one template serves both. The number it
    // starts with is a sentinel: should GetIndex fail, the caller goes on with an index that looks
    // odd in the failure report.
    template <typename Member>
    static long IndexOf(Member* member) {
        long index = -12345;
        EXPECT_EQ(member->GetIndex(&index), S_OK);
        return index;
    }
    // Both member lists have RemoveItem with the same argument. The list must be passed by its own
    // interface type, because Try uses that type to look up the interface the error is expected to
    // name.
    template <typename List>
    static Outcome Remove(List* list, const VARIANT& index) {
        return Try(list, [&](List* l) { return l->RemoveItem(index); });
    }
    // Asks the controller for its index and removes it through the context's list. The caller's
    // pointer stays valid and still has to be released; several tests rely on this to separate
    // leaving the list from the end of the object.
    void RemoveController(CaoController* controller) {
        EXPECT_EQ(Remove(controllers.Get(), Index(VT_I4, IndexOf(controller)).get()).status, S_OK);
    }

    // Returns an owned copy of what the variable holds. Since the type starts as VT_I2, a GetValue
    // that answers S_OK without writing would be seen as VT_I2 and not as VT_EMPTY, which is
    // itself a meaningful answer for an unwritten slot.
    static unique_variant Read(CaoVariable* variable) {
        unique_variant value;
        V_VT(value.addressof()) = VT_I2;  // a sentinel GetValue must replace
        EXPECT_EQ(variable->GetValue(value.addressof()), S_OK);
        return value;
    }
    static unique_variant Made(const Maker& make) {
        unique_variant value;
        make(value.put());
        return value;
    }

    // The order of these members matters, as they are destroyed from the last to the first. If
    // SetUp stops early or pointers are still held, the interface pointers go first, then the DLL
    // object, and the COM scope last.
    com_scope com;
    ServerDll dll;
    ComPtr<CaoRoot> root;
    ComPtr<CaoContextList> contexts;
    ComPtr<CaoContext> context;
    ComPtr<CaoControllerList> controllers;
};

// ---------------------------------------------------------------------------
// The root and its one context.

struct ItemIndex {
    const char* label;
    Maker index;
    HRESULT status;  // S_OK: the context
    std::vector<std::wstring> fragments;
};

// An index is read by converting it to a number, so texts, references and fractions work if they
// come out as 0; 0.25 rounds to 0. The failures are kept apart: a number that is not 0 is a bad
// index, a value that is no number is a type mismatch, and 1e12 overflows 32 bits. VT_EMPTY has a
// status of its own, although COM's own conversion would turn it into 0.
TEST_F(CaoServer, ContextListGivesItsOneContextAtIndexZeroOnly) {
    // Declared before the table because the VT_BYREF row stores its address; it has to live as
    // long as the rows are used.
    SHORT zero = 0;
    const ItemIndex rows[] = {
        {"VT_I2 0", Scalar(VT_I2, [](VARIANT* v) { V_I2(v) = 0; }), S_OK, {}},
        {"VT_I4 0", Scalar(VT_I4, [](VARIANT* v) { V_I4(v) = 0; }), S_OK, {}},
        {"VT_BSTR \"0\"", Text(L"0"), S_OK, {}},
        {"VT_R8 0.25", Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = 0.25; }), S_OK, {}},
        {"VT_BYREF | VT_I2 0", Scalar(VT_BYREF | VT_I2, [&](VARIANT* v) { V_I2REF(v) = &zero; }),
         S_OK, {}},
        {"VT_I2 1", Scalar(VT_I2, [](VARIANT* v) { V_I2(v) = 1; }), DISP_E_BADINDEX, {L"1"}},
        {"VT_I4 -1", Scalar(VT_I4, [](VARIANT* v) { V_I4(v) = -1; }), DISP_E_BADINDEX, {L"-1"}},
        {"VT_EMPTY", Scalar(VT_EMPTY, [](VARIANT*) {}), E_INVALIDARG, {L"VT_EMPTY"}},
        {"VT_NULL", Scalar(VT_NULL, [](VARIANT*) {}), DISP_E_TYPEMISMATCH, {L"VT_NULL"}},
        {"VT_BSTR \"zero\"", Text(L"zero"), DISP_E_TYPEMISMATCH, {L"VT_BSTR", L"\"zero\""}},
        {"VT_R8 1e12", Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = 1e12; }), DISP_E_OVERFLOW,
         {L"VT_R8"}},
    };
    // COM promises a stable pointer per object for IUnknown alone, so two pointers are compared by
    // asking both for IUnknown. Comparing the IDispatch pointers could fail for one and the same
    // object.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(context.As(&identity), S_OK);
    for (const ItemIndex& row : rows) {
        SCOPED_TRACE(row.label);
        unique_variant index = Made(row.index);
        IDispatch* item = Junk<IDispatch>();
        const Outcome outcome = Try(contexts.Get(), [&](CaoContextList* list) {
            return list->GetItem(index.get(), &item);
        });
        if (row.status == S_OK) {
            ASSERT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
            ComPtr<IDispatch> got(item);
            item->Release();
            ComPtr<IUnknown> same;
            ASSERT_EQ(got.As(&same), S_OK);
            EXPECT_EQ(same.Get(), identity.Get()) << "not the same context";
        } else {
            ExpectFailure(outcome, row.status, __uuidof(CaoContextList), row.fragments);
            EXPECT_EQ(item, nullptr);
        }
    }
}

// A list is one object per owner and not a snapshot made for the call. A script may therefore keep
// a list while members come and go, and two holders of it see the same members.
TEST_F(CaoServer, ListsAreTheSameObjectsEveryTime) {
    ComPtr<CaoContextList> contexts_again;
    ASSERT_EQ(root->GetContextList(contexts_again.GetAddressOf()), S_OK);
    EXPECT_EQ(contexts_again.Get(), contexts.Get());
    ComPtr<CaoControllerList> controllers_again;
    ASSERT_EQ(context->GetControllerList(controllers_again.GetAddressOf()), S_OK);
    EXPECT_EQ(controllers_again.Get(), controllers.Get());
    ComPtr<CaoController> controller = OpenController();
    ComPtr<CaoVariableList> variables, variables_again;
    ASSERT_EQ(controller->GetVariableList(variables.GetAddressOf()), S_OK);
    ASSERT_EQ(controller->GetVariableList(variables_again.GetAddressOf()), S_OK);
    EXPECT_EQ(variables.Get(), variables_again.Get());
}

// ---------------------------------------------------------------------------
// Option texts.

struct OptionRow {
    const char* label;
    std::wstring provider;  // or the variable's name
    std::wstring option;
    HRESULT status;
    std::vector<std::wstring> fragments;  // in the description of a failure
};

// Each failing row names the text pieces that must appear in the description: the key, the
// offending value in quotes and, for a range, its limits. The provider is compared whole, while
// keys ignore case and blanks around them. An entry without a key, without a value or without "="
// is refused, and so is a key that appears twice, even with another case.
TEST_F(CaoServer, ControllerProviderAndOptionTextsAreReadStrictly) {
    // The limits are tested from both sides: Timeout 60000 passes and 60001 fails, Names 1000000
    // passes and 1000001 fails. A quoted text is cut after 64 units. In the last row 63 letters
    // are followed by a character that takes two units, 64 and 65, so the cut moves back to 63.
    // The lengths 8 and 9 are given by hand because the literals contain a NUL, at which the usual
    // constructor would stop.
    const OptionRow rows[] = {
        {"the window's default", kProvider, kBoardOption, S_OK, {}},
        {"empty option text", kProvider, L"", S_OK, {}},
        {"blanks only", kProvider, L" \t ", S_OK, {}},
        {"keys in any case, blanks around tokens", kProvider,
         L" BOARD = 3 ,timeout=0 ,\tresettimeout = 60000\t", S_OK, {}},
        {"signed number", kProvider, L"Timeout=+60000", S_OK, {}},
        {"generated names", kProvider, L"Names=1000000", S_OK, {}},
        {"provider in another case", L"caoprov.HILSCHER.cif32", L"", S_OK, {}},

        {"unknown provider", L"CaoProv.Other.Board", L"", E_INVALIDARG, {L"\"CaoProv.Other.Board\""}},
        {"empty provider", L"", L"", E_INVALIDARG, {L"\"\""}},
        {"provider with a blank", L"CaoProv.hilscher.CIF32 ", L"", E_INVALIDARG,
         {L"\"CaoProv.hilscher.CIF32 \""}},
        {"board above range", kProvider, L"Board=4", E_INVALIDARG, {L"Board", L"\"4\"", L"0 to 3"}},
        {"board below range", kProvider, L"Board=-1", E_INVALIDARG, {L"Board", L"\"-1\""}},
        {"huge number", kProvider, L"Board=99999999999999999999999", E_INVALIDARG,
         {L"Board", L"\"99999999999999999999999\""}},
        {"timeout above range", kProvider, L"Timeout=60001", E_INVALIDARG,
         {L"Timeout", L"\"60001\""}},
        {"reset timeout not a number", kProvider, L"ResetTimeout=ten", E_INVALIDARG,
         {L"ResetTimeout", L"\"ten\""}},
        {"fraction", kProvider, L"Timeout=1.5", E_INVALIDARG, {L"Timeout", L"\"1.5\""}},
        {"blank inside a number", kProvider, L"Board=1 0", E_INVALIDARG, {L"Board", L"\"1 0\""}},
        {"empty value", kProvider, L"Board=", E_INVALIDARG, {L"Board", L"\"\""}},
        {"names above range", kProvider, L"Names=1000001", E_INVALIDARG, {L"Names", L"\"1000001\""}},
        {"missing =", kProvider, L"Board 0", E_INVALIDARG, {L"\"Board 0\"", L"="}},
        {"no key", kProvider, L"=3", E_INVALIDARG, {L"\"=3\""}},
        {"unknown key", kProvider, L"Board=0, Speed=3", E_INVALIDARG, {L"\"Speed\"", L"\"Speed=3\""}},
        {"variable key on the board", kProvider, L"Offset=0", E_INVALIDARG, {L"\"Offset\""}},
        {"duplicate key", kProvider, L"Board=0, board=1", E_INVALIDARG,
         {L"Board", L"\"Board=0\"", L"\"board=1\""}},
        {"trailing comma", kProvider, L"Board=0,", E_INVALIDARG, {L"\"Board=0,\""}},
        {"empty entry", kProvider, L"Board=0,,Timeout=1", E_INVALIDARG, {L"\"Board=0,,Timeout=1\""}},
        {"semicolon as separator", kProvider, L"Board=0;Timeout=1", E_INVALIDARG,
         {L"Board", L"\"0;Timeout=1\""}},
        {"long text is cut in the report", kProvider, L"Board=" + std::wstring(100000, L'7'),
         E_INVALIDARG, {L"Board", L"\"" + std::wstring(64, L'7') + L"...\""}},
        {"a NUL in a value is shown", kProvider, std::wstring(L"Board=0\0", 8), E_INVALIDARG,
         {L"The value \"0\\0\" of the option Board is not a whole decimal number."}},
        {"a NUL in the provider is shown", std::wstring(L"CaoProv\0x", 9), L"", E_INVALIDARG,
         {L"The provider \"CaoProv\\0x\" is not known"}},
        {"the cut keeps a surrogate pair whole", std::wstring(63, L'p') + L"\U0001F600pp", L"",
         E_INVALIDARG, {L"The provider \"" + std::wstring(63, L'p') + L"...\" is not known"}},
    };
    for (const OptionRow& row : rows) {
        SCOPED_TRACE(row.label);
        const Outcome outcome = AddController(row.provider, row.option);
        if (row.status == S_OK) {
            EXPECT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
        } else {
            ExpectFailure(outcome, row.status, __uuidof(CaoContext), row.fragments);
            // A description must stay short even when the input has 100000 digits. It must also
            // have no raw NUL, as a client that reads it as a zero-terminated string would lose
            // the rest; the server writes the two characters \0 in its place.
            EXPECT_LT(outcome.description.size(), 400u) << "the report repeats the whole text";
            EXPECT_EQ(outcome.description.find(L'\0'), std::wstring::npos) << "a NUL hides the rest";
        }
    }
}

TEST_F(CaoServer, VariableNamesAndOptionTextsAreReadStrictly) {
    // Names=3 makes the tags Tag00001 to Tag00003 exist, so the table can test the last one and
    // the first one beyond it.
    ComPtr<CaoController> controller = OpenController(L"Board=1, Names=3");
    // An area has 4096 slots, and Offset plus Size must stay within them, whichever key comes
    // first. With Offset=4084 there are 4096 - 4084 = 12 slots left, so Size=13 is refused and the
    // report names the range 1 to 12. Offset=100 with Size=3996 ends exactly at 4096 and passes. A
    // status item has a single slot, so it takes no other values than Offset=0 and Size=1.
    const OptionRow rows[] = {
        {"the window's default", L"InputArea", L"Offset=0, Size=1", S_OK, {}},
        {"empty option text", L"InputArea", L"", S_OK, {}},
        {"name in another case, last slot", L"inputarea", L" offset = 4095 ", S_OK, {}},
        {"whole area", L"OutputArea", L"Size=4096", S_OK, {}},
        {"up to the end", L"OutputArea", L"Size=3996, Offset=100", S_OK, {}},
        {"status item", L"DeviceStatus", L"Offset=0, Size=1", S_OK, {}},
        {"generated tag", L"Tag00003", L"", S_OK, {}},
        {"generated tag in another case", L"tag00001", L"", S_OK, {}},

        {"unknown name", L"Nope", L"", E_INVALIDARG, {L"\"Nope\"", L"InputArea"}},
        {"empty name", L"", L"", E_INVALIDARG, {L"\"\""}},
        {"tag beyond Names", L"Tag00004", L"", E_INVALIDARG, {L"\"Tag00004\"", L"Tag00003"}},
        {"tag written short", L"Tag3", L"", E_INVALIDARG, {L"\"Tag3\""}},
        {"offset past the area", L"InputArea", L"Offset=4096", E_INVALIDARG,
         {L"Offset", L"\"4096\"", L"0 to 4095"}},
        {"size zero", L"InputArea", L"Size=0", E_INVALIDARG, {L"Size", L"\"0\""}},
        {"size past the end", L"InputArea", L"Offset=4084, Size=13", E_INVALIDARG,
         {L"Size", L"\"13\"", L"1 to 12"}},
        {"status item offset", L"DeviceStatus", L"Offset=1", E_INVALIDARG,
         {L"Offset", L"\"1\""}},
        {"status item size", L"ErrorCount", L"Size=2", E_INVALIDARG, {L"Size", L"\"2\""}},
        {"board key on a variable", L"InputArea", L"Board=0", E_INVALIDARG, {L"\"Board\""}},
        {"missing =", L"InputArea", L"Offset", E_INVALIDARG, {L"\"Offset\"", L"="}},
        {"duplicate key", L"InputArea", L"Offset=1,offset=2", E_INVALIDARG,
         {L"Offset", L"\"Offset=1\"", L"\"offset=2\""}},
        {"not a number", L"InputArea", L"Size=abc", E_INVALIDARG, {L"Size", L"\"abc\""}},
    };
    for (const OptionRow& row : rows) {
        SCOPED_TRACE(row.label);
        const Outcome outcome = AddVariable(controller.Get(), row.provider, row.option);
        if (row.status == S_OK) {
            EXPECT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
        } else {
            ExpectFailure(outcome, row.status, __uuidof(CaoController), row.fragments);
        }
    }
}

// ---------------------------------------------------------------------------
// Variable names.

TEST_F(CaoServer, VariableNamesAreTheBoardsAreasStatusItemsAndGeneratedTags) {
    // The five fixed names come first and in this order; generated tags follow from position 5. So
    // the tag with number n is at position n + 4, and the total is Names plus 5, which gives 8 for
    // three tags.
    const std::vector<std::wstring> board = {L"InputArea", L"OutputArea", L"DeviceStatus",
                                             L"ErrorCount", L"Watchdog"};
    struct Row {
        const char* label;
        const wchar_t* option;
        std::size_t count;
    } rows[] = {{"no tags", kBoardOption, 5}, {"three tags", L"Names=3", 8},
                {"100,000 tags", L"Names=100000", 100005}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ComPtr<CaoController> controller = OpenController(row.option);
        ASSERT_TRUE(controller);
        unique_variant names;
        ASSERT_EQ(controller->GetVariableNames(0, names.put()), S_OK);
        ASSERT_EQ(V_VT(&names.get()), VT_ARRAY | VT_BSTR);
        ASSERT_EQ(SafeArrayGetDim(V_ARRAY(&names.get())), 1u);
        LONG lower = -1;
        SafeArrayGetLBound(V_ARRAY(&names.get()), 1, &lower);
        EXPECT_EQ(lower, 0);
        const std::vector<std::wstring> texts = TextsOf(names.get());
        ASSERT_EQ(texts.size(), row.count);
        EXPECT_EQ(std::vector<std::wstring>(texts.begin(), texts.begin() + 5), board);
        if (row.count > 5) {
            EXPECT_EQ(texts[5], L"Tag00001");
            EXPECT_EQ(texts[6], L"Tag00002");
        }
        // Five digits are a minimum width, not a limit: the hundred-thousandth tag is written with
        // six and is not cut or wrapped.
        if (row.count == 100005) {
            EXPECT_EQ(texts.back(), L"Tag100000");
        }
        // Every listed name opens; the big list is sampled.
        for (std::size_t i = 0; i < texts.size(); i += texts.size() > 10 ? 9999 : 1) {
            EXPECT_EQ(AddVariable(controller.Get(), texts[i], L"").status, S_OK) << Narrow(texts[i]);
        }
        if (row.count == 100005) {
            EXPECT_EQ(AddVariable(controller.Get(), texts.back(), L"").status, S_OK);
        }
    }
}

// The parameter has one accepted value, 0; the tests try a number on either side of it. On failure
// the result is set to VT_EMPTY, so a caller that clears it without looking at the status does no
// harm.
TEST_F(CaoServer, VariableNamesTakeOnlyOptionZero) {
    ComPtr<CaoController> controller = OpenController();
    for (long option : {1L, -1L}) {
        SCOPED_TRACE(option);
        VARIANT names;
        V_VT(&names) = VT_I4;  // a sentinel the failure must clear
        const Outcome outcome = Try(controller.Get(), [&](CaoController* c) {
            return c->GetVariableNames(option, &names);
        });
        ExpectFailure(outcome, E_INVALIDARG, __uuidof(CaoController), {std::to_wstring(option)});
        EXPECT_EQ(V_VT(&names), VT_EMPTY);
    }
}

// ---------------------------------------------------------------------------
// Member lists: indexes and removal, the same rules for both lists.

struct ListKind {
    // The label also becomes part of the test's name, where GoogleTest accepts letters, digits and
    // underscores, so it must contain no blanks.
    const char* label;
    // True runs the tests on the variable list of one controller, false on the context's
    // controller list.
    bool variables;
};

// Runs the same tests against both lists, so their rules for indexes cannot drift apart. The owner
// is opened in both cases. In the controller run it is itself a member of the list under test, so
// that list is not empty at the start and no test may assume a first index or a count.
class CaoServerLists : public CaoServer, public ::testing::WithParamInterface<ListKind> {
protected:
    void SetUp() override {
        CaoServer::SetUp();
        if (HasFatalFailure()) return;
        owner = OpenController();
        ASSERT_EQ(owner->GetVariableList(variable_list.GetAddressOf()), S_OK);
    }
    void TearDown() override {
        // The members are references into the DLL like the rest, so they have to go before the
        // base fixture unloads it.
        members.clear();
        variable_list.Reset();
        owner.Reset();
        CaoServer::TearDown();
    }

    // Adds a member to the list under test; its GetIndex.
    long AddMember() {
        ComPtr<IUnknown> member;
        long index = 0;
        if (GetParam().variables) {
            ComPtr<CaoVariable> variable = OpenVariable(owner.Get(), L"InputArea", L"");
            index = IndexOf(variable.Get());
            member = variable;
        } else {
            ComPtr<CaoController> controller = OpenController();
            index = IndexOf(controller.Get());
            member = controller;
        }
        // Members are kept as IUnknown because the two kinds share no more specific type that
        // offers GetIndex. Holding the reference keeps a member alive after its removal, so the
        // test can still ask it for its index.
        members.push_back(member);
        return index;
    }
    // Gets the typed interface back from the stored IUnknown, since GetIndex belongs to the two
    // specific interfaces. The argument is the position in members, in the order of adding, and
    // not the index the server gave out.
    long IndexOfMember(std::size_t i) {
        if (GetParam().variables) {
            ComPtr<CaoVariable> variable;
            EXPECT_EQ(members[i].As(&variable), S_OK);
            return IndexOf(variable.Get());
        }
        ComPtr<CaoController> controller;
        EXPECT_EQ(members[i].As(&controller), S_OK);
        return IndexOf(controller.Get());
    }
    Outcome RemoveFromList(const VARIANT& index) {
        return GetParam().variables ? Remove(variable_list.Get(), index)
                                    : Remove(controllers.Get(), index);
    }
    REFIID ListIid() const {
        return GetParam().variables ? __uuidof(CaoVariableList) : __uuidof(CaoControllerList);
    }

    ComPtr<CaoController> owner;
    ComPtr<CaoVariableList> variable_list;
    std::vector<ComPtr<IUnknown>> members;
};

// An index is an identity, not a position. Removing the second of three leaves the third with the
// number it had, so a script that stored it still removes the right member. In a list that closed
// the gap, the old number would hit a neighbour or nothing.
TEST_P(CaoServerLists, IndexesStayWithTheirMembersAcrossRemovals) {
    const long first = AddMember();
    const long second = AddMember();
    const long third = AddMember();
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);

    // The removal takes the member out of the list but does not change the object, which this test
    // still holds. Its index still reads back, and a second removal with it is refused as not in
    // the list.
    ASSERT_EQ(RemoveFromList(Index(VT_I4, second).get()).status, S_OK);
    // The others keep their indexes, and the removed one reports one that
    // is no longer in the list.
    EXPECT_EQ(IndexOfMember(0), first);
    EXPECT_EQ(IndexOfMember(2), third);
    EXPECT_EQ(IndexOfMember(1), second);
    ExpectFailure(RemoveFromList(Index(VT_I4, second).get()), DISP_E_BADINDEX, ListIid(),
                  {std::to_wstring(second), L"not in the list"});

    // A member that joins later gets an index of its own.
    const long fourth = AddMember();
    EXPECT_NE(fourth, first);
    EXPECT_NE(fourth, second);
    EXPECT_NE(fourth, third);

    // Any VARIANT that converts to the index removes it: a text, a reference.
    ASSERT_EQ(RemoveFromList(Made(Text(std::to_wstring(third))).get()).status, S_OK);
    long by_reference = first;
    // A VT_BYREF value does not own its target, so clearing it leaves by_reference alone. The
    // number must outlive the call, which reads through the pointer.
    unique_variant reference;
    V_VT(reference.put()) = VT_BYREF | VT_I4;
    V_I4REF(reference.addressof()) = &by_reference;
    ASSERT_EQ(RemoveFromList(reference.get()).status, S_OK);
    // Removes the fourth member by a 16-bit index, which works because the numbers given out in
    // this test are small.
    ASSERT_EQ(RemoveFromList(Index(VT_I2, fourth).get()).status, S_OK);
    for (long gone : {first, second, third, fourth}) {
        SCOPED_TRACE(gone);
        ExpectFailure(RemoveFromList(Index(VT_I4, gone).get()), DISP_E_BADINDEX, ListIid(),
                      {std::to_wstring(gone)});
    }
}

// Separates the reasons for refusal: a proper number that belongs to no member is a bad index,
// while a value that cannot become a 32-bit number fails earlier with the status for its kind. 4e9
// is a number but lies above 2147483647, so it is reported as an overflow.
TEST_P(CaoServerLists, IndexesThatAreNoNumberOrInNoListFail) {
    const long member = AddMember();
    // The row holds a unique_variant, which owns its value. That is why the loop below takes the
    // rows by reference and not by copy.
    struct Row {
        const char* label;
        unique_variant index;
        HRESULT status;
        std::vector<std::wstring> fragments;
    };
    Row rows[] = {
        {"index never given out", Index(VT_I4, 987654), DISP_E_BADINDEX, {L"987654"}},
        {"negative index", Index(VT_I4, -1), DISP_E_BADINDEX, {L"-1"}},
        {"empty", unique_variant(), E_INVALIDARG, {L"VT_EMPTY"}},
        {"null", Made(Scalar(VT_NULL, [](VARIANT*) {})), DISP_E_TYPEMISMATCH, {L"VT_NULL"}},
        {"text that is no number", Made(Text(L"first")), DISP_E_TYPEMISMATCH, {L"VT_BSTR", L"\"first\""}},
        {"beyond 32 bits", Made(Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = 4e9; })),
         DISP_E_OVERFLOW, {L"VT_R8"}},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        ExpectFailure(RemoveFromList(row.index.get()), row.status, ListIid(), row.fragments);
    }
    // None of them removed the member.
    EXPECT_EQ(RemoveFromList(Index(VT_I4, member).get()).status, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Lists, CaoServerLists,
                         ::testing::Values(ListKind{"ControllerList", false},
                                           ListKind{"VariableList", true}),
                         [](const auto& test) { return std::string(test.param.label); });

// Both variables are the first on their controllers. If each list counted from the same start,
// they would share a number, and removing index_a from the other list would take on_b away without
// an error. The test therefore needs numbers that differ across controllers, along with lists that
// know no members but their own.
TEST_F(CaoServer, AVariableIsRemovedOnlyFromItsOwnControllersList) {
    ComPtr<CaoController> a = OpenController();
    ComPtr<CaoController> b = OpenController();
    ComPtr<CaoVariable> on_a = OpenVariable(a.Get(), L"InputArea", L"");
    ComPtr<CaoVariable> on_b = OpenVariable(b.Get(), L"InputArea", L"");
    ComPtr<CaoVariableList> list_a, list_b;
    ASSERT_EQ(a->GetVariableList(list_a.GetAddressOf()), S_OK);
    ASSERT_EQ(b->GetVariableList(list_b.GetAddressOf()), S_OK);
    const long index_a = IndexOf(on_a.Get());
    ExpectFailure(Remove(list_b.Get(), Index(VT_I4, index_a).get()), DISP_E_BADINDEX,
                  __uuidof(CaoVariableList), {std::to_wstring(index_a)});
    EXPECT_EQ(Remove(list_a.Get(), Index(VT_I4, index_a).get()).status, S_OK);
    EXPECT_EQ(Remove(list_b.Get(), Index(VT_I4, IndexOf(on_b.Get())).get()).status, S_OK);
}

// ---------------------------------------------------------------------------
// Values.

struct ValueRow {
    const char* label;
    Maker make;
};

// The values are chosen where a careless copy or a detour through another type would change them:
// the ends of the integer ranges, numbers too small for the normal form of a float, -0.0, NaN,
// texts with a NUL inside, and arrays with unusual bounds. The length 7 of the text with the NUL
// counts a, NUL, b, the combining mark, the blank and the two units of the last character.
std::vector<ValueRow> KeptValues() {
    return {
        {"VT_BOOL true", Scalar(VT_BOOL, [](VARIANT* v) { V_BOOL(v) = VARIANT_TRUE; })},
        {"VT_BOOL false", Scalar(VT_BOOL, [](VARIANT* v) { V_BOOL(v) = VARIANT_FALSE; })},
        {"VT_UI1", Scalar(VT_UI1, [](VARIANT* v) { V_UI1(v) = 255; })},
        {"VT_I2", Scalar(VT_I2, [](VARIANT* v) { V_I2(v) = -32768; })},
        {"VT_I4", Scalar(VT_I4, [](VARIANT* v) { V_I4(v) = -2147483647 - 1; })},
        {"VT_R4", Scalar(VT_R4, [](VARIANT* v) { V_R4(v) = -1.5e-40f; })},
        {"VT_R8 0.1 + 0.2", Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = 0.1 + 0.2; })},
        {"VT_R8 -0", Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = -0.0; })},
        {"VT_R8 NaN", Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = std::nan(""); })},
        {"VT_BSTR", Text(L"Hello, \"board\"")},
        {"VT_BSTR empty", Text(L"")},
        {"VT_BSTR null", Scalar(VT_BSTR, [](VARIANT* v) { V_BSTR(v) = nullptr; })},
        {"VT_BSTR with NUL, combining mark and non-BMP character",
         Text(std::wstring(L"a\0b\u0301 \U0001F600", 7))},
        {"VT_DATE", Scalar(VT_DATE, [](VARIANT* v) { V_DATE(v) = 45000.75; })},
        {"VT_CY", Scalar(VT_CY, [](VARIANT* v) { V_CY(v).int64 = -922337203685477580LL; })},
        {"VT_EMPTY", Scalar(VT_EMPTY, [](VARIANT*) {})},
        {"VT_NULL", Scalar(VT_NULL, [](VARIANT*) {})},
        {"VT_UI4 (no type row, kept all the same)", Scalar(VT_UI4, [](VARIANT* v) { V_UI4(v) = 4000000000u; })},
        {"VT_ARRAY | VT_BOOL", ArrayOf<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE})},
        {"VT_ARRAY | VT_UI1", ArrayOf<BYTE>(VT_UI1, {0, 1, 255})},
        {"VT_ARRAY | VT_I2", ArrayOf<SHORT>(VT_I2, {-1, 2, 32767})},
        {"VT_ARRAY | VT_I4", ArrayOf<LONG>(VT_I4, {1, -2, 3, -4})},
        {"VT_ARRAY | VT_R4", ArrayOf<float>(VT_R4, {0.5f, -3.25f})},
        {"VT_ARRAY | VT_R8", ArrayOf<double>(VT_R8, {0.1, 1e308, -5e-324})},
        {"VT_ARRAY | VT_BSTR", TextArray({L"one", L"", L"three, with a comma"})},
        {"VT_ARRAY | VT_DATE", ArrayOf<DATE>(VT_DATE, {0.0, 2.5})},
        {"VT_ARRAY | VT_CY", ArrayOf<LONGLONG>(VT_CY, {12345, -1})},
        {"VT_ARRAY | VT_VARIANT, mixed and nested",
         VariantArray({Scalar(VT_I4, [](VARIANT* v) { V_I4(v) = 7; }), Text(L"seven"),
                       Scalar(VT_NULL, [](VARIANT*) {}), Scalar(VT_EMPTY, [](VARIANT*) {}),
                       ArrayOf<SHORT>(VT_I2, {1, 2, 3})})},
        {"empty array", ArrayOf<LONG>(VT_I4, {})},
        {"array with a lower bound of 5", Array(VT_I2, 5, 2, [](void* e, ULONG i) {
             *static_cast<SHORT*>(e) = static_cast<SHORT>(i + 40);
         })},
        {"two-dimensional array, lower bounds 1 and -2", TwoDimensional()},
    };
}

// The rows all go through the same variable, so each write also has to replace a value of another
// type completely. Size=8 is enough for the table, as its largest value is the 3 x 2 array with 6
// elements. A new row with more than 8 elements would be refused for its size.
TEST_F(CaoServer, AVariableKeepsEveryValueItIsGivenUnchanged) {
    ComPtr<CaoController> controller = OpenController();
    ComPtr<CaoVariable> fresh = OpenVariable(controller.Get(), L"InputArea", L"Offset=200");
    EXPECT_EQ(V_VT(&Read(fresh.Get()).get()), VT_EMPTY) << "a data area starts empty";

    ComPtr<CaoVariable> variable = OpenVariable(controller.Get(), L"InputArea", L"Offset=3, Size=8");
    for (const ValueRow& row : KeptValues()) {
        SCOPED_TRACE(row.label);
        unique_variant written = Made(row.make);
        const Outcome outcome = Try(variable.Get(), [&](CaoVariable* v) { return v->SetValue(written.get()); });
        ASSERT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
        // The second read shows that GetValue hands out a copy. The first result has been cleared
        // by then, so if the board had given away its own string or array, the second read would
        // find freed memory.
        for (int read = 0; read < 2; ++read) {
            EXPECT_TRUE(SameValue(Read(variable.Get()).get(), written.get())) << "read " << read;
        }
    }
}

// Status items differ from data areas in that they hold a value before the first write: a text for
// one and VT_I4 zero for the other two. An unwritten slot in an area reads as VT_EMPTY.
TEST_F(CaoServer, StatusItemsReadTheirInitialValues) {
    ComPtr<CaoController> controller = OpenController();
    unique_variant status = Read(OpenVariable(controller.Get(), L"DeviceStatus", L"").Get());
    ASSERT_EQ(V_VT(&status.get()), VT_BSTR);
    EXPECT_EQ(to_wstring(V_BSTR(&status.get())), L"Running");
    for (const wchar_t* name : {L"ErrorCount", L"Watchdog"}) {
        SCOPED_TRACE(Narrow(name));
        unique_variant value = Read(OpenVariable(controller.Get(), name, L"").Get());
        EXPECT_EQ(V_VT(&value.get()), VT_I4);
        EXPECT_EQ(V_I4(&value.get()), 0);
    }
}

// A variable is a window on the board's memory, not the place where the value is stored. The value
// is found by board number, area name and offset. Removing the variable, removing the controller
// and opening both again leaves it in place while the DLL stays loaded.
TEST_F(CaoServer, ValuesLiveInTheBoardsMemoryByBoardNameAndOffset) {
    const unique_variant value = Made(ArrayOf<LONG>(VT_I4, {10, 20, 30}));
    {
        ComPtr<CaoController> controller = OpenController(L"Board=2");
        ComPtr<CaoVariable> variable = OpenVariable(controller.Get(), L"OutputArea", L"Offset=7, Size=3");
        ASSERT_EQ(variable->SetValue(value.get()), S_OK);
        // Removed from its list and released, the variable takes nothing with it.
        ComPtr<CaoVariableList> variables;
        ASSERT_EQ(controller->GetVariableList(variables.GetAddressOf()), S_OK);
        ASSERT_EQ(Remove(variables.Get(), Index(VT_I4, IndexOf(variable.Get())).get()).status, S_OK);
        variable.Reset();
        // The name is written in another case and Size is left out, yet all three elements come
        // back. The slot is found by name without regard to case and by offset, and the value was
        // kept as a whole with its own length.
        EXPECT_TRUE(SameValue(Read(OpenVariable(controller.Get(), L"outputarea", L"Offset=7").Get()).get(),
                              value.get()))
            << "opened again, whatever its Size";
        RemoveController(controller.Get());
    }
    struct Row {
        const char* label;
        const wchar_t* board;
        const wchar_t* name;
        const wchar_t* option;
        bool kept;
    } rows[] = {
        {"the same board, reopened", L"Board=2, Timeout=0", L"OutputArea", L"Offset=7, Size=3", true},
        {"another offset", L"Board=2", L"OutputArea", L"Offset=8", false},
        {"another area", L"Board=2", L"InputArea", L"Offset=7, Size=3", false},
        {"another board", L"Board=0", L"OutputArea", L"Offset=7, Size=3", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ComPtr<CaoController> controller = OpenController(row.board);
        unique_variant read = Read(OpenVariable(controller.Get(), row.name, row.option).Get());
        if (row.kept) {
            EXPECT_TRUE(SameValue(read.get(), value.get()));
        } else {
            EXPECT_EQ(V_VT(&read.get()), VT_EMPTY);
        }
        RemoveController(controller.Get());
    }
}

// A variable must not depend on its controller's life. It still reaches the board's memory, which
// the controller merely opened, and a controller opened later on the same board sees what it
// wrote.
TEST_F(CaoServer, AVariableWorksAfterItsControllerWasRemovedAndReleased) {
    ComPtr<CaoController> controller = OpenController(L"Board=3");
    ComPtr<CaoVariable> variable = OpenVariable(controller.Get(), L"InputArea", L"Offset=1");
    RemoveController(controller.Get());
    // Reset returns the count left after the release. 0 means this was the last reference, so
    // neither the list nor the variable still holds the controller.
    EXPECT_EQ(controller.Reset(), 0u) << "the controller list kept the removed controller";

    const unique_variant value = Made(Text(L"written after the controller went"));
    ASSERT_EQ(variable->SetValue(value.get()), S_OK);
    EXPECT_TRUE(SameValue(Read(variable.Get()).get(), value.get()));
    ComPtr<CaoController> reopened = OpenController(L"Board=3");
    EXPECT_TRUE(SameValue(Read(OpenVariable(reopened.Get(), L"InputArea", L"Offset=1").Get()).get(),
                          value.get()));
}

// Size limits the number of elements of the outermost array; a scalar counts as one, however long
// its text is. The row of two variants that hold five and four elements counts as 2 and fits into
// Size 3. The 3 x 2 array counts across both dimensions, as 6, and does not fit.
TEST_F(CaoServer, AValueMustFitTheVariablesSize) {
    ComPtr<CaoController> controller = OpenController();
    ComPtr<CaoVariable> variable = OpenVariable(controller.Get(), L"InputArea", L"Offset=10, Size=3");
    const unique_variant before = Made(Text(L"kept"));
    ASSERT_EQ(variable->SetValue(before.get()), S_OK);
    struct Row {
        const char* label;
        Maker make;
        long elements;  // 0: fits
    } rows[] = {
        {"a scalar", Scalar(VT_R8, [](VARIANT* v) { V_R8(v) = 1; }), 0},
        {"a long text takes one slot", Text(std::wstring(100000, L'x')), 0},
        {"three elements", ArrayOf<SHORT>(VT_I2, {1, 2, 3}), 0},
        {"variants holding arrays take one slot each",
         VariantArray({ArrayOf<LONG>(VT_I4, {1, 2, 3, 4, 5}), TextArray({L"a", L"b", L"c", L"d"})}), 0},
        {"four elements", ArrayOf<SHORT>(VT_I2, {1, 2, 3, 4}), 4},
        {"a 3 x 2 array", TwoDimensional(), 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Writes the known value again before each row, because a row that fits replaces it. The
        // later check that the old value stays would otherwise compare against the row before.
        ASSERT_EQ(variable->SetValue(before.get()), S_OK);
        const unique_variant value = Made(row.make);
        const Outcome outcome = Try(variable.Get(), [&](CaoVariable* v) { return v->SetValue(value.get()); });
        if (row.elements == 0) {
            ASSERT_EQ(outcome.status, S_OK) << Narrow(outcome.description);
            EXPECT_TRUE(SameValue(Read(variable.Get()).get(), value.get()));
        } else {
            // The report has to give the count, the limit and the variable's name, so that a user
            // can tell which of several writes was too long.
            ExpectFailure(outcome, DISP_E_OVERFLOW, __uuidof(CaoVariable),
                          {std::to_wstring(row.elements), L"Size 3", L"InputArea"});
            EXPECT_TRUE(SameValue(Read(variable.Get()).get(), before.get())) << "the old value stays";
        }
    }
}

// The board keeps values that outlast the call, so it must not keep a pointer into the caller's
// memory. References at the top are followed to the value at their end and copied. Objects are
// refused, as are references inside an array.
TEST_F(CaoServer, ReferencesAreReadThroughAndObjectsRefused) {
    ComPtr<CaoController> controller = OpenController();
    ComPtr<CaoVariable> variable = OpenVariable(controller.Get(), L"OutputArea", L"Size=4");

    // A reference: the board keeps the value referred to, not the reference.
    LONG number = 42;
    unique_variant reference;
    V_VT(reference.put()) = VT_BYREF | VT_I4;
    V_I4REF(reference.addressof()) = &number;
    ASSERT_EQ(variable->SetValue(reference.get()), S_OK);
    // Changing the number after the write tells a copy from a kept reference: the copy still reads
    // 42, a reference would now read 43.
    number = 43;
    unique_variant read = Read(variable.Get());
    ASSERT_EQ(V_VT(&read.get()), VT_I4);
    EXPECT_EQ(V_I4(&read.get()), 42);

    unique_variant inner = Made(Text(L"inside"));
    V_VT(reference.put()) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(reference.addressof()) = inner.addressof();
    ASSERT_EQ(variable->SetValue(reference.get()), S_OK);
    EXPECT_TRUE(SameValue(Read(variable.Get()).get(), inner.get()));
    // A reference to a reference, as a script passes a variable that holds
    // one: the board keeps the number at the end.
    unique_variant to_number;
    V_VT(to_number.put()) = VT_BYREF | VT_I4;
    V_I4REF(to_number.addressof()) = &number;
    // The outer reference keeps its type and gets a new target, which is itself a reference. The
    // server has to follow two steps to reach the number, which is 43 by now.
    V_VARIANTREF(reference.addressof()) = to_number.addressof();
    ASSERT_EQ(variable->SetValue(reference.get()), S_OK);
    EXPECT_EQ(V_I4(&Read(variable.Get()).get()), 43);

    const unique_variant before = Made(Text(L"kept"));
    ASSERT_EQ(variable->SetValue(before.get()), S_OK);
    // A raw pointer is enough, since variable outlives the table. The makers below call AddRef
    // because a VARIANT of type VT_DISPATCH or VT_UNKNOWN releases its object when it is cleared;
    // without that, each cleared value would take a reference belonging to the test.
    IDispatch* object = variable.Get();
    struct Row {
        const char* label;
        Maker make;
        std::wstring fragment;
    } rows[] = {
        {"an object", Scalar(VT_DISPATCH, [&](VARIANT* v) { V_DISPATCH(v) = object; object->AddRef(); }),
         L"VT_DISPATCH"},
        {"an unknown object", Scalar(VT_UNKNOWN, [&](VARIANT* v) { V_UNKNOWN(v) = object; object->AddRef(); }),
         L"VT_UNKNOWN"},
        {"an object inside a variant array",
         VariantArray({Scalar(VT_I4, [](VARIANT* v) { V_I4(v) = 1; }),
                       Scalar(VT_DISPATCH, [&](VARIANT* v) { V_DISPATCH(v) = object; object->AddRef(); })}),
         L"VT_DISPATCH"},
        {"a reference inside a variant array",
         VariantArray({Scalar(VT_BYREF | VT_I4, [&](VARIANT* v) { V_I4REF(v) = &number; })}),
         L"VT_BYREF | VT_I4"},
        {"a lone VT_VARIANT", Scalar(VT_VARIANT, [](VARIANT*) {}), L"VT_VARIANT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const unique_variant value = Made(row.make);
        const Outcome outcome = Try(variable.Get(), [&](CaoVariable* v) { return v->SetValue(value.get()); });
        ExpectFailure(outcome, DISP_E_TYPEMISMATCH, __uuidof(CaoVariable), {row.fragment, L"OutputArea"});
        EXPECT_TRUE(SameValue(Read(variable.Get()).get(), before.get())) << "the old value stays";
    }
}

// ---------------------------------------------------------------------------
// Arguments as a script passes them, and hostile ones, at every VARIANT
// parameter: GetItem, both lists' RemoveItem and SetValue.

class CaoServerArguments : public CaoServer {
protected:
    void SetUp() override {
        CaoServer::SetUp();
        if (HasFatalFailure()) return;
        controller = OpenController();
        ASSERT_EQ(controller->GetVariableList(variables.GetAddressOf()), S_OK);
        variable = OpenVariable(controller.Get(), L"OutputArea", L"Size=4");
        ASSERT_EQ(variable->SetValue(kept.get()), S_OK);
    }
    void TearDown() override {
        variable.Reset();
        variables.Reset();
        controller.Reset();
        CaoServer::TearDown();
    }

    // One way to hand a VARIANT to the server. The tests run each value through the whole table,
    // so a new VARIANT parameter is covered by adding one entry to Calls. The interface id is the
    // one the error information must name, and some tests also use it to pick entries.
    struct Call {
        const char* label;
        REFIID iid;
        std::function<Outcome(const VARIANT&)> call;
        bool late_bound = false;  // the failure comes in an EXCEPINFO, not as error information
    };
    // The lambdas read the fixture's members when they are called, so the table may be built anew
    // in each loop. The entries are not free of effects: a value that matches an index is really
    // removed from its list, and SetValue really writes.
    std::vector<Call> Calls() {
        return {
            {"GetItem", __uuidof(CaoContextList),
             [this](const VARIANT& v) {
                 IDispatch* item = Junk<IDispatch>();
                 Outcome outcome = Try(contexts.Get(), [&](CaoContextList* l) { return l->GetItem(v, &item); });
                 // GetItem gives the caller a reference, which has to be returned here. Otherwise
                 // the context would stay alive and the check before unloading would fail.
                 if (SUCCEEDED(outcome.status)) item->Release();
                 else EXPECT_EQ(item, nullptr);
                 return outcome;
             }},
            {"the controller list's RemoveItem", __uuidof(CaoControllerList),
             [this](const VARIANT& v) { return Remove(controllers.Get(), v); }},
            {"the variable list's RemoveItem", __uuidof(CaoVariableList),
             [this](const VARIANT& v) { return Remove(variables.Get(), v); }},
            {"SetValue", __uuidof(CaoVariable),
             [this](const VARIANT& v) { return Try(variable.Get(), [&](CaoVariable* x) { return x->SetValue(v); }); }},
            {"GetItem through IDispatch::Invoke", __uuidof(CaoContextList),
             [this](const VARIANT& v) { return Invoked(contexts.Get(), 2, v); }, true},
            {"SetValue through IDispatch::Invoke", __uuidof(CaoVariable),
             [this](const VARIANT& v) { return Invoked(variable.Get(), 2, v); }, true},
        };
    }

    // A late-bound call of method `id` with the one argument `v`.
    static Outcome Invoked(IDispatch* object, DISPID id, const VARIANT& v) {
        unique_variant result;
        const LateBoundAnswer answer = CallLateBound(object, id, {v}, result.put());
        Outcome outcome;
        outcome.status = answer.status;
        outcome.description = answer.description;
        return outcome;
    }

    const unique_variant kept = Made(Text(L"kept"));
    ComPtr<CaoController> controller;
    ComPtr<CaoVariableList> variables;
    ComPtr<CaoVariable> variable;
};

// The status and the complete description must be the same for each parameter, direct or
// late-bound. This requires one common check in front of them all; a method with a wording of its
// own would fail here.
TEST_F(CaoServerArguments, HostileValuesAreRefusedBeforeAnythingIsCopied) {
    for (const HostileRow& row : HostileRows()) {
        SCOPED_TRACE(row.label);
        HostileValue value;
        row.make(value);
        for (const Call& call : Calls()) {
            SCOPED_TRACE(call.label);
            const Outcome outcome = call.call(value.get());
            EXPECT_EQ(outcome.status, row.status) << std::hex << outcome.status;
            // Compares the complete text instead of looking for fragments, so that a change in
            // wording shows at each of the entry points at once.
            EXPECT_EQ(outcome.description, row.description);
            if (!call.late_bound) {
                EXPECT_TRUE(IsEqualGUID(outcome.error_guid, call.iid));
            }
        }
    }
    // Nothing was removed or written.
    EXPECT_TRUE(SameValue(Read(variable.Get()).get(), kept.get()));
    // The deepest value the converter writes is kept.
    HostileValue deepest;
    // Depth 16 is the accepted side of the nesting limit. Together with the refused rows it shows
    // that the check does not turn away more than it should.
    Nested(deepest, 16);
    ASSERT_EQ(variable->SetValue(deepest.get()), S_OK);
    EXPECT_TRUE(SameValue(Read(variable.Get()).get(), deepest.get()));
    // Both removals succeed only if the members are still in their lists, so they also prove that
    // no hostile value was taken for an index.
    EXPECT_EQ(Remove(variables.Get(), Index(VT_I4, IndexOf(variable.Get())).get()).status, S_OK);
    EXPECT_EQ(Remove(controllers.Get(), Index(VT_I4, IndexOf(controller.Get())).get()).status, S_OK);
}

// The platform's Invoke reads DISPPARAMS as given: a null list faults in
// it, and a method called with more arguments than it takes answers S_OK.
TEST_F(CaoServerArguments, MalformedLateBoundCallsAreRefusedBeforeTheTypeLibraryReadsThem) {
    const unique_variant zero = Made(Scalar(VT_I4, [](VARIANT* v) { V_I4(v) = 0; }));
    {
        SCOPED_TRACE("GetItem");
        ExpectMalformedCallsRefused(contexts.Get(), 2, {zero.get()});
    }
    {
        SCOPED_TRACE("SetValue");
        ExpectMalformedCallsRefused(variable.Get(), 2, {kept.get()});
    }
    EXPECT_TRUE(SameValue(Read(variable.Get()).get(), kept.get()));
}

// Values built from their structure, at every VARIANT parameter: each is
// taken or refused with a description, and none takes the process down;
// what SetValue keeps reads back.
TEST_F(CaoServerArguments, GeneratedValuesAreTakenOrRefused) {
    // The seed is the sole input of the generator, and each value gets a generator of its own. A
    // failure names its seed in the trace, so a single value can be built again without running
    // the ones before it.
    for (std::uint32_t seed = 1; seed <= 5000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ValueForge forge(seed);
        const VARIANT value = forge.Value(0);
        for (const Call& call : Calls()) {
            SCOPED_TRACE(call.label);
            const Outcome outcome = call.call(value);
            if (FAILED(outcome.status)) {
            EXPECT_FALSE(outcome.description.empty()) << std::hex << outcome.status << " vt " << std::dec << V_VT(&value);
        }
        }
        // Reading after each value checks that whatever SetValue accepted can be copied out again.
        // The fixture holds its own reference to the variable, so the read works even if a
        // generated number happened to remove it from its list.
        Read(variable.Get());
    }
}

// A script passes its variables as VT_BYREF | VT_VARIANT: each parameter
// reads the value referred to, and its descriptions name that value.
TEST_F(CaoServerArguments, AScriptsVariablesAreReadAsTheValuesTheyReferTo) {
    unique_variant held;
    unique_variant reference;
    V_VT(reference.put()) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(reference.addressof()) = held.addressof();
    const auto hold = [&](const Maker& make) { make(held.put()); };

    hold(Scalar(VT_I2, [](VARIANT* v) { V_I2(v) = 0; }));
    for (const Call& call : Calls()) {
        // The entries are picked by interface, so both the direct GetItem and the one through
        // Invoke are run. The list entries are left out here, as 0 need not be one of their
        // indexes.
        if (call.iid != __uuidof(CaoContextList)) continue;
        EXPECT_EQ(call.call(reference.get()).status, S_OK) << call.label;
    }
    hold(Text(L"zero"));
    for (const Call& call : Calls()) {
        SCOPED_TRACE(call.label);
        // SetValue takes any text as a value, so the text "zero" is not an error there. The other
        // entries need a number and must name VT_BSTR, the type behind the reference, not VT_BYREF
        // | VT_VARIANT.
        if (call.iid == __uuidof(CaoVariable)) continue;
        const Outcome outcome = call.call(reference.get());
        EXPECT_EQ(outcome.status, DISP_E_TYPEMISMATCH);
        EXPECT_THAT(outcome.description,
                    HasSubstr(L"a value of type 8 (VT_BSTR) \"zero\" cannot be read as one"));
    }

    // The variable is removed before its controller, and both by a reference to a VT_I4. Success
    // means the number behind the reference was used, since these members are found by no other.
    hold(Scalar(VT_I4, [&](VARIANT* v) { V_I4(v) = IndexOf(variable.Get()); }));
    EXPECT_EQ(Remove(variables.Get(), reference.get()).status, S_OK);
    hold(Scalar(VT_I4, [&](VARIANT* v) { V_I4(v) = IndexOf(controller.Get()); }));
    EXPECT_EQ(Remove(controllers.Get(), reference.get()).status, S_OK);
}

// ---------------------------------------------------------------------------
// The objects as COM objects.

// Each object of the server with its interface id, its reserved entries,
// and one call of its own with a null result pointer.
struct ObjectSet {
    // One counted reference to each kind of object the server has. The rows made by Objects hold
    // plain pointers, so the set has to live as long as they are used, and must be emptied before
    // the DLL is unloaded.
    ComPtr<CaoRoot> root;
    ComPtr<CaoContextList> contexts;
    ComPtr<CaoContext> context;
    ComPtr<CaoControllerList> controllers;
    ComPtr<CaoController> controller;
    ComPtr<CaoVariableList> variables;
    ComPtr<CaoVariable> variable;
};

struct ObjectRow {
    const char* label;
    IUnknown* object;
    IID iid;
    // Wrapped as functions because the entries belong to seven different interfaces, while the
    // tests want to loop over them. The position in this vector is what a failure reports; it is
    // not the number in the method's name.
    std::vector<std::function<HRESULT()>> reserved;
    // Left empty for the two member lists, and the null-pointer test skips those rows. Calling an
    // empty std::function would throw.
    std::function<HRESULT()> null_result;
};

// The lambdas copy the plain pointers and not the ComPtrs, so a table that is still around does
// not keep an object alive.
std::vector<ObjectRow> Objects(const ObjectSet& s) {
    CaoRoot* r = s.root.Get();
    CaoContextList* cl = s.contexts.Get();
    CaoContext* c = s.context.Get();
    CaoControllerList* kl = s.controllers.Get();
    CaoController* k = s.controller.Get();
    CaoVariableList* vl = s.variables.Get();
    CaoVariable* v = s.variable.Get();
    return {
        {"CaoRoot", r, __uuidof(CaoRoot), {[=] { return r->Reserved7(); }},
         [=] { return r->GetContextList(nullptr); }},
        {"CaoContextList", cl, __uuidof(CaoContextList), {[=] { return cl->Reserved7(); }},
         [=] {
             // A valid index, so the null result pointer is the one thing wrong with this call.
             // With a bad index, the status could be about the index instead.
             VARIANT zero;
             V_VT(&zero) = VT_I2;
             V_I2(&zero) = 0;
             return cl->GetItem(zero, nullptr);
         }},
        {"CaoContext", c, __uuidof(CaoContext),
         {[=] { return c->Reserved7(); }, [=] { return c->Reserved9(); },
          [=] { return c->Reserved10(); }, [=] { return c->Reserved11(); }},
         [=] { return c->GetControllerList(nullptr); }},
        {"CaoControllerList", kl, __uuidof(CaoControllerList),
         {[=] { return kl->Reserved7(); }, [=] { return kl->Reserved8(); },
          [=] { return kl->Reserved9(); }, [=] { return kl->Reserved10(); }},
         nullptr},
        {"CaoController", k, __uuidof(CaoController),
         {[=] { return k->Reserved7(); },  [=] { return k->Reserved8(); },
          [=] { return k->Reserved9(); },  [=] { return k->Reserved10(); },
          [=] { return k->Reserved11(); }, [=] { return k->Reserved12(); },
          [=] { return k->Reserved13(); }, [=] { return k->Reserved15(); },
          [=] { return k->Reserved16(); }, [=] { return k->Reserved17(); },
          [=] { return k->Reserved18(); }, [=] { return k->Reserved19(); },
          [=] { return k->Reserved20(); }, [=] { return k->Reserved21(); },
          [=] { return k->Reserved24(); }, [=] { return k->Reserved25(); },
          [=] { return k->Reserved26(); }, [=] { return k->Reserved27(); },
          [=] { return k->Reserved28(); }, [=] { return k->Reserved29(); },
          [=] { return k->Reserved30(); }, [=] { return k->Reserved31(); }},
         [=] { return k->GetIndex(nullptr); }},
        {"CaoVariableList", vl, __uuidof(CaoVariableList),
         {[=] { return vl->Reserved7(); }, [=] { return vl->Reserved8(); },
          [=] { return vl->Reserved9(); }, [=] { return vl->Reserved10(); }},
         nullptr},
        {"CaoVariable", v, __uuidof(CaoVariable),
         {[=] { return v->Reserved9(); }, [=] { return v->Reserved10(); },
          [=] { return v->Reserved11(); }, [=] { return v->Reserved12(); }},
         [=] { return v->GetValue(nullptr); }},
    };
}

// Opens one controller and one variable in addition to the base fixture's objects, so that the
// tests can ask the same questions of every kind of object. The set holds second references to the
// base fixture's four pointers, which is why both have to be released.
class CaoServerObjects : public CaoServer {
protected:
    void SetUp() override {
        CaoServer::SetUp();
        if (HasFatalFailure()) return;
        set.root = root;
        set.contexts = contexts;
        set.context = context;
        set.controllers = controllers;
        set.controller = OpenController();
        ASSERT_EQ(set.controller->GetVariableList(set.variables.GetAddressOf()), S_OK);
        set.variable = OpenVariable(set.controller.Get(), L"InputArea", L"");
    }
    void TearDown() override {
        // Assigning an empty set releases all seven references at once, before the base class lets
        // go of its own and unloads the DLL.
        set = ObjectSet{};
        CaoServer::TearDown();
    }
    ObjectSet set;
};

TEST_F(CaoServerObjects, ReservedEntriesAnswerNotImplemented) {
    for (const ObjectRow& row : Objects(set)) {
        SCOPED_TRACE(row.label);
        for (std::size_t i = 0; i < row.reserved.size(); ++i) {
            // Cleared for each entry, so that the description read afterwards comes from this call
            // and not from the entry before it.
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(row.reserved[i](), E_NOTIMPL) << "reserved entry " << i;
            EXPECT_FALSE(TakeErrorInfo().description.empty());
        }
    }
}

TEST_F(CaoServerObjects, NullResultPointersAreRefusedWithADescription) {
    for (const ObjectRow& row : Objects(set)) {
        if (!row.null_result) continue;
        SCOPED_TRACE(row.label);
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(row.null_result(), E_POINTER);
        EXPECT_FALSE(TakeErrorInfo().description.empty());
    }
}

// Checks the identity rules of COM on each object: whichever interface is asked, going back to
// IUnknown gives the same pointer. It also checks that an object does not claim an interface, or
// error information, that belongs to one of the other kinds.
TEST_F(CaoServerObjects, EachObjectAnswersForItsInterfacesOnly) {
    const std::vector<ObjectRow> rows = Objects(set);
    for (const ObjectRow& row : rows) {
        SCOPED_TRACE(row.label);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(row.object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.GetAddressOf())), S_OK);
        for (const IID& iid : {IID_IDispatch, row.iid, IID_ISupportErrorInfo}) {
            ComPtr<IUnknown> asked;
            ASSERT_EQ(row.object->QueryInterface(iid, reinterpret_cast<void**>(asked.GetAddressOf())), S_OK);
            ComPtr<IUnknown> same;
            ASSERT_EQ(asked.As(&same), S_OK);
            EXPECT_EQ(same.Get(), identity.Get()) << "COM identity broken";
        }
        ComPtr<ISupportErrorInfo> support;
        ASSERT_EQ(row.object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(support.GetAddressOf())), S_OK);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(row.iid), S_OK);
        for (const ObjectRow& other : rows) {
            if (IsEqualGUID(other.iid, row.iid)) continue;
            // Starts from a non-null value because QueryInterface must set the result to null when
            // it refuses, so that a caller who skips the status does not use an old pointer.
            void* asked = Junk<void>();
            EXPECT_EQ(row.object->QueryInterface(other.iid, &asked), E_NOINTERFACE) << other.label;
            EXPECT_EQ(asked, nullptr);
            EXPECT_EQ(support->InterfaceSupportsErrorInfo(other.iid), S_FALSE) << other.label;
        }
        // The interface asked for is one these objects do not have, and still the answer is
        // E_POINTER and not E_NOINTERFACE. So the pointer has to be checked before the interface
        // id.
        EXPECT_EQ(row.object->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    }
}

TEST_F(CaoServerObjects, DispatchGoesThroughTheTypeLibrary) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(set.controller.As(&dispatch), S_OK);
    UINT count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, type.GetAddressOf()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(type->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, __uuidof(CaoController)));
    // The attributes belong to the type information and must be handed back to it before the
    // pointer is released.
    type->ReleaseTypeAttr(attributes);

    // GetVariableNames(0) by name.
    wchar_t name[] = L"GetVariableNames";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // The id comes from the type library, and scripts may have it stored, so changing it would
    // break callers that bound to the number.
    EXPECT_EQ(id, 16);
    VARIANT argument;
    V_VT(&argument) = VT_I4;
    V_I4(&argument) = 0;
    // The structure holds a pointer to the argument, not a copy. The second call below therefore
    // only changes the argument and passes the same structure again.
    DISPPARAMS parameters{&argument, nullptr, 1, 0};
    unique_variant result;
    EXCEPINFO exception{};
    UINT bad = 0;
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, result.put(),
                               &exception, &bad),
              S_OK);
    EXPECT_EQ(TextsOf(result.get()).size(), 5u);

    // A failing call through Invoke hands its description over in EXCEPINFO.
    V_I4(&argument) = 7;
    // Through Invoke the method's own status does not arrive as the return value. The caller gets
    // DISP_E_EXCEPTION and finds E_INVALIDARG in scode, with the text next to it.
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, result.put(),
                               &exception, &bad),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_INVALIDARG);
    // The strings in an EXCEPINFO belong to the caller, so all three are taken over here, although
    // just one of them is looked at.
    const unique_bstr description(exception.bstrDescription), source(exception.bstrSource),
        help_file(exception.bstrHelpFile);
    EXPECT_THAT(to_wstring(description.get()), HasSubstr(L"7"));
}

// Releases everything but one variable, which has already left its list and whose controller is
// gone. That one object must keep the DLL loaded, since its code and the board's memory are still
// in use through it. The counts of 0 show that nothing else is left holding the root or the
// controller.
TEST_F(CaoServer, TheModuleStaysWhileAnyObjectLives) {
    ComPtr<CaoController> controller = OpenController();
    ComPtr<CaoVariable> variable = OpenVariable(controller.Get(), L"InputArea", L"");
    ComPtr<CaoVariableList> variables;
    ASSERT_EQ(controller->GetVariableList(variables.GetAddressOf()), S_OK);
    ASSERT_EQ(Remove(variables.Get(), Index(VT_I4, IndexOf(variable.Get())).get()).status, S_OK);
    variables.Reset();
    RemoveController(controller.Get());
    EXPECT_EQ(controller.Reset(), 0u);
    controllers.Reset();
    context.Reset();
    contexts.Reset();
    EXPECT_EQ(root.Reset(), 0u);
    // The class factory was registered by the test and is an object of the DLL too. It has to be
    // withdrawn first, or it could be the reason for S_FALSE and the variable would prove nothing.
    dll.Revoke();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "a held variable must keep the module";
    EXPECT_EQ(variable.Reset(), 0u) << "the list removed it, so only this reference was left";
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

// ---------------------------------------------------------------------------
// The server kit's class factory, in both servers' DLLs: it serves only the
// server's own class, refuses aggregation, and keeps the module while a
// lock is held.

TEST(ServerKit, TheClassFactoryServesItsOwnClassUnaggregatedAndHonoursLocks) {
    // The same checks run on both DLLs. Each entry pairs a path with the class that this DLL
    // offers; further down, the class of the other entry is used as one that must be refused.
    const struct {
        const char* label;
        const wchar_t* path;
        CLSID clsid;
    } servers[] = {
        {"controller-access server", L"" QUENBROOK_CAO_DLL, CLSID_CaoRootClass},
        {"converter", L"" QUENBROOK_CONVERTER_DLL, CLSID_ValueTextConverterClass},
    };
    com_scope com;
    for (const auto& server : servers) {
        SCOPED_TRACE(server.label);
        ServerDll dll;
        dll.Load(server.path, server.clsid);
        if (HasFatalFailure()) return;
        // Load registers the factory in the process, which the direct calls below do not need.
        // Withdrawing it leaves the locks and the factories made here as what decides
        // CanUnloadNow.
        dll.Revoke();

        void* object = Junk<void>();
        EXPECT_EQ(dll.GetClassObject(CLSID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
        // Each server offers only its own class, not the other's.
        const CLSID& other = &server == &servers[0] ? servers[1].clsid : servers[0].clsid;
        object = Junk<void>();
        EXPECT_EQ(dll.GetClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);

        // A lambda that returns a value cannot use ASSERT, which needs a void function. It
        // therefore records the failure and returns an empty pointer, and the callers assert on
        // that.
        const auto factory_of = [&] {
            ComPtr<IClassFactory> factory;
            EXPECT_EQ(dll.GetClassObject(server.clsid, IID_IClassFactory,
                                         reinterpret_cast<void**>(factory.GetAddressOf())),
                      S_OK);
            return factory;
        };
        ComPtr<IClassFactory> factory = factory_of();
        ASSERT_TRUE(factory);
        // Some object has to play the outer one, and the factory itself will do, because the
        // request must be refused before it is used. IID_IUnknown is the one interface that may be
        // asked for in aggregation, so the refusal cannot be blamed on the interface.
        ComPtr<IUnknown> outer;
        ASSERT_EQ(factory.As(&outer), S_OK);
        object = Junk<void>();
        EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
        // This is a second reference to the factory. If it were kept, resetting factory below
        // would not end the object, and the unload checks would measure the factory instead of the
        // locks.
        outer.Reset();

        // Two locks keep the module after the factory is gone; it goes
        // only when both are given back, each through a factory of its own.
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        factory.Reset();
        EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "two locks held, no factory";
        const struct {
            const char* left;
            HRESULT can_unload;
        } unlocks[] = {{"one lock still held", S_FALSE}, {"no lock held", S_OK}};
        // Each round fetches a new factory, gives back one lock and drops the factory before
        // asking. The lock count must therefore belong to the module and not to one factory: after
        // the first round one of two locks is left and the answer is S_FALSE, after the second
        // none is left and it is S_OK.
        for (const auto& unlock : unlocks) {
            factory = factory_of();
            ASSERT_TRUE(factory);
            EXPECT_EQ(factory->LockServer(FALSE), S_OK);
            factory.Reset();
            EXPECT_EQ(dll.CanUnloadNow(), unlock.can_unload) << unlock.left;
        }
        dll.Unload();
    }
}

}  // namespace
}  // namespace quenbrook::testing
