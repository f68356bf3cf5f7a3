// Registration of the stand-in controller-access server against the real
// registry of the project's Wine prefix: it never takes over a class that
// another file holds, and unregistering removes only its own keys. Each
// test records the class key (and any other key it touches) first and
// puts it back exactly in its teardown, so the registration that the test
// script made before the tests run is left as it was found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <olectl.h>
#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cao.h"
#include "core/com_types.h"
#include "tests/support/helpers.h"

namespace quenbrook::testing {
namespace {

using Microsoft::WRL::ComPtr;
using ::testing::HasSubstr;

std::wstring ServerPath() { return WindowsPath(L"" QUENBROOK_CAO_DLL); }

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

const std::wstring kClassKey = L"CLSID\\" + GuidText(CLSID_CaoRootClass);
// A class next to ours that the tests create, to see that nothing else is
// touched.
const std::wstring kNeighbourKey = L"CLSID\\{0B1E2D3C-4A5B-4C6D-8E7F-90A1B2C3D4E5}";

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// ---------------------------------------------------------------------------
// A key's whole content, to compare and to put back.

struct KeyImage {
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
        bool operator==(const Value&) const = default;
    };
    bool exists = false;
    std::vector<Value> values;                              // sorted by name
    std::vector<std::pair<std::wstring, KeyImage>> subkeys;  // sorted by name
    bool operator==(const KeyImage&) const = default;
};

KeyImage Capture(HKEY parent, const std::wstring& path) {
    KeyImage image;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return image;
    image.exists = true;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD name_size = 16384;
        DWORD type = 0;
        DWORD data_size = 0;
        if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &data_size) !=
            ERROR_SUCCESS) {
            break;
        }
        KeyImage::Value value{name, type, std::vector<BYTE>(data_size)};
        name_size = 16384;
        RegEnumValueW(key, i, name, &name_size, nullptr, &type, value.data.data(), &data_size);
        value.data.resize(data_size);
        image.values.push_back(std::move(value));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_size = 256;
        if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        image.subkeys.emplace_back(name, KeyImage{});
    }
    RegCloseKey(key);
    for (auto& [name, sub] : image.subkeys) sub = Capture(parent, path + L"\\" + name);
    auto by_name = [](const auto& a, const auto& b) {
        return CompareStringOrdinal(a.first.c_str(), -1, b.first.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    };
    std::sort(image.subkeys.begin(), image.subkeys.end(), by_name);
    std::sort(image.values.begin(), image.values.end(), [](const auto& a, const auto& b) {
        return CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    return image;
}

void Write(HKEY parent, const std::wstring& path, const KeyImage& image) {
    if (!image.exists) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const KeyImage::Value& value : image.values) {
        RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                       value.data.data(), static_cast<DWORD>(value.data.size()));
    }
    RegCloseKey(key);
    for (const auto& [name, sub] : image.subkeys) Write(parent, path + L"\\" + name, sub);
}

// Makes `path` hold exactly `image` (or not exist).
void Restore(HKEY parent, const std::wstring& path, const KeyImage& image) {
    RegDeleteTreeW(parent, path.c_str());
    RegDeleteKeyW(parent, path.c_str());
    Write(parent, path, image);
}

void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text,
             DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring GetText(const std::wstring& path, const wchar_t* name) {
    wchar_t text[2048] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return L"(none)";
    }
    return text;
}

// ---------------------------------------------------------------------------

// One server file loaded into the test: the built DLL or a scratch copy.
struct ServerFile {
    HMODULE module = nullptr;
    std::wstring path;  // as the module reports it
    HRESULT(STDAPICALLTYPE* do_register)() = nullptr;
    HRESULT(STDAPICALLTYPE* do_unregister)() = nullptr;

