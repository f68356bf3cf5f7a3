#include "window/main_window.h"

#include "window/frm_quenbrook.h"
#include "window/tester_commands.h"

namespace quenbrook {

int RunMainWindow(HINSTANCE instance, int show) {
    TesterCommands commands;
    frmQuenbrook form(instance, commands);
    form.Load(show);
    return form.RunMessageLoop();
}

}  // namespace quenbrook
