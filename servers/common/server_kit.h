#pragma once
// What both stand-in servers share: the table of classes a server offers,
// one generic class factory, the module count behind DllCanUnloadNow, dual
// objects whose IDispatch passes through to the embedded type library, rich
// error information.

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/com_owners.h"
#include "servers/common/argument.h"

namespace quenbrook::server {

// One row per class the server offers.
struct ClassEntry {
    const CLSID* clsid;
    const wchar_t* description;  // the class key's default value
    // The version-independent ProgID, the project's own name; registration
    // adds the versioned one (<prog_id>.<type library's major version>).
    const wchar_t* prog_id;
    HRESULT (*create)(REFIID iid, void** object);
};

// Each server defines its own table.
std::span<const ClassEntry> Classes() noexcept;

// Objects and locks alive in this module.
void ModuleAddRef() noexcept;
void ModuleRelease() noexcept;
long ModuleCount() noexcept;

// The DLL this code is linked into.
HMODULE ThisModule() noexcept;
// The full path of that DLL.
std::wstring ThisModulePath();

// The type information of `iid` from the type library embedded in this
// DLL (resource TYPELIB 1), loaded once; null when it cannot be loaded.
ITypeInfo* TypeInfoOf(REFIID iid) noexcept;

// A failure a server method reports: its status and its own description.
class error : public std::runtime_error {
public:
    error(HRESULT status, std::wstring description)
        : std::runtime_error("server failure"), status_(status), description_(std::move(description)) {}
    HRESULT status() const noexcept { return status_; }
    const std::wstring& description() const noexcept { return description_; }

private:
    HRESULT status_;
    std::wstring description_;
};

// The source of every failure's error information.
inline constexpr wchar_t kErrorSource[] = L"Quenbrook stand-in server";

// Sets the thread's error information (source, description, interface)
// and returns `status`, for a method's failing return.
HRESULT Fail(HRESULT status, std::wstring_view description, REFIID iid) noexcept;

// Runs a method body, mapping what it throws by type: error to its own
// status and text, bad_alloc to E_OUTOFMEMORY, anything else to E_FAIL with
// its text kept. The error information is set just before returning.
template <typename Body>
HRESULT Guarded(REFIID iid, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return S_OK;
    } catch (const error& e) {
        return Fail(e.status(), e.description(), iid);
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, L"Out of memory.", iid);
    } catch (const std::exception& e) {
        return Fail(E_FAIL, from_utf8(e.what()), iid);
    } catch (...) {
        return Fail(E_UNEXPECTED, L"Unexpected failure.", iid);
    }
}

// A reference-counted object with one dual interface, ISupportErrorInfo
// for it, and IDispatch from the type library.
template <typename Interface>
class DualObject : public Interface, public ISupportErrorInfo {
public:
    DualObject(const DualObject&) = delete;
    DualObject& operator=(const DualObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const long left = --references_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = TypeInfoOf(__uuidof(Interface)) ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        ITypeInfo* type = TypeInfoOf(__uuidof(Interface));
        if (!type) return TYPE_E_CANTLOADLIBRARY;
        type->AddRef();
        *info = type;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                               DISPID* ids) override {
        ITypeInfo* type = TypeInfoOf(__uuidof(Interface));
        if (!type) return TYPE_E_CANTLOADLIBRARY;
        return DispGetIDsOfNames(type, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) override {
        ITypeInfo* type = TypeInfoOf(__uuidof(Interface));
        if (!type) return TYPE_E_CANTLOADLIBRARY;
        // The type library's Invoke reads DISPPARAMS as given and copies
        // VARIANT arguments: a malformed call or a hostile value is refused
        // before that.
        const HRESULT checked = CheckInvoke(type, id, flags, params, exception, bad_argument);
        if (checked != S_OK) return checked;
        return DispInvoke(static_cast<Interface*>(this), type, id, flags, params, result,
                          exception, bad_argument);
    }

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == __uuidof(Interface) ? S_OK : S_FALSE;
    }

protected:
    DualObject() { ModuleAddRef(); }
    virtual ~DualObject() { ModuleRelease(); }

    // Runs a method body with this interface's error information.
    template <typename Body>
    static HRESULT Guard(Body&& body) noexcept {
        return Guarded(__uuidof(Interface), std::forward<Body>(body));
    }

private:
    std::atomic<long> references_{1};
};

// Creates `Object` (constructed with a reference count of 1) and hands out
// the interface asked for: a ClassEntry's create function. Running out of
// memory, for the object or for what its constructor makes, is
// E_OUTOFMEMORY.
template <typename Object, typename... Args>
HRESULT CreateObject(REFIID iid, void** result, Args&&... args) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    Object* object = nullptr;
    try {
        object = new Object(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT status = object->QueryInterface(iid, result);
    object->Release();
    return status;
}

}  // namespace quenbrook::server
