/*
 * Puts a call log in place of the tester core and drives a real form through the thread's message
 * queue. LoadedForm loads the form on the recorder, and PumpUntil dispatches messages until a
 * condition holds. The log and the window queries then show the outcome.
 */
#include "tests/window_support.h"

namespace quenbrook::testing {

void Recorder::Startup() {
    calls.push_back("Startup");
    if (on_startup) on_startup();
}

void Recorder::Record(const char* name, TesterView& view) {
    calls.push_back(name);
    views.push_back(&view);
}

std::string Joined(const std::vector<std::string>& calls) {
    std::string text = "{";
    for (const std::string& call : calls) text += (text.size() > 1 ? ", " : " ") + call;
    return text + " }";
}

bool PumpUntil(frmQuenbrook& form, const std::function<bool()>& done, const std::function<void(const MSG&)>& seen,
               bool* quit, DWORD limit_ms) {
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Quitting ends the pump at once, but the condition is tested one last time for the
            // result.
            if (message.message == WM_QUIT) {
                if (quit) *quit = true;
                return done();
            }
            form.Dispatch(message);
            if (seen) seen(message);
            if (done()) return true;
        }
        if (GetTickCount64() - start > limit_ms) return false;
        // Waking at least every 50 ms rechecks the condition and the limit even when no message
        // arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return true;
}

LoadedForm::LoadedForm(UINT forced_dpi, int show) : form(GetModuleHandleW(nullptr), recorder, forced_dpi) {
    form.Load(show);
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT RectInParent(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Climbs from the focused window to the direct child of main, so a combo box's inner edit field
// reports the combo's id.
int FocusedId(HWND main) {
    HWND focus = GetFocus();
    while (focus && GetParent(focus) != main) focus = GetParent(focus);
    return focus ? GetDlgCtrlID(focus) : 0;
}

}  // namespace quenbrook::testing
