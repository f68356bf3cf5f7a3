#pragma once
// Registration of a server's classes: it never takes over a class that
// another file holds, and unregistering removes only what it wrote.

#include <windows.h>

#include <span>
#include <string_view>

#include "servers/common/server_kit.h"

namespace quenbrook::server {

// The registry work behind DllRegisterServer and DllUnregisterServer.
// Registering refuses, before writing anything, when a class of the table
// is registered to another file; it then sets error information naming
// that file and returns SELFREG_E_CLASS. Unregistering removes a class's
// keys only when they name this file.
HRESULT RegisterClasses(std::span<const ClassEntry> classes, std::wstring_view path) noexcept;
HRESULT UnregisterClasses(std::span<const ClassEntry> classes, std::wstring_view path) noexcept;

}  // namespace quenbrook::server
