// Texts the tool passes on unread reach the component unchanged, whatever
// they hold, and long names values list completely.

#include "tests/core_fixture.h"

namespace quenbrook::testing {
namespace {

// Drives the tester through its view with awkward texts and long names lists, then checks what
// reached the logged component calls and what came back into the view. One fixture serves all
// texts in turn, so each pass opens over the controller and variable the previous pass left
// attached.
struct Text {
    const char* label;
    std::wstring value;
};

std::vector<Text> Texts() {
    // Sized in bytes: with a two-byte wchar_t this is 5,242,880 characters, with a comma at every
    // 997th index.
    std::wstring ten_megabytes(10 * 1024 * 1024 / sizeof(wchar_t), L'x');
    for (std::size_t i = 0; i < ten_megabytes.size(); i += 997) ten_megabytes[i] = L',';
    return {
        {"Empty", L""},
        {"TenMegabytes", ten_megabytes},
        {"NonAsciiAndCombining", L"Stra\u00DFe e\u0301 \u65E5\u672C\u8A9E \u0410\u0411"},
        {"OutsideTheBasicPlane", L"\U0001F50C \U00020000"},
        {"LoneSurrogate", std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"},
        {"EmbeddedNul", std::wstring(L"a\0b", 3)},
        {"CommasAndQuotes", L",\"a\",,'b' \"\" ,"},
        {"BlanksAround", L"  padded  "},
    };
}

class UnreadTexts : public CoreTest {
protected:
    UnreadTexts() { StartUp(); }
    static std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }
};

TEST_F(UnreadTexts, ReachTheComponentUnchanged) {
    for (const Text& text : Texts()) {
        SCOPED_TRACE(text.label);
        view.texts[TextBox::txtOpt] = text.value;
        tester.OpenController(view);
        ASSERT_TRUE(view.reports.empty());
        ASSERT_FALSE(world.calls.empty());
        // One more call is logged after the one that carries the option text, hence the second
        // from the end.
        const std::wstring add = world.calls[world.calls.size() - 2];
        // The 3 covers two quotes and the closing parenthesis: for the empty text the last three
        // characters must be "").
        EXPECT_EQ(add.substr(add.size() - text.value.size() - 3), Quoted(text.value) + L")");

        view.combos[ComboBox::cmbVarName].field = text.value;
        view.texts[TextBox::txtVarOpt] = text.value;
        world.calls.clear();
        tester.OpenVariable(view);
        EXPECT_NE(world.calls.back().find(L"AddVariable(" + Quoted(text.value) + L"," +
                                          Quoted(text.value) + L")"),
                  std::wstring::npos);

        view.texts[TextBox::txtPutVal] = text.value;
        world.calls.clear();
        tester.WriteValue(view);
        ASSERT_FALSE(world.calls.empty());
        EXPECT_EQ(world.calls.front(), L"Converter.TextToValue(" + Quoted(L"8," + text.value) + L")");

        // Only the first comma separates: a text that itself begins with a comma must keep it, and
        // a bare "8," must read as empty.
        world.value_text = L"8," + text.value;
        tester.ReadValue(view);
        EXPECT_EQ(view.texts[TextBox::txtGetVal], text.value);
        EXPECT_TRUE(view.reports.empty());
        // Otherwise the next pass's check for a non-empty log could be met by calls from this one.
        world.calls.clear();
    }
}

TEST_F(UnreadTexts, AHundredThousandNamesListCompletelyInOrder) {
    std::vector<std::wstring> many;
    many.reserve(100000);
    for (int i = 0; i < 100000; ++i) many.push_back(L"Tag" + std::to_wstring(i));
    VariantClear(&world.names);
    world.names = TextArray(many);
    tester.OpenController(view);
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(names(), many);
    VariantClear(&world.names);
    world.names = world.MakeEnumerable(std::vector<std::wstring>(many.begin(), many.begin() + 20000));
    tester.OpenController(view);
    // Names appended to the earlier list would give 120000.
    EXPECT_EQ(names().size(), 20000u);
}

}  // namespace
}  // namespace quenbrook::testing
