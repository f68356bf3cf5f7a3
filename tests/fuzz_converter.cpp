// libFuzzer target over the converter's grammar. The input is read as
// UTF-8 (bytes that are no UTF-8 stand for themselves as UTF-16 units).
// Every input either converts or fails with a description; what converts
// writes a text that reads back to the same value, and that text is a
// fixed point: writing the value read from it gives it again. Reading in
// place gives the same value as reading with copies.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "servers/converter/grammar/value_text.h"
#include "tests/support/converter_values.h"

namespace {

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = data[i];
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= size || (data[i + k] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = (c << 6) | (data[i + k] & 0x3F);
        }
        if (length == 0 || c > 0x10FFFF) {
            text.push_back(lead);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return text;
}

[[noreturn]] void Broken(const char* what, const std::u16string& text) {
    std::fprintf(stderr, "%s: %s\n", what, quenbrook::converter::ToUtf8(text).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenbrook::converter;
    const std::u16string text = Decode(data, size);
    Value value;
    try {
        value = ReadTypedValueText(text);
    } catch (const ConversionError& error) {
        if (error.description().empty()) Broken("a failure without a description", text);
        return 0;
    }
    // Read in place, the same value, its texts referring to `text`.
    try {
        if (!(ReadTypedValueTextInPlace(text) == value)) Broken("read in place to another value", text);
    } catch (const ConversionError& error) {
        Broken(error.what(), text);
    }
    std::u16string written;
    try {
        written = WriteTypedValueText(value);
    } catch (const ConversionError& error) {
        Broken(error.what(), text);
    }
    Value back;
    try {
        back = ReadTypedValueText(written);
    } catch (const ConversionError& error) {
        Broken(error.what(), written);
    }
    if (!(back == value)) Broken("read back to another value", written);
    if (WriteTypedValueText(back) != written) Broken("wrote another text the second time", written);
    return 0;
}
