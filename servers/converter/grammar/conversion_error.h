#pragma once
// The one failure the grammar raises: what went wrong, for which type,
// where in an array, the offending text, and a description for the user
// that names all of these.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

enum class Failure {
    no_comma,       // a typed value text with no comma after its code
    bad_code,       // the code part is not a number from 0 to 65535
    not_from_text,  // a type that text cannot make (objects, references, unknown codes)
    not_a_number,   // the text is not of the type's form
    out_of_range,   // a number, date or amount beyond the type's range
    too_precise,    // more decimals than VT_CY or VT_DECIMAL hold
    no_such_date,   // a date or time of day that does not exist
    not_empty,      // VT_EMPTY or VT_NULL with a value text
    bad_quote,      // an array element's quotes
    bad_shape,      // an array's shape, or elements that do not fill it
    too_deep,       // variant arrays nested beyond the limit
    too_long,       // a text that nesting or sharing would make longer than the writer writes
    not_writable,   // a value that has no text (objects, invalid values)
};

class ConversionError : public std::exception {
public:
    // `sentence` is the description of the failure itself, a full sentence
    // starting with a capital; `text` the offending text.
    ConversionError(Failure failure, VarType type, std::u16string_view text,
                    std::u16string sentence);

    Failure failure() const noexcept { return failure_; }
    VarType type() const noexcept { return type_; }
    // The offending text, shortened to its first 77 characters and "..."
    // when longer than 80.
    const std::u16string& text() const noexcept { return text_; }
    // Positions (counted from 1) of the elements the failure lies in,
    // outermost first; empty outside arrays.
    const std::vector<std::size_t>& elements() const noexcept { return elements_; }
    const std::u16string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // Records that the failure lies in element `position` of an array of
    // type `array_type`.
    void InElement(VarType array_type, std::size_t position);

    // The shortened form in which texts appear in descriptions.
    static std::u16string Shorten(std::u16string_view text);

private:
    void Describe();

    Failure failure_;
    VarType type_;
    std::u16string text_;
    std::u16string sentence_;
    std::vector<std::size_t> elements_;
    std::vector<VarType> array_types_;
    std::u16string description_;
    std::string what_;
};

// UTF-16 to UTF-8, lone surrogates as U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace quenbrook::converter
