#pragma once
// Small helpers shared by the Windows test programs: the path of a DLL
// built beside a test, the error information a failed call left, and
// text narrowed for gtest's messages.

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "base/com_owners.h"

namespace quenbrook::testing {

// A path as CMake writes it (forward slashes) in the form Windows uses.
inline std::wstring WindowsPath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The thread's error information, taken (GetErrorInfo clears it).
struct ErrorInfoText {
    std::wstring description;
    GUID guid = GUID_NULL;
};

inline ErrorInfoText TakeErrorInfo() {
    ErrorInfoText result;
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
        unique_bstr text;
        info->GetDescription(text.put());
        result.description = to_wstring(text.get());
        info->GetGUID(&result.guid);
    }
    return result;
}

// ASCII as it is, every other character as '?'.
inline std::string Narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace quenbrook::testing
