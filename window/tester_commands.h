#pragma once
// frmQuenbrook's commands bound to the tester core, as Quenbrook.exe binds
// them. The Tester holds the tester state's references and goes with the
// commands, calling no component.

#include "core/tester.h"
#include "window/form_commands.h"

namespace quenbrook {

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

}  // namespace quenbrook
