// Registration of the stand-in controller-access server against the real
// registry of the project's Wine prefix: its class, its ProgIDs and its type
// library; it never takes over what another file holds, replaces what a
// file that is gone held, and unregistering removes only its own keys.
// Each test records every key a registration touches (in both registry
// views) first and puts it back exactly in its teardown, so the
// registration that the test script made before the tests run is left as
// it was found. Last, a client of the multithreaded apartment reaches both
// registered stand-ins through their interfaces.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <olectl.h>
#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cao.h"
#include "converter.h"
#include "base/com_owners.h"
#include "tests/support/helpers.h"
#include "tests/support/run_program.h"

namespace quenbrook::testing {
namespace {

using Microsoft::WRL::ComPtr;
using ::testing::HasSubstr;

// The fixture's tests drive the server's two exported registration entry points against live keys
// under HKEY_CLASSES_ROOT and judge them by key contents, often by whole snapshots taken before
// and after a call. SetUp captures the keys, empties them and then loads the DLL, and that order
// matters because emptying destroys what was there. A test then seeds keys with SetText or with a
// scratch copy's own registration, runs an entry point through Call, and reads the outcome with
// GetText, Capture or Images. TearDown unloads the modules, deletes the scratch files and writes
// the snapshots back.
std::wstring ServerPath() { return WindowsPath(L"" QUENBROOK_CAO_DLL); }

std::wstring GuidText(const GUID& guid) {
    // A GUID in braces takes 38 characters and a terminator, so 40 leaves enough room and the call
    // cannot fail for lack of it.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

#ifdef _WIN64
// Names the subkey that holds the library's file for this build's bitness, as in
// TypeLib\{...}\1.0\0\win64.
const std::wstring kPlatform = L"win64";
const std::wstring kOtherPlatform = L"win32";
// A process sees the view of its own bitness by default, so a 64-bit build needs the 32-bit flag
// to reach the other one, and the reverse.
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const std::wstring kPlatform = L"win32";
const std::wstring kOtherPlatform = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// These strings are built at startup in the order they are defined, and later ones use earlier
// ones, so kClsid must stay above kClassKey and kLibraryKey above kPlatformKey.
const std::wstring kClsid = GuidText(CLSID_CaoRootClass);
const std::wstring kClassKey = L"CLSID\\" + kClsid;
const std::wstring kProgId = L"Quenbrook.CaoSim";
const std::wstring kVersionedProgId = L"Quenbrook.CaoSim.1";
const std::wstring kLibraryKey = L"TypeLib\\" + GuidText(LIBID_CaoLib);
// Below the library's GUID come the version 1.0, the neutral locale 0 and the platform; the
// QueryPathOfRegTypeLib call in the first test asks for the same version and locale.
const std::wstring kPlatformKey = kLibraryKey + L"\\1.0\\0\\" + kPlatform;
const std::wstring kRootInterfaceKey = L"Interface\\" + GuidText(IID_CaoRoot);
// An interface that names this class as its proxy is marshaled from its type library, so it needs
// no proxy DLL but does need a TypeLib key leading to that library.
const std::wstring kTypeLibraryMarshaler = L"{00020424-0000-0000-C000-000000000046}";
// A class next to ours that the tests create, to see that nothing else is
// touched, and to name as another holder.
const std::wstring kNeighbour = L"{0B1E2D3C-4A5B-4C6D-8E7F-90A1B2C3D4E5}";
const std::wstring kNeighbourKey = L"CLSID\\" + kNeighbour;

// Compares spelling without regard to case, as Windows file names do. A short or relative name for
// the same file still counts as different.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The keys of every automation interface of the server's type library.
std::vector<std::wstring> InterfaceKeys() {
    // An empty result means the library could not be loaded or has no matching interfaces; SetUp
    // turns that into a failure by its check on the number of touched keys.
    std::vector<std::wstring> keys;
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it; otherwise the load itself could write
    // the keys under test.
    if (FAILED(LoadTypeLibEx(ServerPath().c_str(), REGKIND_NONE, library.GetAddressOf()))) return keys;
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* type = nullptr;
        if (FAILED(library->GetTypeInfo(i, info.GetAddressOf())) || FAILED(info->GetTypeAttr(&type))) continue;
        // A dual interface is also reported as TKIND_DISPATCH, while classes and enumerations are
        // skipped. The GUID is turned into text before the attributes are released, because that
        // memory belongs to the type info.
        if (type->typekind == TKIND_DISPATCH) keys.push_back(L"Interface\\" + GuidText(type->guid));
        info->ReleaseTypeAttr(type);
    }
    return keys;
}

// ---------------------------------------------------------------------------
// A key's whole content, to compare and to put back, in one registry view.

struct KeyImage {
    // The data is kept as raw bytes with its type, so a value goes back byte for byte, and the
    // same text stored as REG_SZ and as REG_EXPAND_SZ compares as different.
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
        bool operator==(const Value&) const = default;
    };
    // Tells a missing key from an empty one. A default KeyImage therefore means "no such key",
    // which is what Unregistered passes to Restore to delete a key.
    bool exists = false;
    std::vector<Value> values;                              // sorted by name
    std::vector<std::pair<std::wstring, KeyImage>> subkeys;  // sorted by name
    bool operator==(const KeyImage&) const = default;
};

// Works recursively and hands the view down at each level, so a snapshot never mixes the two
// registry views.
KeyImage Capture(const std::wstring& path, REGSAM view = 0) {
    KeyImage image;
    HKEY key = nullptr;
    // Any failure to open gives an image with `exists` false, not just a missing key.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return image;
    }
    image.exists = true;
    for (DWORD i = 0;; ++i) {
        // The registry limits a value name to 16383 characters, so this holds the longest one and
        // its terminator.
        wchar_t name[16384];
        DWORD name_size = 16384;
        DWORD type = 0;
        DWORD data_size = 0;
        // The first call passes no data buffer and learns the name, type and data size; the second
        // one, with a buffer of that size, fetches the bytes.
        if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &data_size) !=
            ERROR_SUCCESS) {
            break;
        }
        KeyImage::Value value{name, type, std::vector<BYTE>(data_size)};
        // The first call replaced the buffer's capacity with the length of the name it found, so
        // the capacity is set again or the second call would find the buffer too small.
        name_size = 16384;
        RegEnumValueW(key, i, name, &name_size, nullptr, &type, value.data.data(), &data_size);
        value.data.resize(data_size);
        image.values.push_back(std::move(value));
    }
    for (DWORD i = 0;; ++i) {
        // A single key name has at most 255 characters, plus the terminator.
        wchar_t name[256];
        DWORD name_size = 256;
        if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // Subkeys are first listed with blank images and filled in after this key is closed, so a
        // deep tree does not keep a handle open for each level.
        image.subkeys.emplace_back(name, KeyImage{});
    }
    RegCloseKey(key);
    for (auto& [name, sub] : image.subkeys) sub = Capture(path + L"\\" + name, view);
    auto by_name = [](const auto& a, const auto& b) {
        // Ignores case, as the registry does for names. Two names in one key cannot differ by case
        // alone, so the order is fully determined, and snapshots compare equal whatever order the
        // registry lists them in.
        return CompareStringOrdinal(a.first.c_str(), -1, b.first.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    };
    std::sort(image.subkeys.begin(), image.subkeys.end(), by_name);
    std::sort(image.values.begin(), image.values.end(), [](const auto& a, const auto& b) {
        return CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    return image;
}

// Adds to whatever the key already holds, so an exact result needs Restore, which clears the key
// first. It returns void because the ASSERT macros need that.
void Write(const std::wstring& path, const KeyImage& image, REGSAM view) {
    if (!image.exists) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const KeyImage::Value& value : image.values) {
        // The default value is enumerated with an empty name and is written back by passing no
        // name.
        RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                       value.data.data(), static_cast<DWORD>(value.data.size()));
    }
    RegCloseKey(key);
    for (const auto& [name, sub] : image.subkeys) Write(path + L"\\" + name, sub, view);
}

