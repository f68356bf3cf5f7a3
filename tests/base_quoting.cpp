// How descriptions and reports shorten and quote a caller's text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/quoting.h"

namespace quenbrook {
namespace {

struct ShortenCase {
    const char* name;
    std::u16string_view text;
    std::size_t longest, kept;
    std::u16string_view shown;
};

// A pair is U+1F600, D83D DE00.
TEST(Shortened, CutsBetweenCharactersOnly) {
    const ShortenCase cases[] = {
        {"at the limit, whole", u"abcd", 4, 3, u"abcd"},
        {"one over, cut", u"abcde", 4, 3, u"abc..."},
        {"pair at the limit, whole", u"ab\xD83D\xDE00", 4, 3, u"ab\xD83D\xDE00"},
        {"pair across the cut, left out", u"ab\xD83D\xDE00xyz", 4, 3, u"ab..."},
        {"pair before the cut, kept", u"a\xD83D\xDE00xyz", 4, 3, u"a\xD83D\xDE00..."},
        {"low half at the cut, cut after it", u"ab\xDE00xyz", 4, 3, u"ab\xDE00..."},
        {"nothing kept", u"abcde", 4, 0, u"..."},
        {"first unit a high half", u"\xD83D\xDE00xyz", 3, 1, u"..."},
    };
    for (const ShortenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortened(c.text, c.longest, c.kept), c.shown);
    }
}

// Every cut of a text of pairs and letters keeps whole characters only:
// the result never ends in a first half.
TEST(Shortened, NoCutOfMixedTextEndsInHalfACharacter) {
    const std::u16string text = u"a\xD83D\xDE00\xD83D\xDE00" u"b\xD83D\xDE00" u"cd\xD83D\xDE00";
    for (std::size_t kept = 0; kept < text.size(); ++kept) {
        SCOPED_TRACE(kept);
        const std::u16string shown = shortened(std::u16string_view(text), kept, kept);
        ASSERT_GE(shown.size(), 3u);
        const std::u16string_view start = std::u16string_view(shown).substr(0, shown.size() - 3);
        EXPECT_TRUE(start.size() == kept || start.size() + 1 == kept);
        EXPECT_EQ(start, std::u16string_view(text).substr(0, start.size()));
        EXPECT_TRUE(start.empty() || start.back() < 0xD800 || start.back() > 0xDBFF);
    }
}

TEST(Quoted, ShowsEachNulSoThatAReaderStoppingAtOneSeesAll) {
    using namespace std::literals;
    EXPECT_EQ(quoted(u"a\0b"sv), u"\"a\\0b\"");
    EXPECT_EQ(quoted(u""sv), u"\"\"");
}

}  // namespace
}  // namespace quenbrook
