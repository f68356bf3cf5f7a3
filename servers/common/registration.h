#pragma once
// Registration of a server: its classes, their ProgIDs and the type library
// embedded in the DLL, so that scripts can create the classes by name and
// the platform's type-library marshaler serves clients of any apartment.
// It never takes over what another file holds, and unregistering removes
// only what it wrote.

#include <windows.h>

#include <span>
#include <string_view>

#include "servers/common/server_kit.h"

namespace quenbrook::server {

// The registry work behind DllRegisterServer. What it writes:
//   CLSID\{class}: the description, InprocServer32 (`path`, Apartment),
//     ProgID and VersionIndependentProgID;
//   the ProgIDs <prog_id>.<major> and <prog_id> (with CurVer), each naming
//     the class; <major> is the type library's major version;
//   TypeLib\{library}\<version>\0\win32 or win64 = `path`, and
//     Interface\{iid} for each automation interface of the library, marshalled
//     by the type-library marshaler.
// It refuses, before writing anything, when one of these is held by someone
// else: a class registered to another file that exists, a ProgID naming
// another class, the type library registered to another file that exists,
// an interface described by another type library or served by another
// proxy. It then sets error information naming the holder and returns
// SELFREG_E_CLASS (SELFREG_E_TYPELIB for the library and its interfaces).
// A holder whose file no longer exists is stale: it is replaced, and the
// registration succeeds with error information that says what it replaced.
HRESULT RegisterServer(std::span<const ClassEntry> classes, std::wstring_view path) noexcept;

// The registry work behind DllUnregisterServer: removes what RegisterServer
// wrote, only where it names this file (and this class, this library), each
// value only while it holds what was written, each key only when nothing
// else is left in it. The ProgIDs and the library's shared keys, which both
// bitnesses' registrations use, stay while the other bitness's registration
// is there. When it removes nothing at all it fails with SELFREG_E_CLASS and
// error information that says who holds what.
HRESULT UnregisterServer(std::span<const ClassEntry> classes, std::wstring_view path) noexcept;

}  // namespace quenbrook::server
