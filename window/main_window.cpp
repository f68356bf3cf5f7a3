/*
 * Ties the lifetimes of tester and form to one call.
 */
#include "window/main_window.h"

#include "core/tester.h"
#include "window/frm_quenbrook.h"

namespace quenbrook {

int RunMainWindow(HINSTANCE instance, int show) {
    // Declared first, so it is destroyed after the form.
    Tester tester;
    frmQuenbrook form(instance, tester);
    form.Load(show);
    return form.RunMessageLoop();
}

}  // namespace quenbrook
