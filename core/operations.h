#pragma once
// What the tester does for the window: start-up, and the operation that
// each of the window's buttons runs, working on the tester state and the
// view. The tester core implements it; the window's tests implement it
// with a recorder, so the window can be driven without the components.

#include "core/view.h"

namespace quenbrook {

class TesterOperations {
public:
    // Creates the root object, takes its context at position 0 and creates
    // the converter. Traps nothing: a failure throws quenbrook::failure.
    virtual void Startup() = 0;

    // Each traps its own failures, reports them through the view and
    // returns normally.
    virtual void OpenController(TesterView& view) = 0;    // removes the one open first
    virtual void RemoveController(TesterView& view) = 0;  // and clears the names list
    virtual void OpenVariable(TesterView& view) = 0;      // removes the one open first
    virtual void RemoveVariable(TesterView& view) = 0;
    virtual void WriteValue(TesterView& view) = 0;
    virtual void ReadValue(TesterView& view) = 0;

protected:
    ~TesterOperations() = default;
};

}  // namespace quenbrook
