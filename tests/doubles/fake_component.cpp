/*
 * Provides in-process COM doubles that log the calls made on them and answer as the test scripted.
 * FakeWorld registers two class factories; from the root a caller walks through context list,
 * context and controller to a variable, and each step makes a new double, tracks it in the world
 * and hands out one reference. A scripted method logs itself first, then takes a pending fault,
 * and only then gives its normal result. Tracked doubles are still read when nobody holds them, so
 * ReferenceProblems can compare their counts with the tester's fields. COM must be initialised on
 * the thread before a FakeWorld is built.
 */
#include "tests/doubles/fake_component.h"

#include <cwchar>

namespace quenbrook::testing {
namespace {

// Takes the length from the BSTR, so embedded zero characters stay in the log. A null BSTR and an
// empty one both show as a pair of quotes.
std::wstring Quoted(BSTR text) {
    return L"\"" + (text ? std::wstring(text, SysStringLen(text)) : std::wstring()) + L"\"";
}

// Leaves a description in the thread's COM error object, where a caller looks after a failed call.
// If the error object cannot be made, nothing is set and the failing call still returns its
// status.
void SetDescription(const std::wstring& text, REFIID iid) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    // Names the interface that raised the error, so a reader can match it with the one it called.
    create->SetGUID(iid);
    create->SetDescription(const_cast<wchar_t*>(text.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // SetErrorInfo takes its own reference, so both local ones are released here.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

// IUnknown, IDispatch (not served) and ISupportErrorInfo of a double with
// one interface.
template <typename Interface>
class FakeDual : public FakeObject, public Interface, public ISupportErrorInfo {
public:
    FakeDual(FakeWorld& world, std::wstring name, int number = 0)
        : FakeObject(std::move(name), number), world_(world) {}

    // Interface and ISupportErrorInfo both derive from IUnknown, so the cast has to name one path.
    // It is the pointer QueryInterface gives for IID_IUnknown, and ReferenceProblems compares held
    // pointers with it.
    IUnknown* identity() noexcept override { return static_cast<Interface*>(this); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            *out = static_cast<ISupportErrorInfo*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Counted only on success; an unknown interface leaves the count alone and the result
        // null.
        AddRefImpl();
        return S_OK;
    }
    // Both interface bases share this one count, whichever pointer the caller uses.
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        // S_FALSE tells the caller to ignore the error object even if it holds a description.
        // FailDenyingErrorInfo uses this, and the next failure that goes through FaultStatus sets
        // the flag anew.
        return iid == __uuidof(Interface) && !world_.denies_error_info() ? S_OK : S_FALSE;
    }

protected:
    // Logs the call; returns true when a fault was scripted for it, with
    // `fault` set to what the call does then.
    bool Begin(const std::wstring& method, const std::wstring& arguments, Fault& fault) {
        // Logging must come first: TakeFault compares the position of the newest log entry with
        // the call chosen to fail.
        world_.Log(name() + L"." + method + L"(" + arguments + L")");
        if (world_.TakeFault(method, fault)) return true;
        world_.Succeeded(method, __uuidof(Interface));
        return false;
    }
    // For methods that return no object. NoObject and WrongInterface have no special meaning here
    // and give the plain failure status without a description.
    HRESULT Faulted(Fault fault, const std::wstring& method) {
        return world_.FaultStatus(fault, method, __uuidof(Interface));
    }
    // For methods that return an object, where a fault may also be a success with a null or
    // unsuitable object.
    HRESULT FaultedObject(Fault fault, const std::wstring& method, IDispatch** out) {
        return world_.FaultObject(fault, method, __uuidof(Interface), out);
    }
    template <typename Double>
    Double* Make(std::wstring kind) {
        // The number becomes part of the name and the default index: the second controller is
        // Controller2 with index 2.
        const int number = world_.Next(kind);
        auto* object = new Double(world_, kind + std::to_wstring(number), number);
        // Tracking adds no reference. The new double counts 0 until HandOut adds the one that
        // belongs to the caller.
        world_.Track(object);
        return object;
    }
    template <typename Double, typename Out>
    HRESULT HandOut(Double* object, Out** out) {
        object->AddRef();
        *out = object;
        return S_OK;
    }

    FakeWorld& world_;
};

// Fills a method table slot the tests do not use: FAKE_RESERVED(7) defines Reserved7, which
// returns E_NOTIMPL. Because of override, a slot the interface does not declare fails to compile.
#define FAKE_RESERVED(n) \
    STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }

// The controller list and the variable list share one method table shape.
template <typename List>
class FakeList final : public FakeDual<List> {
public:
    using FakeDual<List>::FakeDual;
    FAKE_RESERVED(7) FAKE_RESERVED(8) FAKE_RESERVED(9) FAKE_RESERVED(10)
    STDMETHODIMP RemoveItem(VARIANT index) override {
        Fault fault;
        // The this-> is needed because the base class depends on the template parameter, so plain
        // names are not looked up in it.
        if (this->Begin(L"RemoveItem", Describe(index), fault))
            return this->Faulted(fault, L"RemoveItem");
        // The list holds no items. Success is visible only in the log, and an index that matches
        // nothing is accepted too.
        return S_OK;
    }
};
using FakeVariableList = FakeList<CaoVariableList>;
using FakeControllerList = FakeList<CaoControllerList>;

// Answers come in a fixed order: a scripted fault wins, then a source function set by the test,
// then the world's stored value or index.
class FakeVariable final : public FakeDual<CaoVariable> {
public:
    using FakeDual::FakeDual;
    FAKE_RESERVED(9) FAKE_RESERVED(10) FAKE_RESERVED(11) FAKE_RESERVED(12)
    STDMETHODIMP GetValue(VARIANT* value) override {
        Fault fault;
        if (Begin(L"GetValue", L"", fault)) return Faulted(fault, L"GetValue");
        if (world_.value_source) return world_.value_source(L"GetValue", value);
        // VariantCopy clears its target first, so the caller's possibly uninitialised VARIANT must
        // be made empty before it.
        VariantInit(value);
        return VariantCopy(value, &world_.value);
    }
    STDMETHODIMP SetValue(VARIANT value) override {
        Fault fault;
        if (Begin(L"SetValue", Describe(value), fault)) return Faulted(fault, L"SetValue");
        // The written value is only logged. A later GetValue still gives the world's value, which
        // starts as VT_I4 5.
        return S_OK;
    }
    STDMETHODIMP GetIndex(long* index) override {
        Fault fault;
        if (Begin(L"GetIndex", L"", fault)) return Faulted(fault, L"GetIndex");
        if (world_.index_source) return world_.index_source(index);
        // Overrides are looked up by the double's name. Without one, Variable1 gives 1; with
        // index_override[L"Variable1"] set to 7 it gives 7.
        const auto it = world_.index_override.find(name());
        *index = it != world_.index_override.end() ? it->second : number();
        return S_OK;
    }
};

class FakeController final : public FakeDual<CaoController> {
public:
    using FakeDual::FakeDual;
    FAKE_RESERVED(7) FAKE_RESERVED(8) FAKE_RESERVED(9) FAKE_RESERVED(10) FAKE_RESERVED(11)
    FAKE_RESERVED(12) FAKE_RESERVED(13) FAKE_RESERVED(15) FAKE_RESERVED(16) FAKE_RESERVED(17)
    FAKE_RESERVED(18) FAKE_RESERVED(19) FAKE_RESERVED(20) FAKE_RESERVED(21) FAKE_RESERVED(24)
    FAKE_RESERVED(25) FAKE_RESERVED(26) FAKE_RESERVED(27) FAKE_RESERVED(28) FAKE_RESERVED(29)
    FAKE_RESERVED(30) FAKE_RESERVED(31)
    STDMETHODIMP GetIndex(long* index) override {
        Fault fault;
        if (Begin(L"GetIndex", L"", fault)) return Faulted(fault, L"GetIndex");
        if (world_.index_source) return world_.index_source(index);
        const auto it = world_.index_override.find(name());
        *index = it != world_.index_override.end() ? it->second : number();
        return S_OK;
    }
    STDMETHODIMP GetVariableNames(long option, VARIANT* names) override {
        Fault fault;
        if (Begin(L"GetVariableNames", std::to_wstring(option), fault))
            return Faulted(fault, L"GetVariableNames");
        // The same source function serves several methods, so it is told which one is asking.
        if (world_.value_source) return world_.value_source(L"GetVariableNames", names);
        VariantInit(names);
        return VariantCopy(names, &world_.names);
    }
    STDMETHODIMP GetVariableList(CaoVariableList** list) override {
        Fault fault;
        if (Begin(L"GetVariableList", L"", fault)) {
            // FaultObject works with IDispatch, so the pointer is converted to the list type
            // afterwards. With WrongInterface the object behind it is no list: QueryInterface for
            // the list interface gives E_NOINTERFACE, and only its IDispatch methods may be
            // called.
            IDispatch* object = nullptr;
            const HRESULT status = FaultedObject(fault, L"GetVariableList", &object);
            *list = reinterpret_cast<CaoVariableList*>(object);
            return status;
        }
        // Each successful call makes a new list, so a second call in the same world gives
        // VariableList2 and not the first list again.
        return HandOut(Make<FakeVariableList>(L"VariableList"), list);
    }
    STDMETHODIMP AddVariable(BSTR variable, BSTR option, IDispatch** result) override {
        Fault fault;
        // Both texts are quoted in the log, which makes spaces and empty strings visible.
        if (Begin(L"AddVariable", Quoted(variable) + L"," + Quoted(option), fault))
            return FaultedObject(fault, L"AddVariable", result);
        return HandOut(Make<FakeVariable>(L"Variable"), result);
    }
};

class FakeContext final : public FakeDual<CaoContext> {
public:
    using FakeDual::FakeDual;
    FAKE_RESERVED(7) FAKE_RESERVED(9) FAKE_RESERVED(10) FAKE_RESERVED(11)
    STDMETHODIMP GetControllerList(CaoControllerList** list) override {
        Fault fault;
        if (Begin(L"GetControllerList", L"", fault)) {
            IDispatch* object = nullptr;
            const HRESULT status = FaultedObject(fault, L"GetControllerList", &object);
            *list = reinterpret_cast<CaoControllerList*>(object);
            return status;
        }
        return HandOut(Make<FakeControllerList>(L"ControllerList"), list);
    }
    STDMETHODIMP AddController(BSTR controller, BSTR provider, BSTR machine, BSTR option,
                               IDispatch** result) override {
        Fault fault;
        // The log shows the four texts in parameter order, separated by commas without spaces.
        if (Begin(L"AddController",
                  Quoted(controller) + L"," + Quoted(provider) + L"," + Quoted(machine) + L"," +
                      Quoted(option),
                  fault))
            return FaultedObject(fault, L"AddController", result);
        return HandOut(Make<FakeController>(L"Controller"), result);
    }
};

class FakeContextList final : public FakeDual<CaoContextList> {
public:
    using FakeDual::FakeDual;
    FAKE_RESERVED(7)
    STDMETHODIMP GetItem(VARIANT index, IDispatch** item) override {
        Fault fault;
        if (Begin(L"GetItem", Describe(index), fault)) return FaultedObject(fault, L"GetItem", item);
        // The index is logged but does not select anything; each successful call gives a new
        // context.
        return HandOut(Make<FakeContext>(L"Context"), item);
    }
};

class FakeRoot final : public FakeDual<CaoRoot> {
public:
    using FakeDual::FakeDual;
    FAKE_RESERVED(7)
    STDMETHODIMP GetContextList(CaoContextList** list) override {
        Fault fault;
        if (Begin(L"GetContextList", L"", fault)) {
            IDispatch* object = nullptr;
            const HRESULT status = FaultedObject(fault, L"GetContextList", &object);
            *list = reinterpret_cast<CaoContextList*>(object);
            return status;
        }
        return HandOut(Make<FakeContextList>(L"ContextList"), list);
    }
};

// Converts without parsing. Both directions are driven by what the test stored in the world, and
// the log shows what was passed in.
class FakeConverter final : public FakeDual<ValueTextConverter> {
public:
    using FakeDual::FakeDual;
    STDMETHODIMP TextToValue(BSTR text, VARIANT* value) override {
        Fault fault;
        if (Begin(L"TextToValue", Quoted(text), fault)) return Faulted(fault, L"TextToValue");
        if (world_.value_source) return world_.value_source(L"TextToValue", value);
        // Checked after the fault and the source function, so either of those overrides it.
        if (world_.converter_gives_objects) {
            *value = world_.MakeObjectValue();
            return S_OK;
        }
        // The value carries the text it came from, so SetValue shows it.
        VariantInit(value);
        V_VT(value) = VT_BSTR;
        // Copies by length, so embedded zero characters survive. The caller owns the new string.
        V_BSTR(value) = SysAllocStringLen(text, SysStringLen(text));
        return S_OK;
    }
    // The result is the world's value_text whatever value comes in; value and option appear only
    // in the log.
    STDMETHODIMP ValueToText(VARIANT value, long option, BSTR* text) override {
        Fault fault;
        if (Begin(L"ValueToText", Describe(value) + L"," + std::to_wstring(option), fault))
            return Faulted(fault, L"ValueToText");
        *text = SysAllocStringLen(world_.value_text.data(),
                                  static_cast<UINT>(world_.value_text.size()));
        return S_OK;
    }
};

// An object that offers IDispatch and nothing else.
class FakeStranger final : public FakeDual<IDispatch> {
public:
    using FakeDual::FakeDual;
};

// Hands out its texts in order and then behaves as after_ says, so a caller's loop can be tried
// against enumerators that break the rules. Its calls are not logged.
class FakeEnumerator final : public FakeObject, public IEnumVARIANT {
public:
    FakeEnumerator(std::wstring name, std::vector<std::wstring> items, FakeWorld::Enumeration after)
        : FakeObject(std::move(name)), items_(std::move(items)), after_(after) {}
    IUnknown* identity() noexcept override { return this; }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
            *out = static_cast<IEnumVARIANT*>(this);
            AddRefImpl();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP Next(ULONG count, VARIANT* items, ULONG* fetched) override {
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            VariantInit(&items[n]);
            V_VT(&items[n]) = VT_BSTR;
            V_BSTR(&items[n]) = SysAllocString(items_[next_].c_str());
        }
        // The regular contract: with three items and requests for two, the first call gives 2 and
        // S_OK, the second 1 and S_FALSE. A request that can be filled completely ends here for
        // the other behaviours as well.
        if (n == count || after_ == FakeWorld::Enumeration::Ends) {
            if (fetched) *fetched = n;
            return n == count ? S_OK : S_FALSE;
        }
        // Reached only when the items ran out before the request was filled, so n is less than
        // count.
        switch (after_) {
            case FakeWorld::Enumeration::ClaimsMore:
                // Reports more than the caller has room for: a request for 1 claims 6.
                if (fetched) *fetched = count + 5;
                return S_OK;
            case FakeWorld::Enumeration::FillsNothing:
                // Claims a full result, although the slots from n on were not written.
                if (fetched) *fetched = count;
                return S_OK;
            case FakeWorld::Enumeration::NeverEnds:
                // Continues after the real items already filled in, so the caller gets full
                // batches without end.
                for (; n < count; ++n) {
                    VariantInit(&items[n]);
                    V_VT(&items[n]) = VT_BSTR;
                    V_BSTR(&items[n]) = SysAllocString(L"again");
                }
                if (fetched) *fetched = count;
                return S_OK;
            case FakeWorld::Enumeration::OddStatus:
                if (fetched) *fetched = n;
                // Status 2 counts as success for SUCCEEDED but is neither S_OK nor S_FALSE.
                return static_cast<HRESULT>(2);
            default:
                // Fails after reporting the n items already written, which the caller still has to
                // clear.
                if (fetched) *fetched = n;
                return kFakeStatus;
        }
    }
    STDMETHODIMP Skip(ULONG count) override {
        next_ += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        next_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
    std::vector<std::wstring> items_;
    FakeWorld::Enumeration after_;
    std::size_t next_ = 0;
};

// An object whose IDispatch answers DISPID_NEWENUM with an enumerator.
class FakeEnumerable final : public FakeDual<IDispatch> {
public:
    FakeEnumerable(FakeWorld& world, std::wstring name, FakeEnumerator* enumerator)
        : FakeDual(world, std::move(name)), enumerator_(enumerator) {}
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        // Other members are reported as not found, as is a call that gives no place for the
        // result.
        if (id != DISPID_NEWENUM || !result) return DISP_E_MEMBERNOTFOUND;
        // The same enumerator is handed out each time, so it is rewound first. Two loops running
        // at once would share its position.
        enumerator_->Reset();
        V_VT(result) = VT_UNKNOWN;
        V_UNKNOWN(result) = enumerator_;
        // This reference belongs to the caller's VARIANT and goes when that is cleared.
        enumerator_->AddRef();
        return S_OK;
    }

private:
    // Held without a reference: the world tracks the enumerator, and ReferenceProblems expects 0
    // references once no caller has it.
    FakeEnumerator* enumerator_;
};

// Creates the world's root or converter object, or fails as scripted.
class FakeFactory final : public IClassFactory {
public:
    FakeFactory(FakeWorld& world, bool root) : world_(world), root_(root) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const long left = --references_;
        // Unlike the tracked doubles, a factory deletes itself at 0. The count is copied to left
        // first because no member may be touched after the delete.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** out) override {
        *out = nullptr;
        // This name is also the key under which a test scripts a failure to create the object.
        const std::wstring method = root_ ? L"CreateRoot" : L"CreateConverter";
        world_.Log(method + L"()");
        // A factory that refuses gives its own description; one without
        // a description fails as a class that is not registered.
        Fault fault;
        if (world_.TakeFault(method, fault)) {
            if (fault == Fault::FailWithoutDescription) return REGDB_E_CLASSNOTREG;
            return world_.FaultStatus(fault, method, IID_IClassFactory);
        }
        world_.Succeeded(method, IID_IClassFactory);
        // The casts give both branches one common type, which the conditional operator needs.
        FakeObject* object = root_ ? static_cast<FakeObject*>(new FakeRoot(world_, L"Root"))
                                   : static_cast<FakeObject*>(new FakeConverter(world_, L"Converter"));
        // Tracked before the query, so the world knows the object even if the requested interface
        // is refused. A successful QueryInterface adds the caller's one reference.
        world_.Track(object);
        return object->identity()->QueryInterface(iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    FakeWorld& world_;
    bool root_;
    // Starts at 1 for the world, which gives that reference back in its destructor.
    long references_ = 1;
};

}  // namespace

const char* FaultName(Fault fault) noexcept {
    switch (fault) {
        case Fault::Fail: return "Fail";
        case Fault::FailWithoutDescription: return "FailWithoutDescription";
        case Fault::FailDenyingErrorInfo: return "FailDenyingErrorInfo";
        case Fault::NoObject: return "NoObject";
        case Fault::WrongInterface: return "WrongInterface";
    }
    // Reached for a value without a case above. The switch has no default, so compilers can warn
    // when a new fault is missing.
    return "?";
}

// Tests compare the whole text, so a report must carry it unchanged. For RemoveItem it is "fake
// component: RemoveItem refused (sentinel)".
std::wstring FakeDescription(const std::wstring& call) {
    return L"fake component: " + call + L" refused (sentinel)";
}

// Worded differently from FakeDescription, so a report that shows a leftover description can be
// told apart from a real failure.
std::wstring StaleDescription(const std::wstring& call) {
    return L"fake component: " + call + L" succeeded and left this behind";
}

// Gives the form used in the call log: index 1 shows as "VT_I4 1". Types without a case show only
// their number, so a string array is "VT 8200".
std::wstring Describe(const VARIANT& value) {
    switch (V_VT(&value)) {
        case VT_EMPTY: return L"VT_EMPTY";
        case VT_I2: return L"VT_I2 " + std::to_wstring(V_I2(&value));
        case VT_I4: return L"VT_I4 " + std::to_wstring(V_I4(&value));
        case VT_BSTR: return L"VT_BSTR " + Quoted(V_BSTR(&value));
        default: return L"VT " + std::to_wstring(V_VT(&value));
    }
}

// Builds a one-dimensional array with lower bound 0; no items give an array of length 0. The
// caller owns the result and frees it with VariantClear.
VARIANT TextArray(const std::vector<std::wstring>& items) {
    VARIANT result;
    VariantInit(&result);
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        BSTR text = SysAllocStringLen(items[static_cast<std::size_t>(i)].data(),
                                      static_cast<UINT>(items[static_cast<std::size_t>(i)].size()));
        SafeArrayPutElement(array, &i, text);
        // SafeArrayPutElement stores its own copy of the string, so this one must be freed.
        SysFreeString(text);
    }
    V_VT(&result) = VT_ARRAY | VT_BSTR;
    V_ARRAY(&result) = array;
    return result;
}

