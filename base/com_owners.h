#pragma once
// Owners for the automation runtime's resources (texts, VARIANTs,
// SAFEARRAYs and their data) and for the COM initialisation of a thread,
// with the two text conversions every part needs. Header-only, so that
// the tool and the stand-in servers share it without depending on each
// other.

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_any.h"

namespace quenbrook {

using unique_bstr = unique_any<null_handle_traits<BSTR, &SysFreeString>>;

// Copies a text of any length, embedded NULs included.
inline unique_bstr make_bstr(std::wstring_view text) {
    BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value) throw std::bad_alloc();
    return unique_bstr(value);
}

// The characters of a BSTR in place, embedded NULs included; an absent
// (null) text reads as the empty text.
inline std::wstring_view bstr_view(BSTR text) noexcept {
    return text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view();
}
inline std::wstring to_wstring(BSTR text) { return std::wstring(bstr_view(text)); }

// A UTF-8 text, such as a standard exception's, as UTF-16.
inline std::wstring from_utf8(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

using unique_safearray = unique_any<null_handle_traits<SAFEARRAY*, &SafeArrayDestroy>>;

// An array's data, locked (SafeArrayAccessData) for the life of this
// object; a failed lock leaves data() null and status() failed.
class safearray_data {
public:
    explicit safearray_data(SAFEARRAY* array) noexcept
        : array_(array), status_(SafeArrayAccessData(array, &data_)) {}
    safearray_data(const safearray_data&) = delete;
    safearray_data& operator=(const safearray_data&) = delete;
    ~safearray_data() {
        if (SUCCEEDED(status_)) SafeArrayUnaccessData(array_);
    }
    HRESULT status() const noexcept { return status_; }
    explicit operator bool() const noexcept { return SUCCEEDED(status_); }
    template <typename T = void>
    T* data() const noexcept {
        return SUCCEEDED(status_) ? static_cast<T*>(data_) : nullptr;
    }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
    HRESULT status_;
};

// A VARIANT that is initialised on construction and cleared when it goes
// or when put() hands out its address again. Moving hands the value over
// and leaves the source empty (VT_EMPTY).
class unique_variant {
public:
    unique_variant() noexcept { VariantInit(&value_); }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    unique_variant(unique_variant&& other) noexcept : value_(other.release()) {}
    unique_variant& operator=(unique_variant&& other) noexcept {
        if (this != &other) {
            VariantClear(&value_);
            value_ = other.release();
        }
        return *this;
    }
    ~unique_variant() { VariantClear(&value_); }

    VARIANT* put() noexcept {
        VariantClear(&value_);
        return &value_;
    }
    void reset() noexcept { VariantClear(&value_); }
    // Gives the value up without clearing it; this one is left empty.
    VARIANT release() noexcept {
        VARIANT value = value_;
        VariantInit(&value_);
        return value;
    }
    const VARIANT& get() const noexcept { return value_; }
    VARIANT* addressof() noexcept { return &value_; }

private:
    VARIANT value_;
};

// CoInitializeEx for the calling thread's life of this object.
class com_scope {
public:
    explicit com_scope(DWORD model = COINIT_APARTMENTTHREADED) noexcept
        : status_(CoInitializeEx(nullptr, model)) {}
    com_scope(const com_scope&) = delete;
    com_scope& operator=(const com_scope&) = delete;
    ~com_scope() {
        if (SUCCEEDED(status_)) CoUninitialize();
    }
    HRESULT status() const noexcept { return status_; }

private:
    HRESULT status_;
};

}  // namespace quenbrook