    void Load(const std::wstring& file) {
        module = LoadLibraryW(file.c_str());
        ASSERT_NE(module, nullptr) << "cannot load the server, error " << GetLastError();
        wchar_t name[MAX_PATH];
        path.assign(name, GetModuleFileNameW(module, name, MAX_PATH));
        do_register = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            GetProcAddress(module, "DllRegisterServer"));
        do_unregister = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_NE(do_register, nullptr);
        ASSERT_NE(do_unregister, nullptr);
    }
    void Unload() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
};

// The status of a call and the description it left as error information.
struct Answer {
    HRESULT status;
    std::wstring description;
};

Answer Call(HRESULT(STDAPICALLTYPE* entry)()) {
    SetErrorInfo(0, nullptr);
    Answer answer{entry(), {}};
    ComPtr<IErrorInfo> info;
    if (FAILED(answer.status) && GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        answer.description = to_wstring(text);
        SysFreeString(text);
    }
    return answer;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com.status()));
        saved_class = Capture(HKEY_CLASSES_ROOT, kClassKey);
        saved_neighbour = Capture(HKEY_CLASSES_ROOT, kNeighbourKey);
        saving_done = true;
        Restore(HKEY_CLASSES_ROOT, kClassKey, {});  // every test starts unregistered
        server.Load(ServerPath());
    }

    void TearDown() override {
        server.Unload();
        other.Unload();
        if (!copy_path.empty()) DeleteFileW(copy_path.c_str());
        if (saving_done) {
            Restore(HKEY_CLASSES_ROOT, kClassKey, saved_class);
            Restore(HKEY_CLASSES_ROOT, kNeighbourKey, saved_neighbour);
            EXPECT_TRUE(Capture(HKEY_CLASSES_ROOT, kClassKey) == saved_class)
                << "the class key was not put back";
        }
    }

    // A scratch copy of the server under another name: "another file".
    void LoadCopy() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        copy_path = std::wstring(folder) + L"QuenbrookCaoSimCopy" +
                    std::to_wstring(GetCurrentProcessId()) + L".dll";
        ASSERT_TRUE(CopyFileW(server.path.c_str(), copy_path.c_str(), FALSE)) << GetLastError();
        other.Load(copy_path);
    }

    static KeyImage ClassImage() { return Capture(HKEY_CLASSES_ROOT, kClassKey); }
    static std::wstring Registered() { return GetText(kClassKey + L"\\InprocServer32", nullptr); }

    com_scope com;
    KeyImage saved_class;
    KeyImage saved_neighbour;
    bool saving_done = false;
    ServerFile server;
    ServerFile other;
    std::wstring copy_path;
};

