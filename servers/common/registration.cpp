#include "servers/common/registration.h"

#include <olectl.h>
#include <wrl/client.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_any.h"

namespace quenbrook::server {
namespace {

using Microsoft::WRL::ComPtr;

// The platform's type-library marshaler (PSOAInterface): it marshals any
// automation interface from the type library the interface's key names.
constexpr wchar_t kTypeLibraryMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";

#ifdef _WIN64
constexpr wchar_t kPlatform[] = L"win64";
constexpr wchar_t kOtherPlatform[] = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr wchar_t kPlatform[] = L"win32";
constexpr wchar_t kOtherPlatform[] = L"win64";
// On a 32-bit system this flag is ignored and the "other" view is this one.
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

bool SameText(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A text value under HKEY_CLASSES_ROOT (`name` null: the default value), or
// empty. An expandable text comes back expanded: RegGetValueW expands
// REG_EXPAND_SZ and reports it as REG_SZ when RRF_NOEXPAND is not given
// (asking for RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND is an invalid
// parameter, which would hide every holder).
using unique_hkey = unique_any<null_handle_traits<HKEY, &RegCloseKey>>;

// A key under HKEY_CLASSES_ROOT opened to be read (in `view`, or the
// process's own), or none when it cannot be.
unique_hkey OpenKey(const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return {};
    }
    return unique_hkey(key);
}

std::wstring ReadText(const std::wstring& path, const wchar_t* name = nullptr) {
    const unique_hkey key = OpenKey(path);
    if (!key) return {};
    std::wstring text;
    DWORD size = 0;
    if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS &&
        size > 0) {
        text.resize(size / sizeof(wchar_t));
        if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
            ERROR_SUCCESS) {
            size = 0;
        }
        text.resize(wcsnlen(text.c_str(), std::min<std::size_t>(text.size(), size / sizeof(wchar_t))));
    }
    return text;
}

bool KeyExists(const std::wstring& path, REGSAM view = 0) { return static_cast<bool>(OpenKey(path, view)); }

