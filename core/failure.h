#pragma once
// The one error type at the core's boundary: an operation step that failed,
// the status it failed with, and the description the failing component
// gave (or the tool's own, for a failure it detects itself).

#include <wtypes.h>  // HRESULT

#include <exception>
#include <string>
#include <string_view>

namespace quenbrook {

class failure : public std::exception {
public:
    // `description` is empty when the failing call gave none.
    failure(HRESULT status, std::wstring description, std::wstring step)
        : status_(status), description_(std::move(description)), step_(std::move(step)) {}

    // The failing call's status. A failure the tool detects itself carries
    // a standard COM status for it: E_POINTER for a reference that holds no
    // object, E_NOINTERFACE for an interface an object lacks,
    // DISP_E_TYPEMISMATCH for names that cannot be walked, DISP_E_OVERFLOW
    // for a type code outside 32 bits, and for a control that refuses
    // E_OUTOFMEMORY, E_FAIL, E_INVALIDARG or the Win32 error as an HRESULT.
    HRESULT status() const noexcept { return status_; }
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
    HRESULT status_;
    std::wstring description_;
    std::wstring step_;
};

// A status as a report writes it: "0x8004A0F1".
std::wstring StatusText(HRESULT status);

// The status of the Win32 call that just failed; E_FAIL when it set none.
HRESULT LastStatus() noexcept;

// The exception being handled, as a failure of `step`: a failure as it is,
// running out of memory as E_OUTOFMEMORY, any other exception as
// E_UNEXPECTED with what it says. Called only inside a catch block; every
// place that reports a failure that escaped its operation takes it from
// here.
failure EscapedFailure(std::wstring_view step);

}  // namespace quenbrook