TEST_F(Registration, WritesTheDllsOwnPathAndMayRegisterAgain) {
    EXPECT_TRUE(SamePath(server.path, ServerPath())) << "loaded from elsewhere";
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    EXPECT_EQ(Registered(), server.path);
    EXPECT_EQ(GetText(kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    const KeyImage first = ClassImage();

    const Answer again = Call(server.do_register);
    EXPECT_EQ(again.status, S_OK) << std::string(again.description.begin(), again.description.end());
    EXPECT_TRUE(ClassImage() == first) << "a second registration changed the keys";
}

TEST_F(Registration, TakesBackAClassThatNamesItsOwnFileInAnotherCase) {
    std::wstring upper = server.path;
    CharUpperW(upper.data());
    SetText(kClassKey + L"\\InprocServer32", nullptr, upper);
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    EXPECT_EQ(Registered(), server.path);
}

// Ways another file can hold the class; each is set up by `hold`, and the
// refusal's description must name `file`.
struct ForeignHolder {
    const char* label;
    std::function<void(std::wstring& file)> hold;
};

TEST_F(Registration, RefusesAClassThatAnotherFileHoldsAndLeavesItIntact) {
    const ForeignHolder holders[] = {
        {"a scratch copy of the server, registered by itself",
         [this](std::wstring& file) {
             LoadCopy();
             ASSERT_EQ(Call(other.do_register).status, S_OK);
             file = other.path;
         }},
        {"another DLL, with keys of its own beside",
         [](std::wstring& file) {
             file = L"C:\\Program Files\\Vendor\\RealComponent.dll";
             SetText(kClassKey, nullptr, L"The real component");
             SetText(kClassKey + L"\\InprocServer32", nullptr, file);
             SetText(kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Both");
             SetText(kClassKey + L"\\ProgID", nullptr, L"Vendor.Component.1");
         }},
        {"another DLL, as an expandable path",
         [](std::wstring& file) {
             SetText(kClassKey + L"\\InprocServer32", nullptr,
                     L"%SystemRoot%\\system32\\othercomponent.dll", REG_EXPAND_SZ);
             file = L"othercomponent.dll";
         }},
        {"a program (LocalServer32)",
         [](std::wstring& file) {
             file = L"C:\\Program Files\\Vendor\\ComponentServer.exe";
             SetText(kClassKey + L"\\LocalServer32", nullptr, file);
         }},
    };
    for (const ForeignHolder& holder : holders) {
        SCOPED_TRACE(holder.label);
        Restore(HKEY_CLASSES_ROOT, kClassKey, {});
        std::wstring file;
        holder.hold(file);
        if (HasFatalFailure()) return;
        const KeyImage before = ClassImage();

        const Answer answer = Call(server.do_register);
        EXPECT_EQ(answer.status, SELFREG_E_CLASS);
        EXPECT_THAT(answer.description, HasSubstr(file));
        EXPECT_TRUE(ClassImage() == before) << "the foreign keys were changed";
        other.Unload();
    }
}

TEST_F(Registration, UnregisteringLeavesAClassThatAnotherFileHolds) {
    LoadCopy();
    ASSERT_EQ(Call(other.do_register).status, S_OK);
    const KeyImage before = ClassImage();
    ASSERT_TRUE(before.exists);

    EXPECT_TRUE(SUCCEEDED(Call(server.do_unregister).status));
    EXPECT_TRUE(ClassImage() == before) << "another file's class lost keys";

    // The holder itself removes it.
    EXPECT_EQ(Call(other.do_unregister).status, S_OK);
    EXPECT_FALSE(ClassImage().exists);
}

TEST_F(Registration, UnregisteringRemovesOnlyItsOwnKeys) {
    SetText(kNeighbourKey + L"\\InprocServer32", nullptr, server.path);  // names our file, but is not our class
    const KeyImage neighbour = Capture(HKEY_CLASSES_ROOT, kNeighbourKey);

    // Registered and unregistered: the class key is gone, the neighbour stays.
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    EXPECT_EQ(Call(server.do_unregister).status, S_OK);
    EXPECT_FALSE(ClassImage().exists);
    EXPECT_TRUE(Capture(HKEY_CLASSES_ROOT, kNeighbourKey) == neighbour);

    // With a key someone else added under the class, only ours go.
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    SetText(kClassKey + L"\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}", nullptr, L"");
    SetText(kClassKey, L"AppID", L"{0B1E2D3C-0000-4C6D-8E7F-90A1B2C3D4E5}");
    EXPECT_EQ(Call(server.do_unregister).status, S_OK);
    const KeyImage left = ClassImage();
    ASSERT_TRUE(left.exists);
    EXPECT_EQ(Registered(), L"(none)");
    ASSERT_EQ(left.subkeys.size(), 1u);
    EXPECT_EQ(left.subkeys[0].first, L"Implemented Categories");
    ASSERT_EQ(left.values.size(), 1u);
    EXPECT_EQ(left.values[0].name, L"AppID");

    // Unregistering what is not registered changes nothing.
    Restore(HKEY_CLASSES_ROOT, kClassKey, {});
    EXPECT_EQ(Call(server.do_unregister).status, S_OK);
    EXPECT_FALSE(ClassImage().exists);
    EXPECT_TRUE(Capture(HKEY_CLASSES_ROOT, kNeighbourKey) == neighbour);
}

}  // namespace
}  // namespace quenbrook::testing
