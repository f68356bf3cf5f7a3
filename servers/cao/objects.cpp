// The object kinds of the controller-access component: the root, its one
// context (through the context list), the context's controller list, the
// controllers with their variable lists, and the variables.
//
// Ownership runs one way: root -> context list -> context -> controller
// list -> controllers -> variable list -> variables. A variable needs
// nothing above it: its value lives in the board's memory, so it keeps
// working after its controller was removed or released.

#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "base/com_owners.h"
#include "cao.h"
#include "servers/cao/board.h"
#include "servers/cao/options.h"
#include "servers/common/argument.h"
#include "servers/common/server_kit.h"

namespace quenbrook::cao {
namespace {

using Microsoft::WRL::ComPtr;
using server::DualObject;
using server::error;

// Every object's base: the dual object of the kit, and the answer of the
// entries that only hold a method-table position.
template <typename Interface>
class CaoObject : public DualObject<Interface> {
protected:
    static HRESULT Reserved() noexcept {
        return server::Fail(E_NOTIMPL,
                            L"This entry only holds its place in the method table; it does nothing.",
                            __uuidof(Interface));
    }
};

// A new object with a reference count of 1, held by the returned pointer.
template <typename Object, typename... Args>
ComPtr<Object> Make(Args&&... args) {
    Object* raw = new Object(std::forward<Args>(args)...);
    ComPtr<Object> object(raw);  // takes its own reference
    raw->Release();              // and gives back the one `new` made
    return object;
}

// An out parameter that must not be null; set to empty at once.
template <typename T>
T* Out(T* result) {
    if (!result) throw error(E_POINTER, L"The result argument is a null pointer.");
    *result = T{};
    return result;
}
VARIANT* Out(VARIANT* result) {
    if (!result) throw error(E_POINTER, L"The result argument is a null pointer.");
    VariantInit(result);
    return result;
}

// Hands out a reference to `object` through `result`.
template <typename Interface>
void HandOut(Interface** result, Interface* object) noexcept {
    object->AddRef();
    *result = object;
}

// Member indexes are ids: given once, when a member joins its list, from
// one counter for the whole process, never reused. A removed member keeps
// its id, which is then in no list.
long NextMemberIndex() noexcept {
    static std::atomic<long> next{1};
    return next++;
}

// A member index as a VARIANT: VT_I2, VT_I4, or anything the standard
// conversion turns into a 32-bit integer; references are read through.
long ReadIndex(const VARIANT& index) {
    unique_variant value;
    HRESULT status = VariantCopyInd(value.addressof(), const_cast<VARIANT*>(&index));  // source unchanged
    if (SUCCEEDED(status) && V_VT(&value.get()) == VT_EMPTY) {
        throw error(E_INVALIDARG, L"No index was given: the index is empty (VT_EMPTY).");
    }
    unique_variant number;
    if (SUCCEEDED(status)) status = VariantChangeType(number.addressof(), value.addressof(), 0, VT_I4);
    const std::wstring shown =
        V_VT(&value.get()) == VT_BSTR ? L" " + Quoted(bstr_view(V_BSTR(&value.get()))) : std::wstring();
    if (status == DISP_E_OVERFLOW) {
        throw error(DISP_E_OVERFLOW, L"The index of " + TypeText(V_VT(&index)) + shown +
                                         L" is out of the range of a 32-bit index.");
    }
    if (FAILED(status)) {
        throw error(DISP_E_TYPEMISMATCH,
                    L"The index must be a whole number (such as VT_I2 or VT_I4); a value of " +
                        TypeText(V_VT(&index)) + shown + L" cannot be read as one.");
    }
    return V_I4(&number.get());
}

class VariableObject final : public CaoObject<CaoVariable> {
public:
    VariableObject(VariablePlace place, long index) : place_(std::move(place)), index_(index) {}
    long Index() const noexcept { return index_; }

