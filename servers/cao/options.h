#pragma once
// The strict reader of option texts such as "Board=0, Timeout=10":
// comma-separated Key=Value entries, keys matched without regard to case,
// blanks (spaces and tabs) around every token ignored, each value a whole
// decimal number within its key's range. A text of blanks only, or the
// empty text, gives every key its default. Portable: no Windows types.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrook::cao {

// One key an option text may give.
struct OptionKey {
    std::wstring_view name;  // as written in descriptions
    std::int64_t min;
    std::int64_t max;
    std::int64_t fallback;  // the value when the text does not give the key
};

// What the text gave for one key.
struct OptionValue {
    std::int64_t value = 0;
    bool given = false;
    std::wstring text;  // the value as written, blanks removed; empty when not given
};

// A text the reader refuses, with its description naming the key and the
// offending text.
class option_error : public std::runtime_error {
public:
    explicit option_error(std::wstring description)
        : std::runtime_error("option text refused"), description_(std::move(description)) {}
    const std::wstring& description() const noexcept { return description_; }

private:
    std::wstring description_;
};

// Reads `text` against `keys`; the result has one value per key, in the
// order of `keys`. Throws option_error.
std::vector<OptionValue> ParseOptions(std::wstring_view text, std::span<const OptionKey> keys);

// A text as it appears in a description: in double quotes, NULs shown as
// \0, cut after 64 characters (with "..." after the cut, never inside a
// surrogate pair) so that a huge text cannot flood a report.
std::wstring Quoted(std::wstring_view text);

// ASCII case-insensitive equality, the rule for keys, providers and names.
bool SameName(std::wstring_view a, std::wstring_view b) noexcept;

}  // namespace quenbrook::cao
