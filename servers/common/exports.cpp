// The four entry points of an in-process server, over the server's table
// of classes. Each server exports them through its own .def file.

#include <olectl.h>

#include "servers/common/registration.h"
#include "servers/common/server_kit.h"

namespace quenbrook::server {
namespace {

// One class factory serves every class of the table.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const ClassEntry& entry) : entry_(entry) { ModuleAddRef(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const long left = --references_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return entry_.create(iid, object);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) ModuleAddRef();
        else ModuleRelease();
        return S_OK;
    }

private:
    ~ClassFactory() { ModuleRelease(); }

    const ClassEntry& entry_;
    std::atomic<long> references_{1};
};

}  // namespace
}  // namespace quenbrook::server

using namespace quenbrook::server;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const ClassEntry& entry : Classes()) {
        if (*entry.clsid != clsid) continue;
        ClassFactory* factory = new (std::nothrow) ClassFactory(entry);
        if (!factory) return E_OUTOFMEMORY;
        const HRESULT status = factory->QueryInterface(iid, object);
        factory->Release();
        return status;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return ModuleCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    return RegisterServer(Classes(), ThisModulePath());
}

STDAPI DllUnregisterServer() {
    return UnregisterServer(Classes(), ThisModulePath());
}
