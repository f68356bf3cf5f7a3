#pragma once
// The one window, frmQuenbrook.

#include <windows.h>

namespace quenbrook {

// Creates frmQuenbrook, runs Form_Load (start-up, then the type list) while
// the window is still hidden, shows it and runs the message loop until the
// window is gone; returns the program's exit code. A failure of Form_Load
// propagates as quenbrook::failure, the window never shown.
int RunMainWindow(HINSTANCE instance, int show);

}  // namespace quenbrook