// Makes `path` hold exactly `image` (or not exist).
void Restore(const std::wstring& path, const KeyImage& image, REGSAM view = 0) {
    // If the key cannot be opened there is nothing to clear and Write runs at once. With a blank
    // image Write does nothing, so the key ends up absent.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        // With no subkey named, this removes the contents but leaves the key itself, which the
        // RegDeleteKeyExW call below then deletes. That call needs the key to have no subkeys and
        // takes the view explicitly.
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        RegDeleteKeyExW(HKEY_CLASSES_ROOT, path.c_str(), view, 0);
    }
    Write(path, image, view);
}

// Creates missing parent keys on the way, so a test can seed a deep path in one call. A null name
// sets the key's default value.
void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text,
             DWORD type = REG_SZ, REGSAM view = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The stored size is in bytes and includes the terminator: "open" has 4 characters, so (4 + 1)
    // * 2 = 10 bytes are written.
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Reads in the process's own view. A failed read gives "(none)", so a missing value cannot be
// mistaken for one that holds empty text.
std::wstring GetText(const std::wstring& path, const wchar_t* name = nullptr) {
    wchar_t text[2048] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return L"(none)";
    }
    return text;
}

bool Exists(const std::wstring& path) { return Capture(path).exists; }

// ---------------------------------------------------------------------------