FakeWorld::FakeWorld() {
    VariantInit(&names);
    VariantInit(&value);
    names = TextArray({L"Alpha", L"Beta", L"Gamma"});
    V_VT(&value) = VT_I4;
    V_I4(&value) = 5;
    root_factory_ = new FakeFactory(*this, true);
    converter_factory_ = new FakeFactory(*this, false);
    // Registering for the in-process context makes COM use these factories when the tester creates
    // the two classes on this thread's apartment. Multiple use lets one registration serve
    // repeated creation.
    CoRegisterClassObject(CLSID_CaoRootClass, root_factory_, CLSCTX_INPROC_SERVER,
                          REGCLS_MULTIPLEUSE, &root_cookie_);
    CoRegisterClassObject(CLSID_ValueTextConverterClass, converter_factory_,
                          CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &converter_cookie_);
}

FakeWorld::~FakeWorld() {
    // Revoking comes first, so COM drops its own references before the world gives up the ones it
    // started with.
    CoRevokeClassObject(root_cookie_);
    CoRevokeClassObject(converter_cookie_);
    root_factory_->Release();
    converter_factory_->Release();
    // These may hold a tracked object, and clearing them calls Release on it. The destructor body
    // runs before the members are destroyed, so objects_ still exists.
    VariantClear(&names);
    VariantClear(&value);
}

