// Program start: creates and loads the main window. A failure while the
// window loads is not the window's to trap; it ends here with the standard
// report of an unhandled failure and a non-zero exit code.

#include <windows.h>

#include <cwchar>
#include <string>

#include "core/com_types.h"
#include "core/failure.h"
#include "window/main_window.h"

namespace {

int ReportUnhandled(std::wstring_view description, std::int32_t status) {
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(status));
    const std::wstring text = L"Quenbrook cannot start: an unhandled failure ended the program.\n\n" +
                              std::wstring(description) + L"\n\nStatus: " + code;
    MessageBoxW(nullptr, text.c_str(), L"Quenbrook", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return status ? static_cast<int>(status) : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const quenbrook::com_scope com;
    if (FAILED(com.status())) {
        return ReportUnhandled(L"The automation runtime could not be initialised.", com.status());
    }
    try {
        return quenbrook::RunMainWindow(instance, show);
    } catch (const quenbrook::failure& error) {
        return ReportUnhandled(error.description(), error.status());
    } catch (const std::bad_alloc&) {
        return ReportUnhandled(L"Out of memory.", static_cast<std::int32_t>(E_OUTOFMEMORY));
    }
}