// One server file loaded into the test: the built DLL or a scratch copy.
struct ServerFile {
    HMODULE module = nullptr;
    std::wstring path;  // as the module reports it
    // The calling convention is part of the type because a 32-bit build would corrupt the stack if
    // caller and callee disagreed on it. Both pointers are valid only while the module stays
    // loaded.
    HRESULT(STDAPICALLTYPE* do_register)() = nullptr;
    HRESULT(STDAPICALLTYPE* do_unregister)() = nullptr;

    // A failed ASSERT here leaves only this method, so a caller that goes on must look at
    // HasFatalFailure, as the table-driven tests do after their `hold` step.
    void Load(const std::wstring& file) {
        module = LoadLibraryW(file.c_str());
        ASSERT_NE(module, nullptr) << "cannot load the server, error " << GetLastError();
        wchar_t name[MAX_PATH];
        // Both arguments are evaluated before assign copies anything, so the buffer is filled by
        // then and the returned length bounds the copy. Tests expect the registry to hold exactly
        // this spelling.
        path.assign(name, GetModuleFileNameW(module, name, MAX_PATH));
        do_register = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            GetProcAddress(module, "DllRegisterServer"));
        do_unregister = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_NE(do_register, nullptr);
        ASSERT_NE(do_unregister, nullptr);
    }
    // Clearing the handle makes a second call harmless, which TearDown relies on after a test has
    // already unloaded the copy. The path stays readable, but the entry pointers must not be
    // called any more.
    void Unload() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
};

// The status of a call and the description it left as error information
// (a refusal's, or a successful registration's note).
struct Answer {
    // The description can be set on success too, so tests check it together with the status and
    // not as a sign of failure.
    HRESULT status;
    std::wstring description;
};

Answer Call(HRESULT(STDAPICALLTYPE* entry)()) {
    // Error information belongs to the thread and outlives a call; without this reset, a
    // description left by an earlier call could be taken for this one's.
    SetErrorInfo(0, nullptr);
    const HRESULT status = entry();
    return {status, TakeErrorInfo().description};
}

// The exit code of the platform's regsvr32 (of this test's bitness) run
// silently on `file`.
DWORD RunRegsvr32(const std::wstring& options, const std::wstring& file) {
    // The path is quoted because it may contain spaces, and /s keeps regsvr32 from waiting on a
    // message box, so the exit code is the result to test.
    const ProgramRun run = RunProgram(SystemProgram(L"regsvr32.exe") + L" /s " + options + L" \"" + file + L"\"");
    EXPECT_TRUE(run.started) << "cannot start regsvr32";
    return run.exit_code;
}

// What the program that scripts/setup registers with prints for `file`.
ProgramRun RunRegisteringProgram(const std::wstring& file) {
    return RunProgram(L"\"" + WindowsPath(L"" QUENBROOK_REGISTER_TOOL) + L"\" \"" + file + L"\"");
}

// A key the registration touches, in the view it is in.
struct TouchedKey {
    std::wstring path;
    REGSAM view;
};