    STDMETHODIMP GetValue(VARIANT* value) override {
        return Guard([&] { CopyKeptValue(place_, Out(value)); });
    }
    STDMETHODIMP SetValue(VARIANT value) override {
        return Guard([&] { KeepValue(place_, server::Argument(value)); });
    }
    STDMETHODIMP Reserved9() override { return Reserved(); }
    STDMETHODIMP Reserved10() override { return Reserved(); }
    STDMETHODIMP Reserved11() override { return Reserved(); }
    STDMETHODIMP Reserved12() override { return Reserved(); }
    STDMETHODIMP GetIndex(long* index) override {
        return Guard([&] { *Out(index) = index_; });
    }

private:
    const VariablePlace place_;
    const long index_;
};

// The one lock of every member list. The objects are registered for the
// apartment model, but a client that calls one list from two threads of
// its process (no marshalling) must not corrupt it; the board's memory has
// its own lock.
std::mutex& MemberListLock() {
    static std::mutex lock;
    return lock;
}

// A controller list or a variable list: its members found by their index,
// so that removing one costs the same at any length of the list.
template <typename Interface, typename Member>
class MemberList final : public CaoObject<Interface> {
public:
    explicit MemberList(const wchar_t* what) : what_(what) {}

    void Add(ComPtr<Member> member) {
        const long index = member->Index();
        const std::lock_guard lock(MemberListLock());
        members_.emplace(index, std::move(member));
    }

    STDMETHODIMP Reserved7() override { return this->Reserved(); }
    STDMETHODIMP Reserved8() override { return this->Reserved(); }
    STDMETHODIMP Reserved9() override { return this->Reserved(); }
    STDMETHODIMP Reserved10() override { return this->Reserved(); }
    STDMETHODIMP RemoveItem(VARIANT index) override {
        return this->Guard([&] {
            const long wanted = ReadIndex(server::Argument(index));
            // The member is let go after the lock: a controller's last
            // release takes its variable list with it.
            typename Members::node_type removed;
            {
                const std::lock_guard lock(MemberListLock());
                removed = members_.extract(wanted);
            }
            if (removed) return;
            throw error(DISP_E_BADINDEX, std::wstring(L"The ") + what_ + L" has no member with index " +
                                             std::to_wstring(wanted) +
                                             L": that index is not in the list (it may have been "
                                             L"removed already).");
        });
    }

private:
    using Members = std::unordered_map<long, ComPtr<Member>>;
    const wchar_t* what_;
    Members members_;
};

using VariableListObject = MemberList<CaoVariableList, VariableObject>;

class ControllerObject final : public CaoObject<CaoController> {
public:
    ControllerObject(BoardSettings settings, long index)
        : settings_(settings), index_(index),
          variables_(Make<VariableListObject>(L"variable list")) {}
    long Index() const noexcept { return index_; }

    STDMETHODIMP Reserved7() override { return Reserved(); }
    STDMETHODIMP Reserved8() override { return Reserved(); }
    STDMETHODIMP Reserved9() override { return Reserved(); }
    STDMETHODIMP Reserved10() override { return Reserved(); }
    STDMETHODIMP Reserved11() override { return Reserved(); }
    STDMETHODIMP Reserved12() override { return Reserved(); }
    STDMETHODIMP Reserved13() override { return Reserved(); }
    STDMETHODIMP GetIndex(long* index) override {
        return Guard([&] { *Out(index) = index_; });
    }
    STDMETHODIMP Reserved15() override { return Reserved(); }
    STDMETHODIMP Reserved16() override { return Reserved(); }
    STDMETHODIMP Reserved17() override { return Reserved(); }
    STDMETHODIMP Reserved18() override { return Reserved(); }
    STDMETHODIMP Reserved19() override { return Reserved(); }
    STDMETHODIMP Reserved20() override { return Reserved(); }
    STDMETHODIMP Reserved21() override { return Reserved(); }
    STDMETHODIMP GetVariableNames(long option, VARIANT* names) override {
        return Guard([&] {
            Out(names);
            if (option != 0) {
                throw error(E_INVALIDARG, L"GetVariableNames takes the option 0 (all names); " +
                                              std::to_wstring(option) + L" is not supported.");
            }
            const std::size_t count = VariableNameCount(settings_);
            unique_safearray array(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count)));
            if (!array) throw std::bad_alloc();
            {
                const safearray_data data(array.get());
                BSTR* texts = data.data<BSTR>();
                if (!texts) throw std::bad_alloc();
                NameBuffer buffer;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::wstring_view name = VariableName(i, buffer);
                    // The array owns each text as soon as it is stored.
                    texts[i] = make_bstr(name).release();
                }
            }
            V_VT(names) = VT_ARRAY | VT_BSTR;
            V_ARRAY(names) = array.release();
        });
    }
    STDMETHODIMP GetVariableList(CaoVariableList** list) override {
        return Guard([&] { HandOut<CaoVariableList>(Out(list), variables_.Get()); });
    }
    STDMETHODIMP Reserved24() override { return Reserved(); }
    STDMETHODIMP Reserved25() override { return Reserved(); }
    STDMETHODIMP Reserved26() override { return Reserved(); }
    STDMETHODIMP Reserved27() override { return Reserved(); }
    STDMETHODIMP Reserved28() override { return Reserved(); }
    STDMETHODIMP Reserved29() override { return Reserved(); }
    STDMETHODIMP Reserved30() override { return Reserved(); }
    STDMETHODIMP Reserved31() override { return Reserved(); }
    STDMETHODIMP AddVariable(BSTR name, BSTR option, IDispatch** variable) override {
        return Guard([&] {
            Out(variable);
            auto added = Make<VariableObject>(LocateVariable(settings_, bstr_view(name), bstr_view(option)),
                                              NextMemberIndex());
            variables_->Add(added);
            HandOut<IDispatch>(variable, static_cast<CaoVariable*>(added.Get()));
        });
    }