void FakeWorld::Track(FakeObject* object) { objects_.emplace_back(object); }

// A fault can be chosen by its place in the log or by method name, and each is used once. With
// call_fault_index_ at 2, the third logged call fails; clearing calls restarts that count. A fault
// by place leaves one scripted by name pending.
bool FakeWorld::TakeFault(const std::wstring& method, Fault& fault) {
    // The empty check matters: 0 - 1 wraps to the value that means no call is chosen, and the two
    // would match.
    if (!calls.empty() && calls.size() - 1 == call_fault_index_) {
        call_fault_index_ = static_cast<std::size_t>(-1);
        fault = call_fault_;
        return true;
    }
    const auto it = faults_.find(method);
    if (it == faults_.end()) return false;
    fault = it->second;
    faults_.erase(it);
    return true;
}

HRESULT FakeWorld::FaultStatus(Fault fault, const std::wstring& call, REFIID iid) {
    // The other faults set no description, so whatever the thread's error object already held
    // stays there.
    if (fault == Fault::Fail || fault == Fault::FailDenyingErrorInfo) SetDescription(FakeDescription(call), iid);
    denies_error_info_ = fault == Fault::FailDenyingErrorInfo;
    return kFakeStatus;
}

void FakeWorld::Succeeded(const std::wstring& call, REFIID iid) {
    // Lets a test check that a description left behind by a successful call is not shown for a
    // later failure.
    if (leaves_error_info) SetDescription(StaleDescription(call), iid);
}

