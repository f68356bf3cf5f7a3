#include "core/component_call.h"

#include <cwchar>
#include <string>

#include "core/com_types.h"

namespace quenbrook {
namespace {

// The system's message for a status, without its trailing line break.
std::wstring SystemMessage(HRESULT status) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

std::wstring Hex(HRESULT status) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// The description the failing object attached, or empty. GetErrorInfo
// hands the thread's error object over, so it is read exactly once.
std::wstring AttachedDescription(IUnknown* object, REFIID iid) {
    if (!object) {
        // Creation: the class factory or the runtime may have left one.
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return {};
        unique_bstr text;
        if (FAILED(info->GetDescription(text.put()))) return {};
        return to_wstring(text.get());
    }
    ComPtr<ISupportErrorInfo> support;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(support.GetAddressOf()))) || !support ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK) {
        return {};
    }
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return {};
    unique_bstr text;
    if (FAILED(info->GetDescription(text.put()))) return {};
    return to_wstring(text.get());
}

}  // namespace

failure ComponentFailure(HRESULT status, IUnknown* object, REFIID iid, std::wstring_view step) {
    std::wstring description = AttachedDescription(object, iid);
    if (description.empty()) {
        description = std::wstring(step) + L" failed with status " + Hex(status);
        const std::wstring message = SystemMessage(status);
        if (!message.empty()) description += L": " + message;
        else description += L".";
    }
    return failure(status, std::move(description), std::wstring(step));
}

failure NotSetFailure(std::wstring_view field, std::wstring_view step) {
    return failure(static_cast<std::int32_t>(E_POINTER),
                   L"Object reference not set: " + std::wstring(field) +
                       L" holds no object, so " + std::wstring(step) + L" cannot be called.",
                   std::wstring(step));
}

failure MissingInterfaceFailure(std::wstring_view interface_name, std::wstring_view step,
                                HRESULT status) {
    return failure(static_cast<std::int32_t>(FAILED(status) ? status : E_NOINTERFACE),
                   L"The object returned by " + std::wstring(step) +
                       L" does not support the " + std::wstring(interface_name) + L" interface.",
                   std::wstring(step));
}

}  // namespace quenbrook
