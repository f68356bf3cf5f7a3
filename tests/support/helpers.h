#pragma once
// Small helpers shared by the Windows test programs: the path of a DLL
// built beside a test, the error information a failed call left, a
// late-bound call, and text narrowed for gtest's messages.

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// A late-bound call as a script host makes it, `arguments` in the order the
// method takes them. A failure that comes back as DISP_E_EXCEPTION is read
// from the EXCEPINFO: its status is the exception's.
struct LateBoundAnswer {
    HRESULT status = S_OK;
    std::wstring description;
    UINT bad_argument = 0;
};

inline LateBoundAnswer CallLateBound(IDispatch* object, DISPID id, std::vector<VARIANT> arguments,
                                     VARIANT* result) {
    std::reverse(arguments.begin(), arguments.end());  // Invoke takes them last first
    DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    EXCEPINFO exception{};
    LateBoundAnswer answer;
    answer.bad_argument = ~0u;
    answer.status = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, result, &exception,
                                   &answer.bad_argument);
    const unique_bstr description(exception.bstrDescription), source(exception.bstrSource),
        help_file(exception.bstrHelpFile);
    if (answer.status == DISP_E_EXCEPTION) {
        answer.status = exception.scode;
        answer.description = to_wstring(description.get());
    }
    return answer;
}

// ASCII as it is, every other character as '?'.
inline std::string Narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace quenbrook::testing
