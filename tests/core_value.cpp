// Writing a value of the chosen type and reading it back.

#include "tests/core_fixture.h"

namespace quenbrook::testing {
namespace {

using V = std::vector<std::wstring>;

// Each test begins with a controller and a variable open and the call log emptied, so ExpectCalls
// compares only what the test itself causes.
class Value : public CoreTest {
protected:
    Value() {
        StartUp();
        tester.OpenController(view);
        tester.OpenVariable(view);
        world.calls.clear();
    }
    // Hands out a reference, so a test can choose a row through it before Put and read through it
    // the row that Get selected.
    FakeCombo& types() { return view.combos[ComboBox::cmbVarType]; }
};

// A row pairs the selected position and the typed text with the text that must reach the
// converter: position 11 with "1,2" becomes "8194,1,2", the code, a comma and the typed text
// unchanged.
struct PutCase {
    const char* label;
    std::int16_t position;
    const wchar_t* typed;
    const wchar_t* sent;  // what the converter receives
    bool unknown;         // "Unknown Type" first
};

class Put : public Value, public ::testing::WithParamInterface<PutCase> {};

TEST_P(Put, SendsTheTypedValueTextAndChangesNothingInTheWindow) {
    const PutCase& row = GetParam();
    types().position = row.position;
    view.texts[TextBox::txtPutVal] = row.typed;
    // Copies taken before the operation, since the view is changed in place and would otherwise be
    // compared with itself.
    const auto texts = view.texts;
    const auto combos = view.combos;
    // Puts reports into the same log as the calls, so that ExpectCalls can check the order of
    // "Unknown Type" and the conversion.
    view.log_reports = true;

    tester.WriteValue(view);

    // "Unknown Type" comes before the converter is called.
    const std::wstring sent = std::wstring(L"\"") + row.sent + L"\"";
    // The double's converter gives its text back as a VT_BSTR, which is why the same quoted text
    // is expected in both calls.
    V expected = {L"Converter.TextToValue(" + sent + L")", L"Variable1.SetValue(VT_BSTR " + sent + L")"};
    if (row.unknown) expected.insert(expected.begin(), L"Report(Unknown Type)");
    ExpectCalls(expected);
    EXPECT_EQ(view.texts, texts);
    EXPECT_EQ(view.combos[ComboBox::cmbVarType].position, combos.at(ComboBox::cmbVarType).position);
}

// Array codes are VT_ARRAY (8192) plus the element type, so 8194 is 8192 + 2. Positions 18 to 21
// drop the typed text and send an empty one. With nothing selected (-1) the code is 0 and the text
// is still sent, after the "Unknown Type" report.
INSTANTIATE_TEST_SUITE_P(
    ByPosition, Put,
    ::testing::Values(PutCase{"Bstr", 6, L"abc", L"8,abc", false},
                      PutCase{"Ui1Array", 10, L"1", L"8209,1", false},
                      PutCase{"EmptyI4", 3, L"", L"3,", false},
                      PutCase{"I2ArrayWithCommas", 11, L"1,2", L"8194,1,2", false},
                      PutCase{"CyArrayIsTheLastWithText", 17, L" 1 ", L"8198, 1 ", false},
                      PutCase{"VariantArraySendsEmpty", 18, L"x", L"", false},
                      PutCase{"EmptySendsEmpty", 19, L"x", L"", false},
                      PutCase{"NullSendsEmpty", 20, L"x", L"", false},
                      PutCase{"UnknownRow", 21, L"x", L"", true},
                      PutCase{"NothingSelected", -1, L"5", L"0,5", true}),
    RowLabel());

// The conversion runs before the variable is looked at, so TextToValue is logged although there is
// nothing to set. "8," is the code of the row selected here with no text typed.
TEST_F(Value, PutWithoutVariableStillConvertsThenFailsAsNotSet) {
    tester.RemoveVariable(view);
    world.calls.clear();
    tester.WriteValue(view);
    ExpectCalls({L"Converter.TextToValue(\"8,\")"});
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_NE(view.reports[0].find(L"not set"), std::wstring::npos);
}

// A scripted fault is used up by the call it fails: in the second pass TextToValue succeeds and
// SetValue is reached. The three calls are therefore one from the first pass and two from the
// second.
TEST_F(Value, PutFailuresReportTheComponentsText) {
    for (const wchar_t* method : {L"TextToValue", L"SetValue"}) {
        SCOPED_TRACE(Narrow(method));
        world.Script(method, Fault::Fail);
        tester.WriteValue(view);
        EXPECT_EQ(view.reports, V{FakeDescription(method)});
        view.reports.clear();
    }
    EXPECT_EQ(world.calls.size(), 3u);  // nothing reaches the variable after TextToValue fails
}

struct GetCase {
    const char* label;
    const wchar_t* text;  // what ValueToText gives
    std::int16_t position;
    const wchar_t* shown;
};

class Get : public Value, public ::testing::WithParamInterface<GetCase> {};

// The value read is VT_I4 5 in every row and only the converter's text differs, so the selected
// type must come from the code in that text and not from the VARIANT's own type.
TEST_P(Get, SelectsTheTypeRowAndShowsTheValuePart) {
    const GetCase& row = GetParam();
    world.value_text = row.text;
    tester.ReadValue(view);
    ExpectCalls({L"Variable1.GetValue()", L"Converter.ValueToText(VT_I4 5,0)"});
    EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
    EXPECT_EQ(types().position, row.position);
    EXPECT_EQ(view.texts[TextBox::txtGetVal], row.shown);
}

// Codes 18 and 2 share position 2, and codes without a row of their own, such as 12 and -8, go to
// position 21. An empty or unreadable code reads as 0 and selects position 19. With a full-width
// comma the code still reads as 3, but the whole text is shown.
INSTANTIATE_TEST_SUITE_P(
    ByText, Get,
    ::testing::Values(GetCase{"I4", L"3,100", 3, L"100"},
                      GetCase{"I2ArrayKeepsFurtherCommas", L"8194,1,2", 11, L"1,2"},
                      GetCase{"EmptyValue", L"8,", 6, L""},
                      GetCase{"CommaFirst", L",x", 19, L"x"},
                      GetCase{"NoComma", L"abc", 19, L"abc"},
                      GetCase{"EmptyText", L"", 19, L""},
                      GetCase{"FoldedUi2", L"18,5", 2, L"5"},
                      GetCase{"VariantAlone", L"12,x", 21, L"x"},
                      GetCase{"LeadingBlank", L" 3,x", 3, L"x"},
                      GetCase{"HalfToEvenDown", L"2.5,x", 2, L"x"},
                      GetCase{"HalfToEvenUp", L"3.5,x", 4, L"x"},
                      GetCase{"Negative", L"-8,x", 21, L"x"},
                      GetCase{"FullWidthCommaIsNoSeparator", L"3\xFF0Cx", 3, L"3\xFF0Cx"}),
    RowLabel());

TEST_F(Value, GetFailuresLeaveTypeAndTextAsTheyWere) {
    // Neither 9 nor "before" is what "3,1" would give (position 3 and "1"), so an update made
    // before the failure would show.
    types().position = 9;
    view.texts[TextBox::txtGetVal] = L"before";
    struct Step {
        const wchar_t* method;
        const wchar_t* text;
    };
    // A step without a method scripts no fault; its failure comes from a code outside the 32-bit
    // range, in the last step by just one.
    for (const Step& step : {Step{L"GetValue", L"3,1"}, Step{L"ValueToText", L"3,1"},
                             Step{nullptr, L"99999999999,x"}, Step{nullptr, L"-2147483649,x"}}) {
        SCOPED_TRACE(Narrow(step.method ? step.method : step.text));
        world.value_text = step.text;
        if (step.method) world.Script(step.method, Fault::Fail);
        tester.ReadValue(view);
        ASSERT_EQ(view.reports.size(), 1u);
        if (step.method) {
            EXPECT_EQ(view.reports[0], FakeDescription(step.method));
        } else {
            EXPECT_NE(view.reports[0].find(L"Overflow"), std::wstring::npos);
        }
        EXPECT_EQ(types().position, 9);
        EXPECT_EQ(view.texts[TextBox::txtGetVal], L"before");
        view.reports.clear();
    }
}

// The report quotes a long code's first 40 units, or 39 where the 40th
// would be the first half of a character.
TEST_F(Value, GetOverflowQuotesTheCodeWithoutSplittingACharacter) {
    // The 39 nines put the first half of the surrogate pair at unit 40, so the quote has to stop
    // at 39. The nines alone already take the code out of range.
    const std::wstring digits(39, L'9');
    world.value_text = digits + L"\xD83D\xDE00" + L"9,x";
    tester.ReadValue(view);
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(view.reports[0], L"Overflow: the type code \"" + digits + L"...\" is outside the 32-bit signed range.");
}

// 2147483647.4 rounds down to the highest code and is accepted, while 2147483647.5 rounds to
// 2147483648 and is reported.
TEST_F(Value, GetAtTheEdgesOfThe32BitRange) {
    world.value_text = L"-2147483648,a";
    tester.ReadValue(view);
    EXPECT_TRUE(view.reports.empty());
    world.value_text = L"2147483647.4,b";
    tester.ReadValue(view);
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(view.texts[TextBox::txtGetVal], L"b");
    world.value_text = L"2147483647.5,c";
    tester.ReadValue(view);
    EXPECT_EQ(view.reports.size(), 1u);
}

// Unlike Put, which converts first, Get needs the variable for its first call, so the log stays
// empty.
TEST_F(Value, GetWithoutVariableFailsAsNotSet) {
    tester.RemoveVariable(view);
    world.calls.clear();
    tester.ReadValue(view);
    ExpectCalls({});
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_NE(view.reports[0].find(L"not set"), std::wstring::npos);
}

TEST_F(Value, ObjectValuesAreClearedAfterUse) {
    // Assigning to a VARIANT releases nothing, so what the old value owns is released first.
    VariantClear(&world.value);
    world.value = world.MakeObjectValue();
    // Reading passes the object through GetValue and the converter; a VARIANT left uncleared on
    // the way would keep a reference and upset the count below.
    tester.ReadValue(view);
    ExpectReferencesRight();  // only the world's own VARIANT still holds the object
}

}  // namespace
}  // namespace quenbrook::testing
