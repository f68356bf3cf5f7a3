#include "core/com_types.h"

#include <new>

namespace quenbrook {

unique_bstr make_bstr(std::wstring_view text) {
    BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value) throw std::bad_alloc();
    return unique_bstr(value);
}

std::wstring to_wstring(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

com_scope::com_scope(DWORD model) : status_(CoInitializeEx(nullptr, model)) {}

com_scope::~com_scope() {
    if (SUCCEEDED(status_)) CoUninitialize();
}

}  // namespace quenbrook