HRESULT FakeWorld::FaultObject(Fault fault, const std::wstring& call, REFIID iid,
                               IDispatch** out) {
    *out = nullptr;
    switch (fault) {
        // Success without an object, which a caller can notice only by checking the pointer.
        case Fault::NoObject: return S_OK;
        case Fault::WrongInterface: {
            auto* stranger = new FakeStranger(*this, L"Stranger" + std::to_wstring(Next(L"Stranger")));
            Track(stranger);
            // The caller's reference, given just as for a regular result, so the caller must
            // release the object even though it lacks the wanted interface.
            stranger->AddRef();
            *out = stranger;
            return S_OK;
        }
        default: return FaultStatus(fault, call, iid);
    }
}

// The returned VARIANT owns one reference to the enumerable, while the enumerator gets its first
// when Invoke hands it out. If a test stores the result in names or value, ReferenceProblems
// counts it there.
VARIANT FakeWorld::MakeEnumerable(const std::vector<std::wstring>& items, Enumeration after) {
    auto* enumerator = new FakeEnumerator(L"Enumerator" + std::to_wstring(Next(L"Enumerator")), items, after);
    Track(enumerator);
    auto* enumerable = new FakeEnumerable(*this, L"Enumerable" + std::to_wstring(Next(L"Enumerable")),
                                          enumerator);
    Track(enumerable);
    VARIANT result;
    VariantInit(&result);
    V_VT(&result) = VT_DISPATCH;
    V_DISPATCH(&result) = enumerable;
    enumerable->AddRef();
    return result;
}

