#pragma once
// Where the writer of typed value text puts its characters: a growing
// run of UTF-16 units whose storage the owner chooses. A std::u16string
// here; the result BSTR in the bridge, so that the text is written once,
// where the caller receives it, and not copied after.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace quenbrook::converter {

class TextBuffer {
public:
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void push_back(char16_t c) {
        if (size_ == capacity_) Grow(size_ + 1);
        data_[size_++] = c;
    }
    void append(const char16_t* text, std::size_t length) {
        Reserve(size_ + length);
        if (length) std::memcpy(data_ + size_, text, length * sizeof(char16_t));
        size_ += length;
    }
    void append(std::u16string_view text) { append(text.data(), text.size()); }
    TextBuffer& operator+=(std::u16string_view text) {
        append(text);
        return *this;
    }

    // Room for `total` units in all, so that writing up to there does not
    // grow the storage again.
    void Reserve(std::size_t total) {
        if (total > capacity_) Grow(total);
    }
    // `length` more units, to be written through data() by the caller.
    char16_t* Extend(std::size_t length) {
        Reserve(size_ + length);
        char16_t* start = data_ + size_;
        size_ += length;
        return start;
    }
    // Gives back the units Extend handed out beyond `size`.
    void Truncate(std::size_t size) noexcept { size_ = size; }

    // True the first time only: the writer's first array of variants in
    // this text measures what all the arrays of variants inside it write.
    bool FirstArrayOfVariants() noexcept {
        const bool first = !variants_measured_;
        variants_measured_ = true;
        return first;
    }

    std::size_t size() const noexcept { return size_; }
    char16_t* data() noexcept { return data_; }
    std::u16string_view view() const noexcept { return {data_, size_}; }

protected:
    TextBuffer() = default;
    ~TextBuffer() = default;
    // Makes room for at least `needed` units, keeping the first size_
    // ones: sets data_ and capacity_, or throws.
    virtual void Grow(std::size_t needed) = 0;

    char16_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;

private:
    bool variants_measured_ = false;
};

// Appends to a std::u16string, which has its final length once this ends.
class StringTextBuffer final : public TextBuffer {
public:
    explicit StringTextBuffer(std::u16string& text) : text_(text) {
        size_ = capacity_ = text.size();
        data_ = text.data();
    }
    ~StringTextBuffer() { text_.resize(size_); }

private:
    void Grow(std::size_t needed) override {
        text_.resize(needed > 2 * capacity_ ? needed : 2 * capacity_);
        data_ = text_.data();
        capacity_ = text_.size();
    }

    std::u16string& text_;
};

}  // namespace quenbrook::converter
