#pragma once
// The tester core as the window sees it: start-up and one operation per
// button, each working on the tester state and the view. Nothing here
// exposes the automation runtime.

#include <memory>

#include "core/view.h"

namespace quenbrook {

struct TesterState;

class Tester {
public:
    Tester();
    ~Tester();
    Tester(const Tester&) = delete;
    Tester& operator=(const Tester&) = delete;

    // Creates the root object, takes its context at position 0 and creates
    // the converter. Traps nothing: a failure throws quenbrook::failure.
    void Startup();

    // Each traps its own failures, reports them through the view and
    // returns normally.
    void cmdAdd_Click(TesterView& view);
    void cmdDel_Click(TesterView& view);
    void cmdVarAdd_Click(TesterView& view);
    void cmdVarDel_Click(TesterView& view);
    void cmdPut_Click(TesterView& view);
    void cmdGet_Click(TesterView& view);

    TesterState& state() noexcept { return *state_; }

private:
    std::unique_ptr<TesterState> state_;
};

}  // namespace quenbrook