// `touched` and `saved` run in parallel: saved[i] is the content of touched[i] before the test.
// Nothing may be added to or reordered in `touched` after SetUp, or TearDown would restore the
// wrong content.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com.status()));
        // The class key is listed twice because each registry view has its own CLSID tree. The
        // ProgIDs and the type library key are shared between the views, so one entry covers them.
        touched = {{kClassKey, 0},   {kClassKey, kOtherView}, {kProgId, 0},
                   {kVersionedProgId, 0}, {kLibraryKey, 0},  {kNeighbourKey, 0}};
        for (const std::wstring& key : InterfaceKeys()) touched.push_back({key, 0});
        // Six entries are fixed, so seven means at least one interface was found. With none,
        // interface keys would go unsaved and unchecked.
        ASSERT_GE(touched.size(), 7u) << "the server's type library has no interfaces";
        for (const TouchedKey& key : touched) saved.push_back(Capture(key.path, key.view));
        // GoogleTest runs TearDown even after a fatal failure in SetUp. This flag keeps it from
        // restoring out of an empty or half-filled `saved`.
        saving_done = true;
        Unregistered();  // every test starts there
        server.Load(ServerPath());
    }

    // Modules are unloaded first because Windows does not delete the file of a loaded DLL. Scratch
    // files that a test has already deleted simply fail to delete again, and that result is
    // ignored.
    void TearDown() override {
        server.Unload();
        other.Unload();
        for (const std::wstring& file : scratch) DeleteFileW(file.c_str());
        if (!saving_done) return;
        for (std::size_t i = 0; i < touched.size(); ++i) {
            Restore(touched[i].path, saved[i], touched[i].view);
            // Reads the key back and compares, because Write does not check the result of setting
            // each value.
            EXPECT_TRUE(Capture(touched[i].path, touched[i].view) == saved[i])
                << Narrow(touched[i].path) << " was not put back";
        }
    }

    std::wstring ScratchPath(const wchar_t* name) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // The process id keeps test programs running side by side from sharing a file. Within one
        // process the same name gives the same path, so repeated calls reuse the file. The path is
        // noted before the file exists, so a half-made file is removed too.
        scratch.push_back(std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId()) + L".dll");
        return scratch.back();
    }

    // Nothing of the server registered, in either view.
    void Unregistered() {
        // Deletes keys outright, so it may run only after SetUp has saved them.
        for (const TouchedKey& key : touched) Restore(key.path, {}, key.view);
    }

    // A scratch copy of the server under another name: "another file".
    void LoadCopy() {
        // Copied from the loaded module's own path, so `server` must be loaded first. `other` must
        // be unloaded by then, as Load overwrites its handle. The different path makes Windows
        // load a second module that reports its own file name.
        const std::wstring copy = ScratchPath(L"QuenbrookCaoSimCopy");
        ASSERT_TRUE(CopyFileW(server.path.c_str(), copy.c_str(), FALSE)) << GetLastError();
        other.Load(copy);
    }

    // An existing file that is not the server.
    std::wstring ForeignFile() {
        const std::wstring file = ScratchPath(L"RealComponent");
        // The file stays empty: the tests need a path that exists, not a library that loads.
        // CREATE_ALWAYS lets several table rows reuse the path.
        const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        CloseHandle(handle);
        return file;
    }

    // Everything the registration touches, as it is now.
    std::vector<KeyImage> Images() const {
        // The images follow the order of `touched`, so two results can be compared directly as
        // vectors.
        std::vector<KeyImage> images;
        for (const TouchedKey& key : touched) images.push_back(Capture(key.path, key.view));
        return images;
    }
    static std::wstring Registered() { return GetText(kClassKey + L"\\InprocServer32"); }

    com_scope com;
    std::vector<TouchedKey> touched;
    std::vector<KeyImage> saved;
    bool saving_done = false;
    ServerFile server;
    ServerFile other;
    std::vector<std::wstring> scratch;
};

TEST_F(Registration, WritesItsClassProgIdsAndTypeLibraryAndMayRegisterAgain) {
    EXPECT_TRUE(SamePath(server.path, ServerPath())) << "loaded from elsewhere";
    const Answer first = Call(server.do_register);
    ASSERT_EQ(first.status, S_OK) << Narrow(first.description);
    // Call cleared the error information beforehand, so an empty text here shows that this
    // registration left no note.
    EXPECT_EQ(first.description, L"") << "a note, with nothing replaced";

    // A null `name` stands for the key's default value.
    struct Row {
        const char* label;
        std::wstring key;
        const wchar_t* name;
        std::wstring expected;
    };
    const Row rows[] = {
        {"the server file", kClassKey + L"\\InprocServer32", nullptr, server.path},
        {"the threading model", kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {"the class's ProgID", kClassKey + L"\\ProgID", nullptr, kVersionedProgId},
        {"the class's version-independent ProgID", kClassKey + L"\\VersionIndependentProgID", nullptr, kProgId},
        {"the versioned ProgID's class", kVersionedProgId + L"\\CLSID", nullptr, kClsid},
        {"the ProgID's class", kProgId + L"\\CLSID", nullptr, kClsid},
        {"the ProgID's current version", kProgId + L"\\CurVer", nullptr, kVersionedProgId},
        {"the type library's file", kPlatformKey, nullptr, server.path},
        {"CaoRoot's marshaler", kRootInterfaceKey + L"\\ProxyStubClsid32", nullptr, kTypeLibraryMarshaler},
        {"CaoRoot's type library", kRootInterfaceKey + L"\\TypeLib", nullptr, GuidText(LIBID_CaoLib)},
        {"CaoRoot's type library version", kRootInterfaceKey + L"\\TypeLib", L"Version", L"1.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(GetText(row.key, row.name), row.expected);
    }
    for (const std::wstring& key : InterfaceKeys()) {
        SCOPED_TRACE(Narrow(key));
        EXPECT_EQ(GetText(key + L"\\ProxyStubClsid32"), kTypeLibraryMarshaler);
    }
    // The platform reads them as written.
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kProgId.c_str(), &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_CaoRootClass);
    // The caller owns this string, so it is freed after its text has been compared.
    BSTR library_path = nullptr;
    EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_CaoLib, 1, 0, 0, &library_path), S_OK);
    EXPECT_TRUE(SamePath(to_wstring(library_path), server.path));
    SysFreeString(library_path);

    // Comparing whole images, not just the rows above, also catches a second run that adds keys or
    // values the table does not name.
    const std::vector<KeyImage> registered = Images();
    const Answer again = Call(server.do_register);
    EXPECT_EQ(again.status, S_OK) << Narrow(again.description);
    EXPECT_TRUE(Images() == registered) << "a second registration changed the keys";
}

