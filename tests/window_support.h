#pragma once
// What the window tests share: a recorder in place of the tester core, a
// loaded frmQuenbrook, and a message pump that stops on a condition.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/operations.h"
#include "window/frm_quenbrook.h"
#include "window/layout.h"

namespace quenbrook::testing {

// Records every operation frmQuenbrook runs, with the view each click got.
class Recorder final : public TesterOperations {
public:
    void Startup() override;
    void OpenController(TesterView& view) override { Record("OpenController", view); }
    void RemoveController(TesterView& view) override { Record("RemoveController", view); }
    void OpenVariable(TesterView& view) override { Record("OpenVariable", view); }
    void RemoveVariable(TesterView& view) override { Record("RemoveVariable", view); }
    void WriteValue(TesterView& view) override { Record("WriteValue", view); }
    void ReadValue(TesterView& view) override { Record("ReadValue", view); }

    std::vector<std::string> calls;
    std::vector<TesterView*> views;
    std::function<void()> on_startup;  // runs inside Startup

private:
    void Record(const char* name, TesterView& view);
};

// Prints a call sequence in full, for failure messages.
std::string Joined(const std::vector<std::string>& calls);

// Dispatches the thread's messages through `form` (dialog navigation
// included) until `done` holds; false if it still does not after
// `limit_ms`, a bound for a broken run, not a measured time. `seen`
// gets each message after it was dispatched. A WM_QUIT stops the pump
// and sets `*quit`.
bool PumpUntil(frmQuenbrook& form, const std::function<bool()>& done,
               const std::function<void(const MSG&)>& seen = {}, bool* quit = nullptr, DWORD limit_ms = 15000);

// A frmQuenbrook on a recorder, loaded and shown.
class LoadedForm {
public:
    explicit LoadedForm(UINT forced_dpi = 0, int show = SW_SHOWNORMAL);

    HWND hwnd() const { return form.hwnd(); }
    HWND item(int id) const { return GetDlgItem(form.hwnd(), id); }

    Recorder recorder;
    frmQuenbrook form;
};

std::wstring WindowText(HWND window);
// A control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND control);
// The layout control that has the focus (a combo box for its field); 0 if none.
int FocusedId(HWND main);

}  // namespace quenbrook::testing