// Wraps an object without a value interface in a VARIANT that owns one reference; the receiver
// must clear it.
VARIANT FakeWorld::MakeObjectValue() {
    auto* object = new FakeStranger(*this, L"ValueObject" + std::to_wstring(Next(L"ValueObject")));
    Track(object);
    VARIANT result;
    VariantInit(&result);
    V_VT(&result) = VT_DISPATCH;
    V_DISPATCH(&result) = object;
    object->AddRef();
    return result;
}

// Gives one line for each tracked double whose count is off, such as "Variable1 has 2 references,
// expected 1", and an empty list when all match. Call it when no temporary pointer or VARIANT
// holds a double, since only the tester's fields and the world's own values are expected.
std::vector<std::wstring> FakeWorld::ReferenceProblems(const TesterState& state) const {
    const IUnknown* held[] = {state.objRoot.Get(), state.objContext.Get(),
                              state.objController.Get(), state.objVariable.Get(),
                              state.objConverter.Get()};
    // The world's own VARIANTs hold one reference to an object inside them.
    const IUnknown* kept[] = {
        (V_VT(&names) == VT_DISPATCH) ? V_DISPATCH(&names) : nullptr,
        (V_VT(&value) == VT_DISPATCH) ? V_DISPATCH(&value) : nullptr,
    };
    std::vector<std::wstring> problems;
    for (const auto& object : objects_) {
        long expected = 0;
        // Adds up the holders, so an object held by two fields is expected to have 2 references.
        // Empty fields are null and match no object.
        for (const IUnknown* field : held) expected += field == object->identity() ? 1 : 0;
        for (const IUnknown* own : kept) expected += own == object->identity() ? 1 : 0;
        // Tested before the count, because a double released too often could still end up with a
        // number that looks right.
        if (object->over_released()) problems.push_back(object->name() + L" over-released");
        else if (object->references() != expected)
            problems.push_back(object->name() + L" has " + std::to_wstring(object->references()) +
                               L" references, expected " + std::to_wstring(expected));
    }
    return problems;
}

}  // namespace quenbrook::testing
