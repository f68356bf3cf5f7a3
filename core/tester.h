#pragma once
// The tester core: the tester's operations on the tester state. Nothing
// here exposes the automation runtime.

#include <memory>

#include "core/operations.h"

namespace quenbrook {

struct TesterState;

class Tester final : public TesterOperations {
public:
    Tester();
    ~Tester();
    Tester(const Tester&) = delete;
    Tester& operator=(const Tester&) = delete;

    void Startup() override;
    void OpenController(TesterView& view) override;
    void RemoveController(TesterView& view) override;
    void OpenVariable(TesterView& view) override;
    void RemoveVariable(TesterView& view) override;
    void WriteValue(TesterView& view) override;
    void ReadValue(TesterView& view) override;

    TesterState& state() noexcept { return *state_; }

private:
    std::unique_ptr<TesterState> state_;
};

}  // namespace quenbrook