private:
    const BoardSettings settings_;
    const long index_;
    const ComPtr<VariableListObject> variables_;
};

using ControllerListObject = MemberList<CaoControllerList, ControllerObject>;

class ContextObject final : public CaoObject<CaoContext> {
public:
    ContextObject() : controllers_(Make<ControllerListObject>(L"controller list")) {}

    STDMETHODIMP Reserved7() override { return Reserved(); }
    STDMETHODIMP GetControllerList(CaoControllerList** list) override {
        return Guard([&] { HandOut<CaoControllerList>(Out(list), controllers_.Get()); });
    }
    STDMETHODIMP Reserved9() override { return Reserved(); }
    STDMETHODIMP Reserved10() override { return Reserved(); }
    STDMETHODIMP Reserved11() override { return Reserved(); }
    // The controller's name and machine are not used: the simulated board
    // sits in this process whatever they say.
    STDMETHODIMP AddController(BSTR, BSTR provider, BSTR, BSTR option,
                               IDispatch** controller) override {
        return Guard([&] {
            Out(controller);
            const BoardSettings settings = FindProvider(bstr_view(provider)).open(bstr_view(option));
            auto added = Make<ControllerObject>(settings, NextMemberIndex());
            controllers_->Add(added);
            HandOut<IDispatch>(controller, static_cast<CaoController*>(added.Get()));
        });
    }

private:
    const ComPtr<ControllerListObject> controllers_;
};

class ContextListObject final : public CaoObject<CaoContextList> {
public:
    ContextListObject() : context_(Make<ContextObject>()) {}

    STDMETHODIMP Reserved7() override { return Reserved(); }
    STDMETHODIMP GetItem(VARIANT index, IDispatch** item) override {
        return Guard([&] {
            Out(item);
            const long position = ReadIndex(server::Argument(index));
            if (position != 0) {
                throw error(DISP_E_BADINDEX,
                            L"The context list has one context, at index 0; there is no context "
                            L"at index " +
                                std::to_wstring(position) + L".");
            }
            HandOut<IDispatch>(item, static_cast<CaoContext*>(context_.Get()));
        });
    }

private:
    const ComPtr<ContextObject> context_;
};

class RootObject final : public CaoObject<CaoRoot> {
public:
    RootObject() : contexts_(Make<ContextListObject>()) {}

    STDMETHODIMP Reserved7() override { return Reserved(); }
    STDMETHODIMP GetContextList(CaoContextList** list) override {
        return Guard([&] { HandOut<CaoContextList>(Out(list), contexts_.Get()); });
    }

private:
    const ComPtr<ContextListObject> contexts_;
};

constexpr server::ClassEntry kClasses[] = {
    {&CLSID_CaoRootClass, L"Quenbrook stand-in controller-access root", L"Quenbrook.CaoSim",
     &server::CreateObject<RootObject>},
};

}  // namespace
}  // namespace quenbrook::cao

namespace quenbrook::server {
std::span<const ClassEntry> Classes() noexcept { return cao::kClasses; }
}  // namespace quenbrook::server
