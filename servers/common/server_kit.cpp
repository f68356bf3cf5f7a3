#include "servers/common/server_kit.h"

#include <mutex>
#include <vector>

namespace quenbrook::server {
namespace {

std::atomic<long> g_module_count{0};

// The type library, loaded on first use and kept for the module's life.
struct TypeLibrary {
    std::once_flag once;
    ITypeLib* library = nullptr;
};
TypeLibrary g_types;

}  // namespace

void ModuleAddRef() noexcept { ++g_module_count; }
void ModuleRelease() noexcept { --g_module_count; }
long ModuleCount() noexcept { return g_module_count.load(); }

HMODULE ThisModule() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring ThisModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

ITypeInfo* TypeInfoOf(REFIID iid) noexcept {
    std::call_once(g_types.once, [] {
        const std::wstring path = ThisModulePath();
        if (!path.empty()) LoadTypeLibEx(path.c_str(), REGKIND_NONE, &g_types.library);
    });
    if (!g_types.library) return nullptr;
    // The library keeps each ITypeInfo alive; the reference taken here is
    // given back at once and the library's own one is lent out.
    ITypeInfo* info = nullptr;
    if (FAILED(g_types.library->GetTypeInfoOfGuid(iid, &info)) || !info) return nullptr;
    info->Release();
    return info;
}

HRESULT Fail(HRESULT status, std::wstring_view description, REFIID iid) noexcept {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        const std::wstring text(description);
        create->SetGUID(iid);
        create->SetSource(const_cast<wchar_t*>(kErrorSource));
        create->SetDescription(const_cast<wchar_t*>(text.c_str()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return FAILED(status) ? status : E_FAIL;
}

}  // namespace quenbrook::server
