#pragma once
// frmQuenbrook, the one window: the controls of the layout table, the
// type list filled at load, and the tester's operation of each button.
// The operations come from outside (the tester core in the program), so
// tests can drive the window with a recorder instead.

#include <windows.h>

#include <exception>

#include "core/operations.h"
#include "window/control_view.h"
#include "window/win_handle.h"

namespace quenbrook {

class frmQuenbrook final {
public:
    // `forced_dpi`, when not 0, replaces the window's own resolution for
    // the layout, the font and the icons (tests use it to see another DPI).
    frmQuenbrook(HINSTANCE instance, TesterOperations& operations, UINT forced_dpi = 0);
    // Destroys the window if it is still there, without ending a message loop.
    ~frmQuenbrook();
    frmQuenbrook(const frmQuenbrook&) = delete;
    frmQuenbrook& operator=(const frmQuenbrook&) = delete;

    // Creates the window hidden, runs Form_Load, then shows it with `show`.
    // If Form_Load throws, the window is destroyed unshown and the
    // exception propagates.
    void Load(int show);

    // Runs until the window is gone; returns WM_QUIT's exit code.
    int RunMessageLoop();
    // One message of the loop: dialog navigation (Tab, Enter, Esc) first,
    // then the usual translation and dispatch. Rethrows what a handler
    // threw, since nothing may unwind through the window procedure.
    void Dispatch(MSG& message);

    HWND hwnd() const noexcept { return hwnd_; }
    TesterView& view() noexcept { return view_; }
    UINT dpi() const noexcept { return dpi_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

    LRESULT OnCommand(WPARAM wparam, LPARAM lparam);
    LRESULT OnGetDefId();
    LRESULT OnCtlColor(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnActivate(WPARAM wparam, LPARAM lparam);
    LRESULT OnDpiChanged(WPARAM wparam, LPARAM lparam);
    LRESULT OnGetIcon(WPARAM wparam, LPARAM lparam);
    LRESULT OnEndSession(WPARAM ending);
    LRESULT OnDestroy();

    void Form_Load();
    void cmdClose_Click();

    void CreateControls(HFONT font);
    void MoveControls(HFONT font);
    void ApplyDpi();
    void SizeWindow();
    void SetIcons();
    HWND FirstTabStop() const noexcept;

    HINSTANCE instance_;
    TesterOperations& operations_;
    UINT forced_dpi_;
    UINT dpi_ = 96;
    HWND hwnd_ = nullptr;
    ControlView view_;
    unique_font font_;
    unique_icon big_icon_;
    unique_icon small_icon_;
    HWND focus_ = nullptr;          // the control to give the focus back to on activation
    bool quit_on_destroy_ = false;  // set once loaded: closing then ends the message loop
    std::exception_ptr pending_;    // thrown by a handler, rethrown by Dispatch
};

}  // namespace quenbrook
