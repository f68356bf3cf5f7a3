#include "core/failure.h"

#include <windows.h>

#include <cwchar>
#include <new>

#include "base/com_owners.h"

namespace quenbrook {
namespace {

// The system's message for a status, without its trailing line break;
// empty when the system has none.
std::wstring SystemMessage(HRESULT status) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

// Meanings of the tool's own for statuses a tester meets often and for
// which Wine's FormatMessage has no text. Under Wine a creation by class
// id gives REGDB_E_CLASSNOTREG also when the registered file is missing,
// damaged, of the other bitness or no COM server at all.
struct Meaning {
    HRESULT status;
    const wchar_t* text;
};
constexpr Meaning kMeanings[] = {
    {REGDB_E_CLASSNOTREG,
     L"the class is not registered, or the file registered for it cannot be loaded (it is missing or damaged, "
     L"of the other bitness, or not a COM server)"},
    {CLASS_E_CLASSNOTAVAILABLE, L"the file registered for the class does not offer it"},
    {CO_E_CLASSSTRING, L"the class id is not valid"},
    {E_NOINTERFACE, L"the object does not offer the interface asked for"},
    {CLASS_E_NOAGGREGATION, L"the class cannot be created as part of another object"},
    {E_POINTER, L"a reference to an object or a result is missing"},
    {E_UNEXPECTED, L"the component met a condition it did not expect"},
    {DISP_E_TYPEMISMATCH, L"the value is not of a type the call accepts"},
    {DISP_E_OVERFLOW, L"the value does not fit its type"},
};

std::wstring MeaningOf(HRESULT status) {
    std::wstring text = SystemMessage(status);
    if (!text.empty()) return text;
    for (const auto& [known, meaning] : kMeanings) {
        if (known == status) return meaning;
    }
    return {};
}

}  // namespace

std::wstring failure::Summary() const {
    std::wstring text = step_ + L" failed with status " + StatusText(status_);
    const std::wstring meaning = MeaningOf(status_);
    if (!meaning.empty()) text += L": " + meaning;
    if (text.back() != L'.') text += L'.';
    return text;
}

std::wstring StatusText(HRESULT status) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(status)));
    return text;
}

HRESULT LastStatus() noexcept {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

failure EscapedFailure(std::wstring_view step) {
    try {
        throw;
    } catch (const failure& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return failure(E_OUTOFMEMORY, L"Out of memory.", std::wstring(step));
    } catch (const std::exception& error) {
        return failure(E_UNEXPECTED, L"Unexpected failure: " + from_utf8(error.what()), std::wstring(step));
    } catch (...) {
        return failure(E_UNEXPECTED, L"", std::wstring(step));
    }
}

}  // namespace quenbrook
