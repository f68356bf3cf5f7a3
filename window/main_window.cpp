#include "window/main_window.h"

#include "core/tester.h"
#include "window/form_commands.h"
#include "window/frm_quenbrook.h"

namespace quenbrook {
namespace {

// frmQuenbrook's commands bound to the tester core. The Tester holds the
// tester state's references and goes with the window, calling no component.
class TesterCommands final : public FormCommands {
public:
    void Startup() override { tester_.Startup(); }
    void cmdAdd_Click(TesterView& view) override { tester_.cmdAdd_Click(view); }
    void cmdDel_Click(TesterView& view) override { tester_.cmdDel_Click(view); }
    void cmdVarAdd_Click(TesterView& view) override { tester_.cmdVarAdd_Click(view); }
    void cmdVarDel_Click(TesterView& view) override { tester_.cmdVarDel_Click(view); }
    void cmdPut_Click(TesterView& view) override { tester_.cmdPut_Click(view); }
    void cmdGet_Click(TesterView& view) override { tester_.cmdGet_Click(view); }

private:
    Tester tester_;
};

}  // namespace

int RunMainWindow(HINSTANCE instance, int show) {
    TesterCommands commands;
    frmQuenbrook form(instance, commands);
    form.Load(show);
    return form.RunMessageLoop();
}

}  // namespace quenbrook
