// QuenbrookRegister [/u] server.dll ...: registers in-process servers (with
// /u unregisters them) as regsvr32 does, and prints what regsvr32 does not:
// the server's own description of a refusal, and its note when it replaced
// a stale registration. scripts/setup registers the stand-ins through it.
// Exits with 0 when every server succeeded, 1 otherwise.

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/com_owners.h"

namespace {

void Print(FILE* stream, std::wstring_view text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    std::fprintf(stream, "%s\n", utf8.c_str());
}

// The description the server left as error information, taken.
std::wstring TakeDescription() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    quenbrook::unique_bstr description;
    info->GetDescription(description.put());
    info->Release();
    return quenbrook::to_wstring(description.get());
}

bool Run(const wchar_t* file, bool unregister) {
    const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const wchar_t* entry_text = unregister ? L"DllUnregisterServer" : L"DllRegisterServer";
    const HMODULE module = LoadLibraryW(file);
    if (!module) {
        Print(stderr, std::wstring(file) + L": cannot be loaded (error " +
                          std::to_wstring(GetLastError()) + L").");
        return false;
    }
    const auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, entry_name));
    bool ok = false;
    if (!entry) {
        Print(stderr, std::wstring(file) + L": has no " + entry_text + L".");
    } else {
        SetErrorInfo(0, nullptr);
        const HRESULT status = entry();
        const std::wstring description = TakeDescription();
        wchar_t code[16];
        swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(status));
        ok = SUCCEEDED(status);
        if (!ok) {
            Print(stderr, std::wstring(file) + L": " + (unregister ? L"unregistering" : L"registering") +
                              L" failed (" + code + L")" +
                              (description.empty() ? L"." : L": " + description));
        } else if (!description.empty()) {
            Print(stdout, std::wstring(file) + L": " + description);
        }
    }
    FreeLibrary(module);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool unregister = false;
    int first = 1;
    if (argc > 1 && (std::wstring_view(argv[1]) == L"/u" || std::wstring_view(argv[1]) == L"-u")) {
        unregister = true;
        first = 2;
    }
    if (first >= argc) {
        Print(stderr, L"usage: QuenbrookRegister [/u] server.dll ...");
        return 2;
    }
    const quenbrook::com_scope com;
    bool ok = true;
    for (int i = first; i < argc; ++i) ok = Run(argv[i], unregister) && ok;
    return ok ? 0 : 1;
}
