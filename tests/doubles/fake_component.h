#pragma once
// In-process test doubles for both outside components, reached through the
// same creation path the tool uses (class objects registered with
// CoRegisterClassObject for the two class ids).
//
// Every call is logged with its arguments; any one call can be scripted to
// fail (with or without a description), to return no object, or to return
// an object that lacks the expected interface. Every object handed out
// counts its references and is kept until the world goes, so a leak and an
// over-release are both visible.

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cao.h"
#include "converter.h"
#include "core/tester_state.h"

namespace quenbrook::testing {

enum class Fault {
    Fail,                    // a negative status with the double's description
    FailWithoutDescription,  // a negative status and no error information
    FailDenyingErrorInfo,    // a negative status and a description, but the object says
                             // through ISupportErrorInfo that it gives none
    NoObject,                // success without an object
    WrongInterface,          // an object that offers IDispatch only
};

// The fault's name, for labelling a test case.
const char* FaultName(Fault fault) noexcept;

// The status every scripted failure returns (a creation's without a
// description returns REGDB_E_CLASSNOTREG), and its description's form.
constexpr HRESULT kFakeStatus = static_cast<HRESULT>(0x8004A0F1L);
std::wstring FakeDescription(const std::wstring& call);
// The description a successful call leaves behind when the world is set to.
std::wstring StaleDescription(const std::wstring& call);

class FakeObject;

class FakeWorld {
public:
    FakeWorld();
    ~FakeWorld();
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    // The next call of `method` (such as L"AddController", L"CreateRoot",
    // L"CreateConverter") does `fault` instead of its work.
    void Script(const std::wstring& method, Fault fault) { faults_[method] = fault; }
    // The call at position `index` of `calls` (counted from 0, creations
    // included) does `fault`.
    void ScriptCall(std::size_t index, Fault fault) {
        call_fault_index_ = index;
        call_fault_ = fault;
    }

    // The calls made, in order, such as L"Controller1.GetIndex()".
    std::vector<std::wstring> calls;
    // The names value that GetVariableNames hands out (a copy each time).
    VARIANT names;
    // The value that GetValue hands out (a copy each time).
    VARIANT value;
    // TextToValue gives an object instead of a text, so that the clearing
    // of that VARIANT shows in the reference counts.
    bool converter_gives_objects = false;
    // The text that ValueToText gives.
    std::wstring value_text = L"8,abc";
    // The index GetIndex reports is the object's number unless set here.
    std::map<std::wstring, long> index_override;
    // Every call that succeeds leaves error information behind, as a
    // careless component may: StaleDescription of the call.
    bool leaves_error_info = false;
    // When set, GetVariableNames, GetValue and TextToValue take their status
    // and their result from here (given the method's name and the
    // out-parameter), instead of `names`, `value` and the text, and GetIndex
    // from `index_source`: results of any shape, for the boundary fuzzer.
    std::function<HRESULT(const std::wstring& method, VARIANT* result)> value_source;
    std::function<HRESULT(long* index)> index_source;

    // Mismatches between each object's references and what `state` holds
    // (one per field that holds it); empty when every count is right.
    std::vector<std::wstring> ReferenceProblems(const TesterState& state) const;

    // --- used by the doubles ---
    // Registers an object handed out; the world keeps it alive.
    void Track(FakeObject* object);
    // The fault scripted for `method`, taken off the script, or none.
    bool TakeFault(const std::wstring& method, Fault& fault);
    // Carries out a scripted fault of a call with an object result.
    HRESULT FaultObject(Fault fault, const std::wstring& call, REFIID iid, IDispatch** out);
    HRESULT FaultStatus(Fault fault, const std::wstring& call, REFIID iid);
    // What a call that was not faulted leaves behind.
    void Succeeded(const std::wstring& call, REFIID iid);
    // Whether the last call's object denies giving error information.
    bool denies_error_info() const noexcept { return denies_error_info_; }
    int Next(const std::wstring& kind) { return ++numbers_[kind]; }
    void Log(std::wstring call) {
        denies_error_info_ = false;
        calls.push_back(std::move(call));
    }

    // What an enumerator does once it has handed out its items.
    enum class Enumeration {
        Ends,                   // S_FALSE, as it should
        ClaimsMore,             // reports more fetched than it was asked for
        NeverEnds,              // fills every slot, S_OK, forever
        FillsNothing,           // reports every slot fetched, writes none, S_OK, forever
        OddStatus,              // answers 2, a success that is neither S_OK nor S_FALSE
        FailsWithoutErrorInfo,  // kFakeStatus, no error information
    };
    // A VARIANT holding an enumerable object whose enumerator hands out `items`.
    VARIANT MakeEnumerable(const std::vector<std::wstring>& items, Enumeration after = Enumeration::Ends);
    // A VARIANT holding a tracked object (for values that are objects).
    VARIANT MakeObjectValue();

private:
    std::vector<std::unique_ptr<FakeObject>> objects_;
    std::map<std::wstring, Fault> faults_;
    std::map<std::wstring, int> numbers_;
    std::size_t call_fault_index_ = static_cast<std::size_t>(-1);
    Fault call_fault_ = Fault::Fail;
    bool denies_error_info_ = false;
    DWORD root_cookie_ = 0;
    DWORD converter_cookie_ = 0;
    IClassFactory* root_factory_ = nullptr;
    IClassFactory* converter_factory_ = nullptr;
};

// Describes a VARIANT for the call log: L"VT_I4 3", L"VT_BSTR \"x\"".
std::wstring Describe(const VARIANT& value);

// A SAFEARRAY of texts in a VARIANT.
VARIANT TextArray(const std::vector<std::wstring>& items);

// The common base of every double: a name, its number among the doubles
// of its kind (L"Controller2" is number 2; 0 for one of a kind), and a
// reference count that is allowed to reach zero (the world deletes), and
// flags going below it.
class FakeObject {
public:
    explicit FakeObject(std::wstring name, int number = 0) : name_(std::move(name)), number_(number) {}
    virtual ~FakeObject() = default;
    const std::wstring& name() const noexcept { return name_; }
    int number() const noexcept { return number_; }
    long references() const noexcept { return references_; }
    bool over_released() const noexcept { return over_released_; }
    // The pointer the tool holds when it stores this object.
    virtual IUnknown* identity() noexcept = 0;

protected:
    ULONG AddRefImpl() noexcept { return static_cast<ULONG>(++references_); }
    ULONG ReleaseImpl() noexcept {
        if (references_ == 0) {
            over_released_ = true;
            return 0;
        }
        return static_cast<ULONG>(--references_);
    }

private:
    std::wstring name_;
    int number_;
    long references_ = 0;
    bool over_released_ = false;
};

}  // namespace quenbrook::testing
