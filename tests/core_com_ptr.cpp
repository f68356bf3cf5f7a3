// Pins the smart pointer's rules. The core never calls Attach: MinGW-w64's
// wrl/client.h adds a reference there and Microsoft's does not. Taking over
// a reference is done by writing through ReleaseAndGetAddressOf, which is
// the same in both.

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <windows.h>

namespace {

class Counted final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    ULONG count = 1;
};

TEST(ComPtrRules, AttachDiffersBetweenHeaders) {
    Counted object;
    {
        Microsoft::WRL::ComPtr<IUnknown> held;
        held.Attach(&object);
#if defined(__MINGW32__)
        EXPECT_EQ(object.count, 2u);  // this header's Attach adds a reference
#else
        EXPECT_EQ(object.count, 1u);
#endif
    }
}

TEST(ComPtrRules, WritingThroughTheAddressTakesOverWithoutAddingAReference) {
    Counted object;
    {
        Microsoft::WRL::ComPtr<IUnknown> held;
        *held.ReleaseAndGetAddressOf() = &object;
        EXPECT_EQ(object.count, 1u);
    }
    EXPECT_EQ(object.count, 0u);
}

TEST(ComPtrRules, AsAddsOneReferenceAndReleaseAndGetAddressOfReleases) {
    Counted object;
    Microsoft::WRL::ComPtr<IUnknown> first(&object);
    EXPECT_EQ(object.count, 2u);
    Microsoft::WRL::ComPtr<IUnknown> second;
    ASSERT_EQ(first.As(&second), S_OK);
    EXPECT_EQ(object.count, 3u);
    *second.ReleaseAndGetAddressOf() = nullptr;
    EXPECT_EQ(object.count, 2u);
    first.Reset();
    EXPECT_EQ(object.count, 1u);
}

}  // namespace
