/*
 * Builds the text of a conversion failure and rebuilds it as the array positions around the
 * failure become known. Construction and InElement both end in Describe, which composes the
 * description afresh from the stored sentence and positions, then converts it with ToUtf8 for
 * what().
 */
#include "servers/converter/grammar/conversion_error.h"

#include "base/quoting.h"

namespace quenbrook::converter {

ConversionError::ConversionError(Failure failure, VarType type, std::u16string_view text,
                                 std::u16string sentence)
    : failure_(failure), type_(type), text_(Shorten(text)), sentence_(std::move(sentence)) {
    Describe();
}

void ConversionError::InElement(VarType array_type, std::size_t position) {
    // Inserting in front gives outermost-first order only if calls run from the innermost array
    // outwards; both vectors must grow together, since Describe pairs them by index.
    elements_.insert(elements_.begin(), position);
    array_types_.insert(array_types_.begin(), array_type);
    Describe();
}

std::u16string ConversionError::Shorten(std::u16string_view text) {
    return shortened(text, 80, 77);
}

void ConversionError::Describe() {
    // "Element 2 of the VT_ARRAY | VT_I2 value: the VT_I2 value ..."
    description_.clear();
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        description_ += i == 0 ? u"Element " : u"element ";
        for (char c : std::to_string(elements_[i])) description_.push_back(static_cast<char16_t>(c));
        description_ += u" of the " + TypeName(array_types_[i]) + u" value: ";
    }
    std::u16string sentence = sentence_;
    // After a prefix the sentence follows a colon, so an ASCII capital is lowered: "The" becomes
    // "the".
    if (!elements_.empty() && !sentence.empty() && sentence[0] >= u'A' && sentence[0] <= u'Z') {
        sentence[0] = static_cast<char16_t>(sentence[0] - u'A' + u'a');
    }
    description_ += sentence;
    // Replaces the buffer what() points into, so a pointer taken before InElement must not be used
    // afterwards.
    what_ = ToUtf8(description_);
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Also reached by a high surrogate ending the text.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace quenbrook::converter
