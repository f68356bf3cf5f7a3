// Program start: creates and loads the main window. A failure while the
// window loads is not the window's to trap; it ends here with the standard
// report of an unhandled failure and a non-zero exit code.

#include <windows.h>

#include <string>

#include "core/com_types.h"
#include "core/failure.h"
#include "window/main_window.h"
#include "window/title.h"

namespace {

// Says what failed, with its status and what the status means, then the
// failure's description when it has one (the component's own, as written).
int ReportUnhandled(const quenbrook::failure& error) {
    std::wstring text = L"An unhandled failure ended Quenbrook.\n\n" + error.Summary();
    if (!error.description().empty()) text += L"\n\n" + error.description();
    MessageBoxW(nullptr, text.c_str(), quenbrook::kTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return error.status() ? static_cast<int>(error.status()) : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const quenbrook::com_scope com;
    if (FAILED(com.status())) {
        return ReportUnhandled(quenbrook::failure(com.status(), L"", L"Initialising the automation runtime"));
    }
    try {
        return quenbrook::RunMainWindow(instance, show);
    } catch (const quenbrook::failure& error) {
        return ReportUnhandled(error);
    } catch (const std::bad_alloc&) {
        return ReportUnhandled(quenbrook::failure(static_cast<std::int32_t>(E_OUTOFMEMORY), L"", L"Running Quenbrook"));
    }
}
