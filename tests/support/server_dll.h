#pragma once
// A stand-in server's built DLL, loaded by the test without the registry:
// its class factory is taken from DllGetClassObject and registered in this
// process, so that objects are created by class id as the tool creates
// them. Unloading checks that nothing of the server is left alive.

#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/helpers.h"

namespace quenbrook::testing {

class ServerDll {
public:
    using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowEntry = HRESULT(STDAPICALLTYPE*)();

    // Loads the DLL at `path` (as CMake writes it) and registers `clsid`.
    void Load(const std::wstring& path, REFCLSID clsid) {
        path_ = WindowsPath(path);
        module_ = LoadLibraryW(path_.c_str());
        ASSERT_NE(module_, nullptr) << "cannot load the server, error " << GetLastError();
        get_class_object_ =
            reinterpret_cast<GetClassObjectEntry>(GetProcAddress(module_, "DllGetClassObject"));
        can_unload_ = reinterpret_cast<CanUnloadNowEntry>(GetProcAddress(module_, "DllCanUnloadNow"));
        ASSERT_NE(get_class_object_, nullptr);
        ASSERT_NE(can_unload_, nullptr);
        Microsoft::WRL::ComPtr<IClassFactory> factory;
        ASSERT_EQ(GetClassObject(clsid, IID_IClassFactory,
                                 reinterpret_cast<void**>(factory.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
    }

    // Revokes the class registration (which holds the class factory).
    void Revoke() {
        if (cookie_) {
            EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
        }
        cookie_ = 0;
    }

    // Revokes the class, expects the module to be free of objects, factories
    // and locks, and unloads it.
    void Unload() {
        Revoke();
        if (can_unload_) {
            EXPECT_EQ(CanUnloadNow(), S_OK) << "an object of the server is still alive";
        }
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        EXPECT_EQ(GetModuleHandleW(path_.c_str()), nullptr) << "the server stayed loaded";
    }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
        return get_class_object_(clsid, iid, object);
    }
    HRESULT CanUnloadNow() const { return can_unload_(); }

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
    GetClassObjectEntry get_class_object_ = nullptr;
    CanUnloadNowEntry can_unload_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace quenbrook::testing
