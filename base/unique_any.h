#pragma once
// Move-only ownership of one resource, described by a traits type:
//   using type = ...;                 the held value
//   static type invalid() noexcept;   the value that holds nothing
//   static void close(type) noexcept; frees a held value
// put() releases what was held and hands out the address for an API to
// fill; release() gives the value up without freeing it. Portable: it
// serves the automation runtime's texts and arrays as well as the
// window's handles.

#include <utility>

namespace quenbrook {

template <typename Traits>
class unique_any {
public:
    using type = typename Traits::type;

    unique_any() noexcept : value_(Traits::invalid()) {}
    explicit unique_any(type value) noexcept : value_(value) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

    void reset(type value = Traits::invalid()) noexcept {
        type old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }
    type release() noexcept { return std::exchange(value_, Traits::invalid()); }
    type* put() noexcept {
        reset();
        return &value_;
    }

private:
    type value_;
};

// The traits of a handle that holds nothing when null and is freed by
// calling `Close` on it (whatever `Close` answers is of no use then).
template <typename Handle, auto Close>
struct null_handle_traits {
    using type = Handle;
    static type invalid() noexcept { return nullptr; }
    static void close(type value) noexcept { Close(value); }
};

}  // namespace quenbrook