// Whether a registered server file is gone. Only a file that is known not to
// be there counts: a bare name is looked for as the loader would, and any
// other trouble (access, a network path) counts as present.
bool FileIsGone(std::wstring file) {
    if (file.size() >= 2 && file.front() == L'"' && file.back() == L'"') {
        file = file.substr(1, file.size() - 2);
    }
    if (file.find_first_of(L"\\/:") == std::wstring::npos) {
        return SearchPathW(nullptr, file.c_str(), nullptr, 0, nullptr, nullptr) == 0;
    }
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// One value that registration writes under HKEY_CLASSES_ROOT.
struct Value {
    std::wstring key;
    const wchar_t* name;  // null: the key's default value
    std::wstring data;
};
using Values = std::vector<Value>;

LSTATUS Write(const Values& values) {
    for (const Value& value : values) {
        HKEY created = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, value.key.c_str(), 0, nullptr, 0,
                                         KEY_SET_VALUE, nullptr, &created, nullptr);
        if (status != ERROR_SUCCESS) return status;
        const unique_hkey key(created);
        status = RegSetValueExW(key.get(), value.name, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.data.c_str()),
                                static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

bool KeyIsEmpty(const std::wstring& path) {
    const unique_hkey key = OpenKey(path);
    if (!key) return false;
    DWORD subkeys = 1;
    DWORD values = 1;
    RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    return subkeys == 0 && values == 0;
}

// The key that `path` sits in; empty for a key at the top.
std::wstring ParentKey(const std::wstring& path) {
    const std::size_t last = path.find_last_of(L'\\');
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

// Removes each of `values` that still holds what was written, then every key
// on the way up to `top` (included) that nothing else is left in: another
// program's values and subkeys stay, and so do the keys that hold them.
// Returns whether anything was removed.
bool Remove(const Values& values, const std::wstring& top) {
    bool removed = false;
    std::vector<std::wstring> keys;
    for (const Value& value : values) {
        if (SameText(ReadText(value.key, value.name), value.data) &&
            RegDeleteKeyValueW(HKEY_CLASSES_ROOT, value.key.c_str(), value.name) == ERROR_SUCCESS) {
            removed = true;
        }
        for (std::wstring key = value.key; key.size() >= top.size(); key = ParentKey(key)) {
            keys.push_back(key);
        }
    }
    // Deepest first, so that a parent is looked at after its children.
    std::sort(keys.begin(), keys.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::wstring& key : keys) {
        if (KeyIsEmpty(key) && RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS) {
            removed = true;
        }
    }
    return removed;
}

// The automation interfaces of the type library embedded in a server file.
struct Library {
    std::wstring id;       // the library's GUID as text
    std::wstring version;  // "major.minor", in hex as the platform writes it
    WORD major = 0;
    std::wstring help;     // its help string
    struct Interface {
        std::wstring iid;
        std::wstring name;
    };
    std::vector<Interface> interfaces;

    std::wstring Key() const { return L"TypeLib\\" + id; }
    std::wstring PlatformKey(const wchar_t* platform) const {
        return Key() + L"\\" + version + L"\\0\\" + platform;
    }
};

// The library's help string (index -1) or a type's name.
std::wstring Documentation(ITypeLib* library, INT index) {
    unique_bstr text;
    if (FAILED(library->GetDocumentation(index, index < 0 ? nullptr : text.put(),
                                         index < 0 ? text.put() : nullptr, nullptr, nullptr))) {
        return {};
    }
    return to_wstring(text.get());
}

HRESULT ReadLibrary(std::wstring_view path, Library& out) {
    const std::wstring file(path);
    ComPtr<ITypeLib> library;
    HRESULT status = LoadTypeLibEx(file.c_str(), REGKIND_NONE, library.GetAddressOf());
    if (FAILED(status)) return status;
    TLIBATTR* attributes = nullptr;
    status = library->GetLibAttr(&attributes);
    if (FAILED(status)) return status;
    out.id = GuidText(attributes->guid);
    wchar_t version[16];
    swprintf(version, 16, L"%x.%x", attributes->wMajorVerNum, attributes->wMinorVerNum);
    out.version = version;
    out.major = attributes->wMajorVerNum;
    library->ReleaseTLibAttr(attributes);
    out.help = Documentation(library.Get(), -1);
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* type = nullptr;
        if (FAILED(library->GetTypeInfo(i, info.GetAddressOf())) ||
            FAILED(info->GetTypeAttr(&type))) {
            return TYPE_E_CANTLOADLIBRARY;
        }
        // Dual interfaces appear as TKIND_DISPATCH; the same interfaces the
        // platform's own RegisterTypeLib registers.
        if (type->typekind == TKIND_DISPATCH ||
            (type->typekind == TKIND_INTERFACE && (type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION))) {
            out.interfaces.push_back({GuidText(type->guid), Documentation(library.Get(), static_cast<INT>(i))});
        }
        info->ReleaseTypeAttr(type);
    }
    return S_OK;
}

// One thing that registration takes: a class, a ProgID, the type library, an
// interface. `holder` is who holds it now (a file, a class, a library), empty
// when nobody does; `ours` when that is what registration writes; `stale`
// when the holder is a file that is gone.
enum class Kind { Class, ProgId, Library, Interface };

struct Claim {
    Kind kind;
    std::wstring what;  // "The class {...}", for descriptions
    std::wstring holder;
    bool ours = false;
    bool stale = false;
    Values values;      // what registration writes for it
    std::wstring top;   // the key that removal may take away with it

    HRESULT Refusal() const {
        return kind == Kind::Class || kind == Kind::ProgId ? SELFREG_E_CLASS : SELFREG_E_TYPELIB;
    }
    // For a holder that is a file: ours when it is `path`, stale when it is
    // another file that is gone.
    void JudgeFileHolder(std::wstring_view path) {
        ours = SameText(holder, path);
        stale = !ours && FileIsGone(holder);
    }
};

std::wstring ClassKey(const CLSID& clsid) { return L"CLSID\\" + GuidText(clsid); }

// The class's holder: its in-process server file, or else the program of
// its LocalServer32 key; a file that is gone does not hide a program.
void FindClassHolder(Claim& claim, const CLSID& clsid, std::wstring_view path) {
    const std::wstring key = ClassKey(clsid);
    claim.holder = ReadText(key + L"\\InprocServer32");
    if (!claim.holder.empty()) {
        claim.JudgeFileHolder(path);
        if (!claim.stale) return;
    }
    const std::wstring program = ReadText(key + L"\\LocalServer32");
    if (!program.empty()) {
        claim.holder = program;
        claim.stale = false;
    }
}

std::wstring VersionedProgId(const ClassEntry& entry, const Library& library) {
    return std::wstring(entry.prog_id) + L"." + std::to_wstring(library.major);
}

Claim ClassClaim(const ClassEntry& entry, const Library& library, std::wstring_view path) {
    const std::wstring key = ClassKey(*entry.clsid);
    Claim claim{Kind::Class, L"The class " + GuidText(*entry.clsid), {}, false, false,
                {{key, nullptr, entry.description},
                 {key + L"\\InprocServer32", nullptr, std::wstring(path)},
                 {key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
                 {key + L"\\ProgID", nullptr, VersionedProgId(entry, library)},
                 {key + L"\\VersionIndependentProgID", nullptr, entry.prog_id}},
                key};
    FindClassHolder(claim, *entry.clsid, path);
    return claim;
}

// A ProgID is held by the class its CLSID key names.
Claim ProgIdClaim(const ClassEntry& entry, const std::wstring& name, Values values) {
    const std::wstring clsid = GuidText(*entry.clsid);
    values.insert(values.begin(), {{name, nullptr, entry.description}, {name + L"\\CLSID", nullptr, clsid}});
    Claim claim{Kind::ProgId, L"The ProgID " + name, ReadText(name + L"\\CLSID"), false, false,
                std::move(values), name};
    if (!claim.holder.empty()) {
        claim.ours = SameText(claim.holder, clsid);
        claim.holder = L"the class " + claim.holder;
    }
    return claim;
}

// The library's own keys for this bitness; its version key's description
// and flags, which both bitnesses share, come apart (LibrarySharedValues).
Claim LibraryClaim(const Library& library, std::wstring_view path) {
    const std::wstring key = library.PlatformKey(kPlatform);
    Claim claim{Kind::Library,
                L"The type library " + library.id + L" " + library.version + L" (" + kPlatform + L")",
                ReadText(key), false, false,
                {{key, nullptr, std::wstring(path)}}, library.Key()};
    if (!claim.holder.empty()) claim.JudgeFileHolder(path);
    return claim;
}

Values LibrarySharedValues(const Library& library) {
    const std::wstring key = library.Key() + L"\\" + library.version;
    return {{key, nullptr, library.help}, {key + L"\\FLAGS", nullptr, L"0"}};
}

// An interface is held by the library its TypeLib key names, and by the
// proxy its ProxyStubClsid32 key names.
Claim InterfaceClaim(const Library& library, const Library::Interface& item) {
    const std::wstring key = L"Interface\\" + item.iid;
    Claim claim{Kind::Interface, L"The interface " + item.iid + L" (" + item.name + L")", {},
                false, false,
                {{key, nullptr, item.name},
                 {key + L"\\ProxyStubClsid", nullptr, kTypeLibraryMarshaler},
                 {key + L"\\ProxyStubClsid32", nullptr, kTypeLibraryMarshaler},
                 {key + L"\\TypeLib", nullptr, library.id},
                 {key + L"\\TypeLib", L"Version", library.version}},
                key};
    const std::wstring described_by = ReadText(key + L"\\TypeLib");
    const std::wstring proxy = ReadText(key + L"\\ProxyStubClsid32");
    if (!described_by.empty() && !SameText(described_by, library.id)) {
        claim.holder = L"the type library " + described_by;
    } else if (!proxy.empty() && !SameText(proxy, kTypeLibraryMarshaler)) {
        claim.holder = L"the proxy " + proxy;
    } else if (!described_by.empty()) {
        claim.holder = described_by;
        claim.ours = true;
    }
    return claim;
}

// What a class's registration takes: the class, then its versioned and its
// version-independent ProgID, which go with it.
struct ClassClaims {
    Claim server;
    std::vector<Claim> prog_ids;
};

// Everything a server's registration takes: its classes, then the type
// library and the interfaces it describes, which go with it.
struct ServerClaims {
    std::vector<ClassClaims> classes;
    Claim library;
    std::vector<Claim> interfaces;

    // Every claim, each class before its ProgIDs and the library before its
    // interfaces.
    std::vector<const Claim*> All() const {
        std::vector<const Claim*> all;
        for (const ClassClaims& entry : classes) {
            all.push_back(&entry.server);
            for (const Claim& prog_id : entry.prog_ids) all.push_back(&prog_id);
        }
        all.push_back(&library);
        for (const Claim& item : interfaces) all.push_back(&item);
        return all;
    }
};

ServerClaims Claims(std::span<const ClassEntry> classes, const Library& library, std::wstring_view path) {
    ServerClaims claims{{}, LibraryClaim(library, path), {}};
    for (const ClassEntry& entry : classes) {
        const std::wstring versioned = VersionedProgId(entry, library);
        Values current{{std::wstring(entry.prog_id) + L"\\CurVer", nullptr, versioned}};
        claims.classes.push_back({ClassClaim(entry, library, path),
                                  {ProgIdClaim(entry, versioned, {}),
                                   ProgIdClaim(entry, entry.prog_id, std::move(current))}});
    }
    for (const Library::Interface& item : library.interfaces) {
        claims.interfaces.push_back(InterfaceClaim(library, item));
    }
    return claims;
}

// The server's library and everything its registration takes; a library
// that cannot be read fails with error information.
HRESULT ReadClaims(std::span<const ClassEntry> classes, std::wstring_view path, Library& library,
                   ServerClaims& claims) {
    if (const HRESULT status = ReadLibrary(path, library); FAILED(status)) {
        return Fail(status, L"The type library embedded in " + std::wstring(path) + L" cannot be read.",
                    IID_NULL);
    }
    claims = Claims(classes, library, path);
    return S_OK;
}

// Why a class that is not this file's stays: nobody holds it, or who does.
std::wstring NotRemoved(const Claim& server) {
    if (server.holder.empty()) return server.what + L" is not registered. ";
    return server.what + L" is registered to " + server.holder +
           (server.stale ? L", which no longer exists (registering this file replaces that registration). "
                         : L", not to this file. ");
}

}  // namespace

HRESULT RegisterServer(std::span<const ClassEntry> classes, std::wstring_view path) noexcept {
    try {
        Library library;
        ServerClaims claims;
        if (const HRESULT status = ReadClaims(classes, path, library, claims); FAILED(status)) return status;
        std::wstring notes;
        const std::vector<const Claim*> all = claims.All();
        for (const Claim* taken : all) {
            const Claim& claim = *taken;
            if (claim.holder.empty() || claim.ours) continue;
            if (!claim.stale) {
                return Fail(claim.Refusal(),
                            claim.what + L" is already registered to " + claim.holder +
                                L"; it is left as it is and nothing was registered.",
                            IID_NULL);
            }
            if (!notes.empty()) notes += L" ";
            notes += claim.what + L" was registered to " + claim.holder +
                     L", which no longer exists; that stale registration is replaced.";
        }
        for (const Claim* claim : all) {
            if (Write(claim->values) != ERROR_SUCCESS) {
                return Fail(claim->Refusal(), claim->what + L" could not be registered.", IID_NULL);
            }
        }
        if (Write(LibrarySharedValues(library)) != ERROR_SUCCESS) {
            return Fail(SELFREG_E_TYPELIB, L"The type library " + library.id + L" could not be registered.",
                        IID_NULL);
        }
        // What was replaced travels as error information on success: a
        // caller that reads it (scripts/setup) shows it, regsvr32 ignores it.
        if (!notes.empty()) static_cast<void>(Fail(S_OK, notes, IID_NULL));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterServer(std::span<const ClassEntry> classes, std::wstring_view path) noexcept {
    try {
        Library library;
        ServerClaims claims;
        if (const HRESULT status = ReadClaims(classes, path, library, claims); FAILED(status)) return status;
        bool removed = false;
        std::wstring unremoved;
        // A class's ProgIDs go with it, and stay while the other bitness's
        // registration of the class still uses them.
        for (const ClassClaims& entry : claims.classes) {
            const Claim& server = entry.server;
            if (!server.ours) {
                unremoved += NotRemoved(server);
                continue;
            }
            if (!Remove(server.values, server.top)) continue;
            removed = true;
            if (KeyExists(server.top + L"\\InprocServer32", kOtherView)) continue;
            for (const Claim& prog_id : entry.prog_ids) {
                if (prog_id.ours) removed = Remove(prog_id.values, prog_id.top) || removed;
            }
        }
        // The interfaces go with the library, and so does its version key
        // once the other platform's registration of it is gone too.
        const Claim& own = claims.library;
        if (own.ours && Remove(own.values, own.top)) {
            removed = true;
            for (const Claim& item : claims.interfaces) {
                if (item.ours) Remove(item.values, item.top);
            }
            if (!KeyExists(library.PlatformKey(kOtherPlatform))) {
                Remove(LibrarySharedValues(library), library.Key());
            }
        }
        if (!removed) {
            return Fail(SELFREG_E_CLASS, unremoved + L"Nothing was removed.", IID_NULL);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace quenbrook::server
