/*
 * Converts text into owned BSTRs and wide strings, and ties COM initialization to a scope.
 */
#include "core/com_types.h"

#include <new>

namespace quenbrook {

unique_bstr make_bstr(std::wstring_view text) {
    BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value) throw std::bad_alloc();
    return unique_bstr(value);
}

std::wstring from_utf8(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    // The count includes the terminator: 0 means failure, 1 empty text; "abc" gives 4, trimmed to
    // 3 below.
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

std::wstring to_wstring(BSTR text) {
    // Taking the BSTR's stored length keeps embedded nulls.
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

com_scope::com_scope(DWORD model) : status_(CoInitializeEx(nullptr, model)) {}

com_scope::~com_scope() {
    // S_FALSE counts as success and needs this balancing call too; a failed initialization must
    // not get one.
    if (SUCCEEDED(status_)) CoUninitialize();
}

}  // namespace quenbrook
