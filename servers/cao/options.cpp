/*
 * Turns an option text into a vector that runs parallel to the caller's key table. ParseOptions
 * first fills in the fallbacks, then walks the text one comma at a time, splitting each entry at
 * its "=", finding the key through SameName and reading the value through ReadNumber. The first
 * entry that breaks a rule ends the walk with an option_error, so a caller gets a complete result
 * or none. Entries are handled as views into the caller's text; copies are made for the results
 * and the error descriptions.
 */
#include "servers/cao/options.h"

#include <algorithm>

#include "base/quoting.h"

namespace quenbrook::cao {
namespace {

constexpr std::size_t kQuotedMax = 64;

bool IsBlank(wchar_t c) noexcept { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view text) noexcept {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds A to Z only, independent of locale; letters outside that range must match exactly.
wchar_t Fold(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring KeyList(std::span<const OptionKey> keys) {
    std::wstring list;
    for (const OptionKey& key : keys) {
        if (!list.empty()) list += L", ";
        list += key.name;
    }
    return list;
}

// A whole decimal number with an optional sign. Values beyond any range a
// key can have saturate, so that they read as out of range, not as
// garbage.
bool ReadNumber(std::wstring_view text, std::int64_t& value) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    // Refuses an empty value, as in "Board=", and a sign with no digits after it.
    if (text.empty()) return false;
    constexpr std::int64_t kCap = 1'000'000'000'000;
    std::int64_t number = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        // Capping at every step keeps the product within 64 bits: number is at most 10^12 before
        // it is multiplied. The loop still runs to the end, so a stray character after a very long
        // run of digits is refused.
        number = std::min(kCap, number * 10 + (c - L'0'));
    }
    value = negative ? -number : number;
    return true;
}

}  // namespace

bool SameName(std::wstring_view a, std::wstring_view b) noexcept {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return Fold(x) == Fold(y); });
}

std::wstring Quoted(std::wstring_view text) {
    const std::wstring shown = shortened(text, kQuotedMax, kQuotedMax);
    return quoted(std::wstring_view(shown));
}

std::vector<OptionValue> ParseOptions(std::wstring_view text, std::span<const OptionKey> keys) {
    std::vector<OptionValue> values(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) values[i].value = keys[i].fallback;
    // Has to come before the loop, which would refuse a blank text as an empty entry.
    if (Trim(text).empty()) return values;

    std::vector<std::wstring_view> first_entry(keys.size());
    std::wstring_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(L',');
        const std::wstring_view entry = Trim(rest.substr(0, comma));
        // Also catches a trailing comma: "Board=0," leaves an empty rest for the second pass.
        if (entry.empty()) {
            throw option_error(L"The option text " + Quoted(text) +
                               L" has an empty entry: entries are Key=Value, separated by "
                               L"single commas.");
        }
        // The first "=" splits the entry, so "Board=1=2" gives the value "1=2", which ReadNumber
        // refuses.
        const std::size_t equals = entry.find(L'=');
        if (equals == std::wstring_view::npos) {
            throw option_error(L"The option entry " + Quoted(entry) +
                               L" has no \"=\": each entry is Key=Value.");
        }
        const std::wstring_view name = Trim(entry.substr(0, equals));
        const std::wstring_view number = Trim(entry.substr(equals + 1));
        if (name.empty()) {
            throw option_error(L"The option entry " + Quoted(entry) +
                               L" has no key before \"=\".");
        }
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const OptionKey& k) { return SameName(k.name, name); });
        if (key == keys.end()) {
            throw option_error(L"The option key " + Quoted(name) + L" (in " + Quoted(entry) +
                               L") is not known; the keys are " + KeyList(keys) + L".");
        }
        const std::size_t at = static_cast<std::size_t>(key - keys.begin());
        // Tested before the value is read, so a repeated key is refused even when both values
        // agree.
        if (values[at].given) {
            throw option_error(L"The option key " + std::wstring(key->name) +
                               L" is given twice: " + Quoted(first_entry[at]) + L" and " +
                               Quoted(entry) + L".");
        }
        std::int64_t value = 0;
        if (!ReadNumber(number, value)) {
            throw option_error(L"The value " + Quoted(number) + L" of the option " +
                               std::wstring(key->name) + L" is not a whole decimal number.");
        }
        if (value < key->min || value > key->max) {
            throw option_error(L"The value " + Quoted(number) + L" of the option " +
                               std::wstring(key->name) + L" is out of range: it must be from " +
                               std::to_wstring(key->min) + L" to " + std::to_wstring(key->max) +
                               L".");
        }
        values[at] = {value, true, std::wstring(number)};
        first_entry[at] = entry;
        // Must leave before the next line: npos + 1 wraps to 0, so nothing would be removed and
        // the last entry would be read again and refused as given twice.
        if (comma == std::wstring_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return values;
}

}  // namespace quenbrook::cao
