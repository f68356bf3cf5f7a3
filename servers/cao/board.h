#pragma once
// The simulated fieldbus board behind the provider "CaoProv.hilscher.CIF32":
// its settings from the controller's option text, its variables, and its
// memory, which lives in the process, keyed by board number, variable name
// and offset, so that values outlast the objects that wrote them.

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenbrook::cao {

// What a controller's option text selects.
struct BoardSettings {
    int board = 0;               // Board: 0 to 3
    int timeout_ms = 10;         // Timeout: 0 to 60000 milliseconds
    int reset_timeout_ms = 10000;  // ResetTimeout: 0 to 60000 milliseconds
    int generated_names = 0;     // Names: 0 to 1000000 extra tags
};

// A provider the context can open controllers through.
struct Provider {
    std::wstring_view name;
    BoardSettings (*open)(std::wstring_view option);  // throws server::error
};

// The provider of that name (without regard to case).
const Provider& FindProvider(std::wstring_view name);  // throws server::error

// Where an open variable sits in the board's memory.
struct VariablePlace {
    int board = 0;
    std::wstring name;  // as the board writes it
    int offset = 0;     // first slot
    int size = 1;       // slots the variable spans
};

// The board's variable names in the order GetVariableNames gives them.
// A name is written into a buffer of the caller's, so that listing a
// million of them makes no temporaries.
using NameBuffer = std::array<wchar_t, 16>;
std::size_t VariableNameCount(const BoardSettings& settings) noexcept;
std::wstring_view VariableName(std::size_t position, NameBuffer& buffer) noexcept;

// Where the board's variable `name` sits, with its option text
// ("Offset=n, Size=n") choosing the slots.
VariablePlace LocateVariable(const BoardSettings& settings, std::wstring_view name,
                             std::wstring_view option);  // throws server::error

// A copy (the caller owns it) of the value the board keeps at `place`, or
// of the place's initial value when nothing was written there.
void CopyKeptValue(const VariablePlace& place, VARIANT* value);
// Keeps a copy of `value` at `place` once the board can keep it there.
void KeepValue(const VariablePlace& place, const VARIANT& value);  // throws server::error

// "type 8 (VT_BSTR)" for descriptions.
std::wstring TypeText(VARTYPE type);

}  // namespace quenbrook::cao
