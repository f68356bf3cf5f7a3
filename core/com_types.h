#pragma once
// Owners for the automation runtime's resources: texts, VARIANTs and the
// COM initialisation of a thread.

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

#include "unique_any.h"

namespace quenbrook {

struct bstr_traits {
    using type = BSTR;
    static type invalid() noexcept { return nullptr; }
    static void close(type value) noexcept { SysFreeString(value); }
};
using unique_bstr = unique_any<bstr_traits>;

// Copies a text of any length, embedded NULs included.
unique_bstr make_bstr(std::wstring_view text);
// A UTF-8 text, such as a standard exception's, as UTF-16.
std::wstring from_utf8(const char* text);
// An absent (null) text reads as the empty text.
std::wstring to_wstring(BSTR text);

// A VARIANT that is initialised on construction and cleared when it goes
// or when put() hands out its address again.
class unique_variant {
public:
    unique_variant() noexcept { VariantInit(&value_); }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    ~unique_variant() { VariantClear(&value_); }

    VARIANT* put() noexcept {
        VariantClear(&value_);
        return &value_;
    }
    void reset() noexcept { VariantClear(&value_); }
    const VARIANT& get() const noexcept { return value_; }
    VARIANT* addressof() noexcept { return &value_; }

private:
    VARIANT value_;
};

// CoInitializeEx for the calling thread's life of this object.
class com_scope {
public:
    explicit com_scope(DWORD model = COINIT_APARTMENTTHREADED);
    com_scope(const com_scope&) = delete;
    com_scope& operator=(const com_scope&) = delete;
    ~com_scope();
    HRESULT status() const noexcept { return status_; }

private:
    HRESULT status_;
};

}  // namespace quenbrook
