#pragma once
// Move-only ownership of the few Win32 handles the window frees itself.

#include <windows.h>

#include <utility>

namespace quenbrook {

template <typename Traits>
class unique_handle {
public:
    using type = typename Traits::type;

    unique_handle() noexcept = default;
    explicit unique_handle(type handle) noexcept : handle_(handle) {}
    unique_handle(unique_handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    type get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void reset(type handle = nullptr) noexcept {
        if (handle_) Traits::close(handle_);
        handle_ = handle;
    }

private:
    type handle_ = nullptr;
};

struct font_traits {
    using type = HFONT;
    static void close(HFONT font) noexcept { DeleteObject(font); }
};
struct icon_traits {
    using type = HICON;
    static void close(HICON icon) noexcept { DestroyIcon(icon); }
};

using unique_font = unique_handle<font_traits>;
using unique_icon = unique_handle<icon_traits>;

}  // namespace quenbrook
