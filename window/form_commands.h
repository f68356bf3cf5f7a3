#pragma once
// What frmQuenbrook runs for its load and its buttons. The program binds
// it to the tester core (main_window.cpp); tests bind it to a recorder, so
// the window can be driven without the automation runtime.

#include "core/view.h"

namespace quenbrook {

class FormCommands {
public:
    // Runs first in Form_Load, before the type list is filled; a throw
    // ends the load and the window is never shown.
    virtual void Startup() = 0;

    virtual void cmdAdd_Click(TesterView& view) = 0;
    virtual void cmdDel_Click(TesterView& view) = 0;
    virtual void cmdVarAdd_Click(TesterView& view) = 0;
    virtual void cmdVarDel_Click(TesterView& view) = 0;
    virtual void cmdPut_Click(TesterView& view) = 0;
    virtual void cmdGet_Click(TesterView& view) = 0;

protected:
    ~FormCommands() = default;
};

}  // namespace quenbrook