// The upper-cased path still names the server's own file. A case-sensitive comparison would take
// it for another file that exists and refuse; the server must accept it and write back its own
// spelling.
TEST_F(Registration, TakesBackAClassThatNamesItsOwnFileInAnotherCase) {
    std::wstring upper = server.path;
    // Changes the characters in place and keeps the length, so the string's own buffer can be
    // used.
    CharUpperW(upper.data());
    SetText(kClassKey + L"\\InprocServer32", nullptr, upper);
    SetText(kPlatformKey, nullptr, upper);
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    EXPECT_EQ(Registered(), server.path);
    EXPECT_EQ(GetText(kPlatformKey), server.path);
}

// Ways someone else can hold what the server registers; each is set up by
// `hold`, and the refusal's description must name `holder`.
struct ForeignHolder {
    const char* label;
    HRESULT status;
    // The holder's name comes back through a parameter because the ASSERT macros inside need a
    // function that returns void.
    std::function<void(std::wstring& holder)> hold;
};

TEST_F(Registration, RefusesWhatAnotherHoldsAndLeavesItIntact) {
    const ForeignHolder holders[] = {
        {"a scratch copy of the server, registered by itself", SELFREG_E_CLASS,
         [this](std::wstring& holder) {
             // The copy registers its own path, so the class and the type library are both held by
             // another existing file; the refusal expected is the one for the class.
             LoadCopy();
             ASSERT_EQ(Call(other.do_register).status, S_OK);
             holder = other.path;
         }},
        {"another DLL, with keys of its own beside", SELFREG_E_CLASS,
         [this](std::wstring& holder) {
             // The file must really exist: a path to a missing file would be replaced, as the next
             // test shows, and not refused.
             holder = ForeignFile();
             SetText(kClassKey, nullptr, L"The real component");
             SetText(kClassKey + L"\\InprocServer32", nullptr, holder);
             SetText(kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Both");
             SetText(kClassKey + L"\\ProgID", nullptr, L"Vendor.Component.1");
         }},
        {"another DLL, as an expandable path", SELFREG_E_CLASS,
         [](std::wstring& holder) {
             // The description may show this path expanded or not, so the expected holder is just
             // the tail that both forms have in common.
             SetText(kClassKey + L"\\InprocServer32", nullptr, L"%SystemRoot%\\system32\\ole32.dll",
                     REG_EXPAND_SZ);
             holder = L"\\system32\\ole32.dll";
         }},
        {"a program (LocalServer32)", SELFREG_E_CLASS,
         [](std::wstring& holder) {
             holder = L"C:\\Program Files\\Vendor\\ComponentServer.exe";
             SetText(kClassKey + L"\\LocalServer32", nullptr, holder);
         }},
        {"a program beside a DLL that is gone", SELFREG_E_CLASS,
         [](std::wstring& holder) {
             holder = L"C:\\Program Files\\Vendor\\ComponentServer.exe /automation";
             // On its own, this missing DLL would count as stale and be replaced. The
             // LocalServer32 entry beside it must still turn the outcome into a refusal.
             SetText(kClassKey + L"\\InprocServer32", nullptr, L"Z:\\nonexistent\\gone.dll");
             SetText(kClassKey + L"\\LocalServer32", nullptr, holder);
         }},
        {"the ProgID, naming another class", SELFREG_E_CLASS,
         [](std::wstring& holder) {
             // The class key itself is free here, so the conflict must be found through the ProgID
             // alone.
             SetText(kProgId + L"\\CLSID", nullptr, kNeighbour);
             holder = L"the class " + kNeighbour;
         }},
        {"the versioned ProgID, naming another class", SELFREG_E_CLASS,
         [](std::wstring& holder) {
             SetText(kVersionedProgId, nullptr, L"Someone else's component");
             SetText(kVersionedProgId + L"\\CLSID", nullptr, kNeighbour);
             holder = kNeighbour;
         }},
        {"the type library, registered to another file", SELFREG_E_TYPELIB,
         [this](std::wstring& holder) {
             // The class is free and just the library is held. As the snapshots must match
             // afterwards, the server has to find this conflict without leaving class keys behind.
             holder = ForeignFile();
             SetText(kPlatformKey, nullptr, holder);
         }},
        {"an interface, described by another type library", SELFREG_E_TYPELIB,
         [](std::wstring& holder) {
             holder = L"{7E0B2C1D-0000-4A5B-8C6D-1E2F3A4B5C6D}";
             // The proxy below is the expected marshaler, so the foreign library GUID is the one
             // thing that can cause the refusal.
             SetText(kRootInterfaceKey + L"\\TypeLib", nullptr, holder);
             SetText(kRootInterfaceKey + L"\\ProxyStubClsid32", nullptr, kTypeLibraryMarshaler);
         }},
        {"an interface, served by another proxy", SELFREG_E_TYPELIB,
         [](std::wstring& holder) {
             holder = kNeighbour;
             SetText(kRootInterfaceKey + L"\\ProxyStubClsid32", nullptr, holder);
         }},
    };
    for (const ForeignHolder& row : holders) {
        SCOPED_TRACE(row.label);
        // Starts each row from empty keys, so a refusal cannot come from what the row before it
        // left.
        Unregistered();
        std::wstring holder;
        row.hold(holder);
        // A failed ASSERT in `hold` ends just that lambda; without this check the row would go on
        // with keys half set up.
        if (HasFatalFailure()) return;
        // Taken after `hold`, so the holder's own keys are part of what must survive the refused
        // call.
        const std::vector<KeyImage> before = Images();

        const Answer answer = Call(server.do_register);
        EXPECT_EQ(answer.status, row.status);
        EXPECT_THAT(answer.description, HasSubstr(holder));
        EXPECT_THAT(answer.description, HasSubstr(L"nothing was registered"));
        EXPECT_TRUE(Images() == before) << "something was written";
        // Just the first row loads a copy; for the others this does nothing. It frees the handle
        // so that a later row could load one.
        other.Unload();
    }
}

TEST_F(Registration, ReplacesWhatAFileThatIsGoneHeldAndSaysSo) {
    struct Stale {
        const char* label;
        std::function<void(std::wstring& gone)> hold;
    };
    const Stale rows[] = {
        {"a deleted copy of the server",
         [this](std::wstring& gone) {
             LoadCopy();
             ASSERT_EQ(Call(other.do_register).status, S_OK);
             // The path is noted before the file goes, since the note must name it. The unload has
             // to come before the delete, which fails while the DLL is loaded.
             gone = other.path;
             other.Unload();
             ASSERT_TRUE(DeleteFileW(gone.c_str()));
         }},
        {"a moved build, as a bare file name", [](std::wstring& gone) {
             // A name without a folder must also be recognised as a file that cannot be found.
             gone = L"QuenbrookCaoSimNowhere.dll";
             SetText(kClassKey + L"\\InprocServer32", nullptr, gone);
         }},
        {"a type library whose file is gone", [](std::wstring& gone) {
             gone = L"Z:\\nonexistent\\QuenbrookCaoSim.dll";
             SetText(kPlatformKey, nullptr, gone);
         }},
    };
    for (const Stale& row : rows) {
        SCOPED_TRACE(row.label);
        Unregistered();
        std::wstring gone;
        row.hold(gone);
        if (HasFatalFailure()) return;

        const Answer answer = Call(server.do_register);
        EXPECT_EQ(answer.status, S_OK) << Narrow(answer.description);
        // The note must join the old path and the reason, as in "QuenbrookCaoSimNowhere.dll, which
        // no longer exists".
        EXPECT_THAT(answer.description, HasSubstr(gone + L", which no longer exists"));
        // Both entries must end up naming this server, even in the rows where just one of them was
        // stale.
        EXPECT_EQ(Registered(), server.path);
        EXPECT_EQ(GetText(kPlatformKey), server.path);
    }
}

TEST_F(Registration, UnregisteringThatRemovesNothingFails) {
    // Not registered at all.
    Answer answer = Call(server.do_unregister);
    EXPECT_EQ(answer.status, SELFREG_E_CLASS);
    EXPECT_THAT(answer.description, HasSubstr(kClsid + L" is not registered"));

    // Registered to another file: its keys stay, and regsvr32 says it failed.
    LoadCopy();
    ASSERT_EQ(Call(other.do_register).status, S_OK);
    // This snapshot serves for both refusals below, first while the copy exists and again after it
    // has been deleted.
    const std::vector<KeyImage> before = Images();
    answer = Call(server.do_unregister);
    EXPECT_EQ(answer.status, SELFREG_E_CLASS);
    EXPECT_THAT(answer.description, HasSubstr(L"registered to " + other.path + L", not to this file"));
    // Runs in a separate process, so it also shows that the refusal reaches the exit code that
    // scripts see.
    EXPECT_NE(RunRegsvr32(L"/u", server.path), 0u);
    EXPECT_TRUE(Images() == before) << "another file's registration lost keys";

    // That file is gone: still not ours to remove, but registering repairs it.
    const std::wstring gone = other.path;
    other.Unload();
    ASSERT_TRUE(DeleteFileW(gone.c_str()));
    answer = Call(server.do_unregister);
    EXPECT_EQ(answer.status, SELFREG_E_CLASS);
    EXPECT_THAT(answer.description, HasSubstr(gone + L", which no longer exists"));
    EXPECT_TRUE(Images() == before);
    // Registering may replace a holder whose file is gone although unregistering may not remove
    // it. Once this has put the server's own path in, the /u run below succeeds.
    EXPECT_EQ(RunRegsvr32(L"", server.path), 0u);
    EXPECT_EQ(Registered(), server.path);
    EXPECT_EQ(RunRegsvr32(L"/u", server.path), 0u);
    EXPECT_FALSE(Exists(kClassKey));
}

// scripts/setup registers through this program: it prints what regsvr32
// keeps to itself.
TEST_F(Registration, TheRegisteringProgramPrintsTheServersDescription) {
    const std::wstring holder = ForeignFile();
    SetText(kClassKey + L"\\InprocServer32", nullptr, holder);
    ProgramRun run = RunRegisteringProgram(server.path);
    EXPECT_EQ(run.exit_code, 1u);
    // 0x80040201 is SELFREG_E_CLASS, the same status the tests above get by calling the entry
    // point directly.
    EXPECT_THAT(run.output, HasSubstr("(0x80040201): The class " + Narrow(kClsid) +
                                      " is already registered to " + Narrow(holder) +
                                      "; it is left as it is and nothing was registered."));
    EXPECT_EQ(Registered(), holder);

    const std::wstring gone = L"Z:\\nonexistent\\QuenbrookCaoSim.dll";
    // Overwrites the existing holder with a missing one, so the same command must now succeed and
    // print a note in place of the refusal.
    SetText(kClassKey + L"\\InprocServer32", nullptr, gone);
    run = RunRegisteringProgram(server.path);
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_THAT(run.output, HasSubstr(Narrow(gone) + ", which no longer exists"));
    EXPECT_EQ(Registered(), server.path);
}

TEST_F(Registration, UnregisteringRemovesOnlyItsOwnKeys) {
    // Unregistering must go by class id and not by searching for the server's path, or this key
    // would be lost.
    SetText(kNeighbourKey + L"\\InprocServer32", nullptr, server.path);  // names our file, but is not our class
    const KeyImage neighbour = Capture(kNeighbourKey);

    // Registered and unregistered: every key is gone, the neighbour stays.
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    EXPECT_EQ(Call(server.do_unregister).status, S_OK);
    for (const TouchedKey& key : touched) {
        SCOPED_TRACE(Narrow(key.path));
        if (key.path != kNeighbourKey) {
            EXPECT_FALSE(Capture(key.path, key.view).exists);
        }
    }
    EXPECT_TRUE(Capture(kNeighbourKey) == neighbour);

    // With keys and values someone else added, only ours go.
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    // The missing parent key is created too, so one foreign subkey, "Implemented Categories",
    // appears directly under the class.
    SetText(kClassKey + L"\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}", nullptr, L"");
    SetText(kClassKey, L"AppID", L"{0B1E2D3C-0000-4C6D-8E7F-90A1B2C3D4E5}");
    SetText(kProgId + L"\\Shell", nullptr, L"open");
    SetText(kVersionedProgId + L"\\CLSID", nullptr, kNeighbour);  // since taken over by another class
    SetText(kRootInterfaceKey + L"\\TypeLib", nullptr, L"{7E0B2C1D-0000-4A5B-8C6D-1E2F3A4B5C6D}");
    // Taken after the two takeovers above, because the keys must stay exactly as their new holders
    // have them.
    const KeyImage versioned = Capture(kVersionedProgId);
    const KeyImage root_interface = Capture(kRootInterfaceKey);
    EXPECT_EQ(Call(server.do_unregister).status, S_OK);
    const KeyImage left = Capture(kClassKey);
    ASSERT_TRUE(left.exists);
    EXPECT_EQ(Registered(), L"(none)");
    // One subkey left means that InprocServer32, ProgID and VersionIndependentProgID are gone. The
    // ASSERT also guards the index below.
    ASSERT_EQ(left.subkeys.size(), 1u);
    EXPECT_EQ(left.subkeys[0].first, L"Implemented Categories");
    // With AppID as the one value left, the class's default value must be absent too.
    ASSERT_EQ(left.values.size(), 1u);
    EXPECT_EQ(left.values[0].name, L"AppID");
    const KeyImage prog_id = Capture(kProgId);
    ASSERT_EQ(prog_id.subkeys.size(), 1u);
    EXPECT_EQ(prog_id.subkeys[0].first, L"Shell");
    EXPECT_TRUE(prog_id.values.empty());
    EXPECT_TRUE(Capture(kVersionedProgId) == versioned);
    EXPECT_TRUE(Capture(kRootInterfaceKey) == root_interface);
    // No other platform is registered under the library here, so its key goes completely; the next
    // test covers the shared case.
    EXPECT_FALSE(Exists(kLibraryKey));
    EXPECT_TRUE(Capture(kNeighbourKey) == neighbour);
}

TEST_F(Registration, UnregisteringKeepsWhatTheOtherBitnessesRegistrationShares) {
    ASSERT_EQ(Call(server.do_register).status, S_OK);
    // The other bitness's server: its class in the other registry view,
    // its platform under the shared type library key.
    const std::wstring other_file = L"Z:\\elsewhere\\QuenbrookCaoSim.dll";
    SetText(kClassKey + L"\\InprocServer32", nullptr, other_file, REG_SZ, kOtherView);
    SetText(kLibraryKey + L"\\1.0\\0\\" + kOtherPlatform, nullptr, other_file);

    EXPECT_EQ(Call(server.do_unregister).status, S_OK);
    // Looks in the process's own view, so the class seeded in the other view does not count.
    EXPECT_FALSE(Exists(kClassKey));
    EXPECT_FALSE(Exists(kPlatformKey));
    EXPECT_FALSE(Exists(kRootInterfaceKey));
    // Both bitnesses use the same ProgID keys, and the class is still registered in the other
    // view, so removing them would leave that server without its names.
    EXPECT_EQ(GetText(kProgId + L"\\CLSID"), kClsid) << "the other bitness's scripts need it";
    EXPECT_EQ(GetText(kVersionedProgId + L"\\CLSID"), kClsid);
    // The version's FLAGS value serves both platforms, so it must stay as long as the other
    // platform's key does.
    EXPECT_EQ(GetText(kLibraryKey + L"\\1.0\\FLAGS"), L"0");
    EXPECT_EQ(GetText(kLibraryKey + L"\\1.0\\0\\" + kOtherPlatform), other_file);
}

// ---------------------------------------------------------------------------
// Both stand-ins as registered by the test script, from a thread of the
// multithreaded apartment: the classes are Apartment-threaded, so each
// call crosses to the apartment COM made for them, through the platform's
// type-library marshaler.

TEST(MultithreadedClient, ReachesBothStandInsThroughTheirInterfaces) {
    // COM apartments belong to threads, so a fresh thread can join the multithreaded one whatever
    // the test's main thread has joined.
    std::thread client([] {
        // Declared first so that it is destroyed last: the interface pointers below are released
        // while COM is still initialised on this thread.
        com_scope mta(COINIT_MULTITHREADED);
        ASSERT_TRUE(SUCCEEDED(mta.status()));

        ComPtr<CaoRoot> root;
        ASSERT_EQ(CoCreateInstance(CLSID_CaoRootClass, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(root.GetAddressOf())),
                  S_OK);
        ComPtr<CaoContextList> contexts;
        // The returned pointer is itself an interface that has to be marshaled back, so this tests
        // more than the first object's own proxy.
        EXPECT_EQ(root->GetContextList(contexts.GetAddressOf()), S_OK);
        EXPECT_TRUE(contexts);

        ComPtr<ValueTextConverter> converter;
        ASSERT_EQ(CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(converter.GetAddressOf())),
                  S_OK);
        unique_variant value;
        // The number before the comma is the type code and 3 is VT_I4, so the result must be a
        // 32-bit integer holding -42.
        unique_bstr text = make_bstr(L"3,-42");
        EXPECT_EQ(converter->TextToValue(text.get(), value.put()), S_OK);
        EXPECT_EQ(value.get().vt, VT_I4);
        EXPECT_EQ(value.get().lVal, -42);
    });
    // A failed ASSERT in the lambda ends just the thread, so the join is still reached; destroying
    // a thread object that was not joined would end the whole program.
    client.join();
}

}  // namespace
}  // namespace quenbrook::testing
