#include "servers/common/server_kit.h"

#include <olectl.h>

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

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ClassKey(const CLSID& clsid) { return L"CLSID\\" + GuidText(clsid); }

// The default value of `key` (a text), or empty. An expandable text comes
// back expanded: RegGetValueW expands REG_EXPAND_SZ and reports it as
// REG_SZ when RRF_NOEXPAND is not given (asking for RRF_RT_REG_EXPAND_SZ
// without RRF_NOEXPAND is an invalid parameter, which would hide every
// holder).
std::wstring DefaultText(const std::wstring& key) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS || size == 0) {
        return {};
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(),
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// The in-process server file that a class's keys name, or empty.
std::wstring RegisteredFile(const CLSID& clsid) {
    return DefaultText(ClassKey(clsid) + L"\\InprocServer32");
}

// The file that holds a class: its in-process server, or else the program
// of its LocalServer32 key; empty when neither is registered.
std::wstring HoldingFile(const CLSID& clsid) {
    const std::wstring file = RegisteredFile(clsid);
    return file.empty() ? DefaultText(ClassKey(clsid) + L"\\LocalServer32") : file;
}

bool SameFile(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

LSTATUS SetText(HKEY key, const wchar_t* name, std::wstring_view value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS WriteClass(const ClassEntry& entry, std::wstring_view path) {
    HKEY class_key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey(*entry.clsid).c_str(), 0, nullptr,
                                     0, KEY_WRITE, nullptr, &class_key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = SetText(class_key, nullptr, entry.description);
    HKEY server_key = nullptr;
    if (status == ERROR_SUCCESS) {
        status = RegCreateKeyExW(class_key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &server_key, nullptr);
    }
    if (status == ERROR_SUCCESS) status = SetText(server_key, nullptr, path);
    if (status == ERROR_SUCCESS) status = SetText(server_key, L"ThreadingModel", L"Apartment");
    if (server_key) RegCloseKey(server_key);
    RegCloseKey(class_key);
    return status;
}

// Removes what WriteClass wrote: the InprocServer32 key, the class key's
// description when it is still ours, and the class key itself only when
// nothing else is left in it (another program's subkeys or values stay).
LSTATUS RemoveOwnKeys(const ClassEntry& entry) {
    const std::wstring class_path = ClassKey(*entry.clsid);
    HKEY class_key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, class_path.c_str(), 0,
                                   KEY_READ | KEY_WRITE, &class_key);
    if (status != ERROR_SUCCESS) return status;
    status = RegDeleteTreeW(class_key, L"InprocServer32");  // the key itself too
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    if (status == ERROR_SUCCESS && DefaultText(class_path) == entry.description) {
        status = RegDeleteValueW(class_key, nullptr);
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    if (status == ERROR_SUCCESS) {
        status = RegQueryInfoKeyW(class_key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                  nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    }
    RegCloseKey(class_key);
    if (status == ERROR_SUCCESS && subkeys == 0 && values == 0) {
        status = RegDeleteKeyW(HKEY_CLASSES_ROOT, class_path.c_str());
    }
    return status;
}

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

HRESULT RegisterClasses(std::span<const ClassEntry> classes, std::wstring_view path) noexcept {
    try {
        for (const ClassEntry& entry : classes) {
            const std::wstring holder = HoldingFile(*entry.clsid);
            if (!holder.empty() && !SameFile(holder, path)) {
                return Fail(SELFREG_E_CLASS,
                            L"The class " + GuidText(*entry.clsid) +
                                L" is already registered to " + holder +
                                L"; it is left as it is and nothing was registered.",
                            IID_NULL);
            }
        }
        for (const ClassEntry& entry : classes) {
            if (WriteClass(entry, path) != ERROR_SUCCESS) {
                return Fail(SELFREG_E_CLASS,
                            L"The class " + GuidText(*entry.clsid) + L" could not be registered.",
                            IID_NULL);
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterClasses(std::span<const ClassEntry> classes, std::wstring_view path) noexcept {
    try {
        HRESULT result = S_OK;
        for (const ClassEntry& entry : classes) {
            const std::wstring holder = RegisteredFile(*entry.clsid);
            if (holder.empty()) continue;  // not registered: nothing to remove
            if (!SameFile(holder, path)) {
                // Another file holds the class: its keys stay.
                result = S_FALSE;
                continue;
            }
            if (RemoveOwnKeys(entry) != ERROR_SUCCESS) result = SELFREG_E_CLASS;
        }
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace quenbrook::server
