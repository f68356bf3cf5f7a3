#pragma once
// The one error type at the core's boundary: an operation step that failed,
// with the status it failed with and the description shown to the user.

#include <cstdint>
#include <exception>
#include <string>

namespace quenbrook {

class failure : public std::exception {
public:
    failure(std::int32_t status, std::wstring description, std::wstring step)
        : status_(status), description_(std::move(description)), step_(std::move(step)) {}

    // The 32-bit status; negative for component failures, E_FAIL-like
    // values for the failures the tool detects itself.
    std::int32_t status() const noexcept { return status_; }
    // The text shown in the report: the component's own where it gave one.
    const std::wstring& description() const noexcept { return description_; }
    // The step that failed, such as "GetVariableNames".
    const std::wstring& step() const noexcept { return step_; }
    const char* what() const noexcept override { return "Quenbrook operation failure"; }

private:
    std::int32_t status_;
    std::wstring description_;
    std::wstring step_;
};

}  // namespace quenbrook
