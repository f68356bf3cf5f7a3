#pragma once
// The one error type at the core's boundary: an operation step that failed,
// the status it failed with, and the description the failing component
// gave (or the tool's own, for a failure it detects itself).

#include <cstdint>
#include <exception>
#include <string>

namespace quenbrook {

class failure : public std::exception {
public:
    // `description` is empty when the failing call gave none.
    failure(std::int32_t status, std::wstring description, std::wstring step)
        : status_(status), description_(std::move(description)), step_(std::move(step)) {}

    // The 32-bit status; negative for component failures, E_FAIL-like
    // values for the failures the tool detects itself.
    std::int32_t status() const noexcept { return status_; }
    // The component's own text exactly as it gave it, or the tool's.
    const std::wstring& description() const noexcept { return description_; }
    // What failed, such as "GetVariableNames"; a creation names its class id.
    const std::wstring& step() const noexcept { return step_; }
    const char* what() const noexcept override { return "Quenbrook operation failure"; }

    // What failed, the status and what it means, as one sentence:
    // "GetIndex failed with status 0x80004002: <meaning>." The meaning is
    // the system's message, else the tool's own for a common COM status
    // the system has no text for, else left out.
    std::wstring Summary() const;
    // The text a report shows: the description where there is one,
    // otherwise the summary.
    std::wstring Report() const { return description_.empty() ? Summary() : description_; }

private:
    std::int32_t status_;
    std::wstring description_;
    std::wstring step_;
};

// A status as a report writes it: "0x8004A0F1".
std::wstring StatusText(std::int32_t status);

// The status of the Win32 call that just failed; E_FAIL when it set none.
std::int32_t LastStatus() noexcept;

}  // namespace quenbrook
