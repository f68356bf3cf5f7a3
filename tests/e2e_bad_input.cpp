// Bad and unusual input through the window: what the tool passes on unread
// arrives unchanged, what a server cannot take is refused with a report,
// and the window stays usable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    for (const std::wstring& option :
         {std::wstring(65536, L'x'), std::wstring(L"Board=\U0001F50C"),
          std::wstring(L"Board=99999999999999999999"), std::wstring(L"Board=0,,"),
          std::wstring(L"Board=\x0301")}) {
        SCOPED_TRACE(option.size());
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
    for (const std::wstring& text :
         {long_text, std::wstring(L"Stra\u00DFe e\u0301 \u65E5\u672C \U0001F50C"),
          std::wstring(L",\"quoted\", 'single' ,"), std::wstring(L"  blanks  "), std::wstring()}) {
        SCOPED_TRACE(text.size());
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
        int row;
        const wchar_t* text;
    };
    const Case cases[] = {{1, L"256"},       {1, L"-1"},          {2, L"32768"},
                          {3, L"2147483648"}, {4, L"1e39"},       {3, L"12abc"},
                          {0, L"maybe"},     {7, L"2026-13-01"},  {8, L"922337203685477.5808"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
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

}  // namespace
}  // namespace quenbrook::testing
