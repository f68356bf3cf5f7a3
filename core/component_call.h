#pragma once
// Calls into the outside components, and the failures they turn into.
//
// Every call goes through Call(): a field or temporary that holds none is
// not called and fails as "not set"; stale error information is cleared
// first; a negative status becomes a quenbrook::failure carrying the
// status, the step and the description the failing object attached, read
// right after the call.

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/com_owners.h"
#include "core/failure.h"

namespace quenbrook {

using Microsoft::WRL::ComPtr;

// The failure for a negative status of `step`, called through interface
// `iid` of `object` (none for a creation): it carries the description the
// component attached, when it gave one for that interface.
failure ComponentFailure(HRESULT status, IUnknown* object, REFIID iid, std::wstring step);
// The step of creating an object of class `clsid`, naming the class id.
std::wstring CreationStep(std::wstring_view step, REFCLSID clsid);
// The failure for a call through a reference that holds no object.
failure NotSetFailure(std::wstring_view field, std::wstring_view step);
// The failure for an object that lacks the interface an operation needs.
failure MissingInterfaceFailure(std::wstring_view interface_name, std::wstring_view step,
                                HRESULT status);

template <typename Interface, typename Invoke>
void Call(const ComPtr<Interface>& object, std::wstring_view field, std::wstring_view step,
          Invoke&& invoke) {
    if (!object) throw NotSetFailure(field, step);
    SetErrorInfo(0, nullptr);  // what an earlier call left is not this call's
    const HRESULT status = std::forward<Invoke>(invoke)(object.Get());
    if (FAILED(status)) throw ComponentFailure(status, object.Get(), __uuidof(Interface), std::wstring(step));
}

// Takes over `result`, a value that `step` returned, once its structure
// has passed the check (base/variant_check.h). A value the check refuses
// fails with the check's description and is given up unfreed: freeing it
// would follow the very structure that is broken.
unique_variant CheckedResult(VARIANT& result, std::wstring_view step);

// Call() for a method with a VARIANT result, handed over checked. The
// result of a failed call is neither read nor freed: COM leaves it to the
// callee to have emptied it.
template <typename Interface, typename Invoke>
unique_variant CallForValue(const ComPtr<Interface>& object, std::wstring_view field, std::wstring_view step,
                            Invoke&& invoke) {
    VARIANT result;
    VariantInit(&result);
    Call(object, field, step, [&](Interface* o) { return std::forward<Invoke>(invoke)(o, &result); });
    return CheckedResult(result, step);
}

// Creates an object of class `clsid` and takes its `Interface`.
template <typename Interface>
ComPtr<Interface> Create(REFCLSID clsid, std::wstring_view step) {
    ComPtr<Interface> object;
    SetErrorInfo(0, nullptr);
    const HRESULT status = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, __uuidof(Interface),
                                            reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(status)) throw ComponentFailure(status, nullptr, __uuidof(Interface), CreationStep(step, clsid));
    if (!object) throw NotSetFailure(L"the created object", step);
    return object;
}

// Stores `object` in `field` asked for the field's interface: a missing
// interface fails, an absent object stores none.
template <typename Interface>
void Store(ComPtr<Interface>& field, IUnknown* object, std::wstring_view interface_name,
           std::wstring_view step) {
    if (!object) {
        field.Reset();
        return;
    }
    ComPtr<Interface> asked;
    const HRESULT status = object->QueryInterface(__uuidof(Interface),
                                                  reinterpret_cast<void**>(asked.GetAddressOf()));
    if (FAILED(status) || !asked) throw MissingInterfaceFailure(interface_name, step, status);
    field = std::move(asked);
}

}  // namespace quenbrook
