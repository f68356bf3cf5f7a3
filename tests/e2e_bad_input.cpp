// Bad and unusual input through the window: what the tool passes on unread
// arrives unchanged, what a server cannot take is refused with a report,
// and the window stays usable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/helpers.h"
#include "tests/support/quenbrook_app.h"
#include "tests/support/x_input.h"

namespace quenbrook::testing {
namespace {

class BadInput : public ::testing::Test {
protected:
    void OpenVariable() {
        ASSERT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
        app.SetText(IDC_VARNAME, L"OutputArea");
        ASSERT_TRUE(app.ClickAndAnswer(IDB_VARADD).empty());
    }
    QuenbrookApp app;
};

TEST_F(BadInput, RefusedOptionTextsAreReportedAndTheWindowStaysUsable) {
    ASSERT_TRUE(app.window());
    const std::wstring defaults = app.Text(IDE_OPT);
    const struct {
        const char* name;
        std::wstring option;
    } cases[] = {
        {"65536 letters", std::wstring(65536, L'x')},
        {"a character beyond 16 bits", L"Board=\U0001F50C"},
        {"a board number beyond 64 bits", L"Board=99999999999999999999"},
        {"empty options", L"Board=0,,"},
        {"a lone combining accent", L"Board=\x0301"},
    };
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        app.SetText(IDE_OPT, option);
        ASSERT_EQ(app.Text(IDE_OPT), option);
        const auto reports = app.ClickAndAnswer(IDB_ADD);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].empty());
        EXPECT_TRUE(app.List(IDC_VARNAME).empty());
    }
    app.SetText(IDE_OPT, defaults);
    EXPECT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
    EXPECT_FALSE(app.List(IDC_VARNAME).empty());
}

TEST_F(BadInput, TextValuesOfEveryKindComeBackUnchanged) {
    ASSERT_TRUE(app.window());
    OpenVariable();
    std::wstring long_text(65536, L'a');
    for (std::size_t i = 0; i < long_text.size(); i += 61) long_text[i] = L',';
    const struct {
        const char* name;
        std::wstring text;
    } cases[] = {
        {"65536 characters with commas", long_text},
        {"letters beyond Latin and beyond 16 bits", L"Stra\u00DFe e\u0301 \u65E5\u672C \U0001F50C"},
        {"quotes and commas", L",\"quoted\", 'single' ,"},
        {"leading and trailing blanks", L"  blanks  "},
        {"empty", L""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        app.SetText(IDE_PUTVAL, text);  // type row 6, "VT_BSTR", is selected
        EXPECT_TRUE(app.ClickAndAnswer(IDB_PUT).empty());
        EXPECT_TRUE(app.ClickAndAnswer(IDB_GET).empty());
        EXPECT_EQ(app.Selected(IDC_VARTYPE), 6);
        EXPECT_EQ(app.Text(IDE_GETVAL), text);
    }
}

TEST_F(BadInput, NumbersBeyondTheirLimitsAreRefusedWithAReport) {
    ASSERT_TRUE(app.window());
    OpenVariable();
    struct Case {
        const char* type;
        int row;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"VT_UI1", 1, L"256"},        {"VT_UI1", 1, L"-1"},         {"VT_I2", 2, L"32768"},
        {"VT_I4", 3, L"2147483648"},  {"VT_R4", 4, L"1e39"},        {"VT_I4", 3, L"12abc"},
        {"VT_BOOL", 0, L"maybe"},     {"VT_DATE", 7, L"2026-13-01"}, {"VT_CY", 8, L"922337203685477.5808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + Narrow(c.text));
        app.PickRow(IDC_VARTYPE, c.row);
        ASSERT_EQ(app.Selected(IDC_VARTYPE), c.row);
        app.SetText(IDE_PUTVAL, c.text);
        const auto reports = app.ClickAndAnswer(IDB_PUT);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].empty());
    }
    // Still usable: a good value goes through.
    app.SetText(IDE_PUTVAL, L"12.5");
    EXPECT_TRUE(app.ClickAndAnswer(IDB_PUT).empty());
}

// Values a person can type whose shape is at an edge: an empty dimension
// at either end of the 32-bit range, a bound at the top of it. Whatever
// Put and Get make of each (read back or refused with one report), the
// program, the variable and the board stay usable: a plain value goes in
// and comes back, also through a variable opened again.
TEST_F(BadInput, AfterValuesAtTheEdgesOfTheirShapeTheVariableAndTheBoardStayUsable) {
    ASSERT_TRUE(app.window());
    OpenVariable();
    const struct {
        const char* name;
        int row;
        const wchar_t* text;
    } cases[] = {
        {"VT_ARRAY | VT_BSTR, empty, from the lowest bound", 15, L"[0@-2147483648]"},
        {"VT_ARRAY | VT_I4, empty, from the lowest bound", 12, L"[0@-2147483648]"},
        {"VT_ARRAY | VT_R8, empty, from the highest bound", 14, L"[0@2147483647]"},
        {"VT_ARRAY | VT_I4, two dimensions from the lowest bound", 12, L"[0x2@-2147483648,0]"},
        {"VT_ARRAY | VT_UI1, one element at the highest bound", 10, L"[1@2147483647]7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.PickRow(IDC_VARTYPE, c.row);
        app.SetText(IDE_PUTVAL, c.text);
        EXPECT_LE(app.ClickAndAnswer(IDB_PUT).size(), 1u);
        EXPECT_LE(app.ClickAndAnswer(IDB_GET).size(), 1u);
        ASSERT_EQ(WaitForSingleObject(app.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program ended";

        app.PickRow(IDC_VARTYPE, 3);  // VT_I4
        app.SetText(IDE_PUTVAL, L"42");
        EXPECT_TRUE(app.ClickAndAnswer(IDB_PUT).empty());
        app.SetText(IDE_GETVAL, L"");
        EXPECT_TRUE(app.ClickAndAnswer(IDB_GET).empty());
        EXPECT_EQ(app.Text(IDE_GETVAL), L"42");
        EXPECT_EQ(app.Selected(IDC_VARTYPE), 3);

        // The board kept it for a variable opened again on the same area.
        EXPECT_TRUE(app.ClickAndAnswer(IDB_VARDEL).empty());
        app.SetText(IDC_VARNAME, L"OutputArea");
        EXPECT_TRUE(app.ClickAndAnswer(IDB_VARADD).empty());
        app.SetText(IDE_GETVAL, L"");
        EXPECT_TRUE(app.ClickAndAnswer(IDB_GET).empty());
        EXPECT_EQ(app.Text(IDE_GETVAL), L"42");
    }
    EXPECT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
    EXPECT_FALSE(app.List(IDC_VARNAME).empty());
}

}  // namespace
}  // namespace quenbrook::testing
