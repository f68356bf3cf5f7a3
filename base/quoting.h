#pragma once
// How a description shows a caller's text. Portable, for any 16-bit
// character type: the tool and the servers write wchar_t, the converter's
// grammar char16_t.

#include <cstddef>
#include <string>
#include <string_view>

namespace quenbrook {

// `text` whole when it has at most `longest` units; otherwise its first
// `kept` units and "...". The cut falls between characters: a surrogate
// pair is kept whole or left out whole.
template <typename Char>
std::basic_string<Char> shortened(std::basic_string_view<Char> text, std::size_t longest,
                                  std::size_t kept) {
    if (text.size() <= longest) return std::basic_string<Char>(text);
    if (kept > 0 && text[kept - 1] >= 0xD800 && text[kept - 1] <= 0xDBFF) --kept;
    std::basic_string<Char> result(text.substr(0, kept));
    result.append(3, static_cast<Char>('.'));
    return result;
}

// `text` in double quotes, each NUL shown as \0: a reader that stops at
// the first NUL (a message box does) still shows the whole description.
template <typename Char>
std::basic_string<Char> quoted(std::basic_string_view<Char> text) {
    std::basic_string<Char> result;
    result.reserve(text.size() + 2);
    result.push_back(static_cast<Char>('"'));
    for (Char c : text) {
        if (c == 0) {
            result.push_back(static_cast<Char>('\\'));
            result.push_back(static_cast<Char>('0'));
        } else {
            result.push_back(c);
        }
    }
    result.push_back(static_cast<Char>('"'));
    return result;
}

}  // namespace quenbrook
