#include "core/component_call.h"

#include <string>

#include "base/com_owners.h"
#include "base/variant_check.h"

namespace quenbrook {
namespace {

// A description as a report can show it: one longer than a message box
// can usefully hold is cut, and says how long it was.
std::wstring Shortened(std::wstring_view description) {
    constexpr std::size_t kLongest = 2000;
    if (description.size() <= kLongest) return std::wstring(description);
    return std::wstring(description.substr(0, kLongest)) + L"\u2026 (the description has " +
           std::to_wstring(description.size()) + L" characters)";
}

// The description the failing component attached, or empty. The error
// object is taken first, before any other call can replace it, and also
// when it is not used: GetErrorInfo hands it over, so nothing of it is
// left for a later call to find. A called object's is used only when the
// object says, through ISupportErrorInfo, that it gives error information
// for the interface called; a creation's is the class factory's or the
// runtime's.
std::wstring AttachedDescription(IUnknown* object, REFIID iid) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return {};
    if (object) {
        ComPtr<ISupportErrorInfo> support;
        if (FAILED(object->QueryInterface(IID_PPV_ARGS(support.GetAddressOf()))) || !support ||
            support->InterfaceSupportsErrorInfo(iid) != S_OK) {
            return {};
        }
    }
    unique_bstr text;
    if (FAILED(info->GetDescription(text.put()))) return {};
    return Shortened(bstr_view(text.get()));
}

}  // namespace

failure ComponentFailure(HRESULT status, IUnknown* object, REFIID iid, std::wstring step) {
    return failure(status, AttachedDescription(object, iid), std::move(step));
}

unique_variant CheckedResult(VARIANT& result, std::wstring_view step) {
    const variant_refusal refused = check_variant(result);
    if (refused) {
        throw failure(refused.status,
                      std::wstring(step) + L" returned a value that cannot be read: " + refused.description,
                      std::wstring(step));
    }
    unique_variant owned;
    *owned.addressof() = result;
    VariantInit(&result);
    return owned;
}

std::wstring CreationStep(std::wstring_view step, REFCLSID clsid) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return std::wstring(step) + L" (class " + text + L")";
}

failure NotSetFailure(std::wstring_view field, std::wstring_view step) {
    return failure(E_POINTER,
                   L"Object reference not set: " + std::wstring(field) + L" holds no object, so " +
                       std::wstring(step) + L" cannot be called.",
                   std::wstring(step));
}

failure MissingInterfaceFailure(std::wstring_view interface_name, std::wstring_view step, HRESULT status) {
    return failure(FAILED(status) ? status : E_NOINTERFACE,
                   L"The object returned by " + std::wstring(step) + L" does not support the " +
                       std::wstring(interface_name) + L" interface.",
                   std::wstring(step));
}

}  // namespace quenbrook
