// Program start: creates and loads the main window and runs it. A failure
// that escapes the window (while it loads, or from its message loop) ends
// here with a report that says so and a non-zero exit code.

#include <windows.h>

#include <string>
#include <string_view>

#include "base/com_owners.h"
#include "core/failure.h"
#include "core/tester.h"
#include "window/frm_quenbrook.h"
#include "window/title.h"

namespace {

// Says what happened to the program, what failed with its status and what
// the status means, then the failure's description when it has one (the
// component's own, as written). The box has no owner: the window is gone.
int ReportEscaped(std::wstring_view happened, const quenbrook::failure& error) {
    std::wstring text = std::wstring(happened) + L": " + error.Summary();
    if (!error.description().empty()) text += L"\n\n" + error.description();
    MessageBoxW(nullptr, text.c_str(), quenbrook::kTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return error.status() ? static_cast<int>(error.status()) : 1;
}

constexpr wchar_t kCannotStart[] = L"Quenbrook cannot start";
constexpr wchar_t kHasToClose[] = L"Quenbrook has to close";

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const quenbrook::com_scope com;
    if (FAILED(com.status())) {
        return ReportEscaped(kCannotStart,
                             quenbrook::failure(com.status(), L"", L"Initialising the automation runtime"));
    }
    // Form_Load runs start-up while the window is still hidden; once it is
    // shown, a failure no longer stops the start but ends the run.
    bool shown = false;
    try {
        quenbrook::Tester tester;
        quenbrook::frmQuenbrook form(instance, tester);
        form.Load(show);
        shown = true;
        return form.RunMessageLoop();
    } catch (...) {
        return ReportEscaped(shown ? kHasToClose : kCannotStart,
                             quenbrook::EscapedFailure(shown ? L"Running Quenbrook" : L"Starting Quenbrook"));
    }
}
