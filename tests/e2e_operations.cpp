// The operations end to end, as a person drives them: Quenbrook.exe on the
// registered stand-in servers, clicks and keys through the X server. The
// names and refusals the window must show are asked of the same servers
// in this process; what a Put and a Get show is written out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cao.h"
#include "base/com_owners.h"
#include "core/component_call.h"
#include "tests/support/quenbrook_app.h"
#include "tests/support/screen_pixels.h"
#include "tests/support/x_input.h"

namespace quenbrook::testing {
namespace {

// The tests here leave the window's provider and board option boxes at their initial texts, so
// these two constants must open the same board as those texts. Otherwise Names and
// AddVariableRefusal would answer for another board than the one the window shows.
const wchar_t kProvider[] = L"CaoProv.hilscher.CIF32";
const wchar_t kBoardOptions[] = L"Board=0, Timeout=10, ResetTimeout=10000";

// The stand-in servers, called directly in this process.
class Servers {
public:
    // Walks from the root object to its context list and on to item 0, the context that both
    // methods below add their controllers to. COM must already be initialised on this thread. A
    // call that is refused throws, so the fixture is then not built.
    Servers() {
        root_ = Create<CaoRoot>(CLSID_CaoRootClass, L"root");
        ComPtr<CaoContextList> contexts;
        Call(root_, L"root", L"GetContextList",
             [&](CaoRoot* r) { return r->GetContextList(contexts.GetAddressOf()); });
        // GetItem takes its index as a VARIANT; a VT_I2 owns no memory, so it needs no
        // VariantClear.
        VARIANT zero;
        VariantInit(&zero);
        V_VT(&zero) = VT_I2;
        V_I2(&zero) = 0;
        ComPtr<IDispatch> item;
        Call(contexts, L"list", L"GetItem",
             [&](CaoContextList* l) { return l->GetItem(zero, item.GetAddressOf()); });
        // GetItem hands out a plain IDispatch, which has to become a CaoContext before
        // AddController can be called on it. The list and the item are released on return; only
        // the root and the context are kept.
        Store(context_, item.Get(), L"CaoContext", L"GetItem");
    }

    // Adds a controller of its own to the context and copies out the names it reports, in the
    // order of the array. The tests compare this with the window's list entry by entry, so the
    // order counts as well.
    std::vector<std::wstring> Names() {
        ComPtr<IDispatch> object;
        const unique_bstr empty = make_bstr(L""), provider = make_bstr(kProvider),
                          option = make_bstr(kBoardOptions);
        Call(context_, L"context", L"AddController", [&](CaoContext* c) {
            return c->AddController(empty.get(), provider.get(), empty.get(), option.get(),
                                    object.GetAddressOf());
        });
        ComPtr<CaoController> controller;
        Store(controller, object.Get(), L"CaoController", L"AddController");
        // Owns the array and frees it on return, which is why each text is copied into a
        // std::wstring first.
        unique_variant names;
        Call(controller, L"controller", L"GetVariableNames",
             [&](CaoController* c) { return c->GetVariableNames(0, names.put()); });
        std::vector<std::wstring> result;
        // Relies on the result being a one-dimensional array of BSTR. The data pointer starts at
        // the first element whatever the lower bound is, so the loop counts from 0 to cElements -
        // 1.
        SAFEARRAY* array = V_ARRAY(&names.get());
        BSTR* data = nullptr;
        // Locks the array; it has to be unlocked before `names` goes, because a locked array
        // cannot be destroyed.
        SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) result.push_back(to_wstring(data[i]));
        SafeArrayUnaccessData(array);
        return result;
    }

    // The description a refused AddVariable of `name` carries.
    std::wstring AddVariableRefusal(const std::wstring& name) {
        ComPtr<IDispatch> object;
        const unique_bstr empty = make_bstr(L""), provider = make_bstr(kProvider),
                          option = make_bstr(kBoardOptions);
        Call(context_, L"context", L"AddController", [&](CaoContext* c) {
            return c->AddController(empty.get(), provider.get(), empty.get(), option.get(),
                                    object.GetAddressOf());
        });
        ComPtr<CaoController> controller;
        Store(controller, object.Get(), L"CaoController", L"AddController");
        const unique_bstr variable = make_bstr(name), variable_option = make_bstr(L"Offset=0, Size=1");
        ComPtr<IDispatch> opened;
        // Only AddVariable is inside the try: a board that does not open throws on to the test
        // instead of passing for a refusal of the name.
        try {
            Call(controller, L"controller", L"AddVariable", [&](CaoController* c) {
                return c->AddVariable(variable.get(), variable_option.get(), opened.GetAddressOf());
            });
        } catch (const failure& refused) {
            return refused.description();
        }
        // If the server takes the name, this text makes the caller's comparison fail, even when
        // the window accepts the name too and shows no report.
        return L"(accepted)";
    }

private:
    ComPtr<CaoRoot> root_;
    ComPtr<CaoContext> context_;
};

// GoogleTest builds a new fixture for each test, so each one starts its own program and its own
// server objects.
class Operations : public ::testing::Test {
protected:
    // Must stay the first member: COM is then initialised before Servers creates its root and is
    // still there when Servers releases it.
    com_scope com;
    Servers servers;
    QuenbrookApp app;
};

TEST_F(Operations, DefaultTextsOpenTheBoardAndListItsNames) {
    ASSERT_TRUE(app.window());
    // ClickAndAnswer returns the texts of the reports it answered, so an empty result means that
    // the operation raised none.
    EXPECT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
    EXPECT_EQ(app.List(IDC_VARNAME), servers.Names());
    EXPECT_EQ(app.Text(IDC_VARNAME), L"");
    // Filling the list must not choose an entry: -1 is no selection, and the field stays blank.
    EXPECT_EQ(app.Selected(IDC_VARNAME), -1);

    EXPECT_TRUE(app.ClickAndAnswer(IDB_DEL).empty());
    EXPECT_TRUE(app.List(IDC_VARNAME).empty());
    // Opening again after the delete shows that the delete left the window able to fill its list
    // anew.
    EXPECT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
    EXPECT_EQ(app.List(IDC_VARNAME), servers.Names());
}

TEST_F(Operations, PickedAndTypedNamesOpenVariablesAndRefusalsAreShown) {
    ASSERT_TRUE(app.window());
    ASSERT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
    // Picking: the keyboard's Down in the field takes the first entry.
    app.ClickControl(IDC_VARNAME);
    app.Press(L"Down");
    EXPECT_EQ(app.Text(IDC_VARNAME), servers.Names().front());
    EXPECT_TRUE(app.ClickAndAnswer(IDB_VARADD).empty());

    app.ReplaceText(IDC_VARNAME, "NoSuchVariable");
    // Exactly one report, whose text is the server's own description with nothing added.
    EXPECT_EQ(app.ClickAndAnswer(IDB_VARADD),
              std::vector<std::wstring>{servers.AddVariableRefusal(L"NoSuchVariable")});

    // A refused name must not stop the next one from being opened.
    app.ReplaceText(IDC_VARNAME, "DeviceStatus");
    EXPECT_TRUE(app.ClickAndAnswer(IDB_VARADD).empty());
    EXPECT_TRUE(app.ClickAndAnswer(IDB_VARDEL).empty());
    // The second delete must be as silent as the first.
    EXPECT_TRUE(app.ClickAndAnswer(IDB_VARDEL).empty());
}

// One value for every row of the type list that has a code, and what a
// Get shows after its Put: the type row and the text. The rows that send
// no text write VT_EMPTY, which reads back as row 19.
struct Sample {
    // Only labels a failure; `row` is what selects the type.
    const char* type;
    int row;
    const char* typed;
    // Differs from `row` just for rows 18 and 20, which read back as 19.
    int shown_row;
    // The text as the tool writes it, which may differ from what was typed: 1e300 comes back as
    // 1e+300.
    const wchar_t* shown;
};

// clang-format off
const Sample kSamples[] = {
    {"VT_BOOL",               0,  "True",                    0,  L"True"},
    {"VT_UI1",                1,  "200",                     1,  L"200"},
    {"VT_I2",                 2,  "-1234",                   2,  L"-1234"},
    {"VT_I4",                 3,  "123456789",               3,  L"123456789"},
    {"VT_R4",                 4,  "1.5",                     4,  L"1.5"},
    {"VT_R8",                 5,  "0.1",                     5,  L"0.1"},
    {"VT_BSTR",               6,  "hello, world",            6,  L"hello, world"},
    {"VT_DATE",               7,  "2026-12-18T10:20:30.456", 7,  L"2026-12-18T10:20:30.456"},
    {"VT_CY",                 8,  "-12.3456",                8,  L"-12.3456"},
    {"VT_ARRAY | VT_BOOL",    9,  "True,False",              9,  L"True,False"},
    {"VT_ARRAY | VT_UI",      10, "1,2,255",                 10, L"1,2,255"},
    {"VT_ARRAY | VT_I2",      11, "-1,2",                    11, L"-1,2"},
    {"VT_ARRAY | VT_I4",      12, "7,8,9",                   12, L"7,8,9"},
    {"VT_ARRAY | VT_R4",      13, "0.25,-1",                 13, L"0.25,-1"},
    {"VT_ARRAY | VT_R8",      14, "1e300,5e-324",            14, L"1e+300,5e-324"},
    {"VT_ARRAY | VT_BSTR",    15, "a,\"b,c\"",               15, L"a,\"b,c\""},
    {"VT_ARRAY | VT_BSTR",    15, "[0@-2147483648]",         15, L"[0@-2147483648]"},
    {"VT_ARRAY | VT_I4",      12, "[0x2@-2147483648,0]",     12, L"[0x2@-2147483648,0]"},
    {"VT_ARRAY | VT_DATE",    16, "2000-01-01T00:00:00.000", 16, L"2000-01-01T00:00:00.000"},
    {"VT_ARRAY | VT_CY",      17, "1.0001,-2",               17, L"1.0001,-2"},
    {"VT_ARRAY | VT_VARIANT", 18, "ignored",                 19, L""},
    {"VT_EMPTY",              19, "ignored",                 19, L""},
    {"VT_NULL",               20, "ignored",                 19, L""},
};
// clang-format on

class OpenVariable : public Operations {
protected:
    // Opens OutputArea with `option` through the window.
    void Open(const std::string& option) {
        // An ASSERT that fails here leaves Open but not the test that called it; the test is
        // marked as failed and runs on.
        ASSERT_TRUE(app.window());
        ASSERT_TRUE(app.ClickAndAnswer(IDB_ADD).empty());
        app.ReplaceText(IDC_VARNAME, "OutputArea");
        // The option has to be in its box before the click that opens the variable.
        app.ReplaceText(IDE_VAROPT, option);
        ASSERT_TRUE(app.ClickAndAnswer(IDB_VARADD).empty());
    }
};

// One variable serves all rows, so each Put replaces a value of another type or shape. After row
// 17 shows "1.0001,-2", row 18 must bring the box back to empty.
TEST_F(OpenVariable, PutThenGetShowsTheTypeAndTextForEveryRow) {
    Open("Offset=0, Size=16");
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(std::string(sample.type) + " " + sample.typed);
        app.PickRow(IDC_VARTYPE, sample.row);
        // Stops here if the row was not taken, since the Put would then send the text as another
        // type.
        ASSERT_EQ(app.Selected(IDC_VARTYPE), sample.row);
        app.ReplaceText(IDE_PUTVAL, sample.typed);
        EXPECT_TRUE(app.ClickAndAnswer(IDB_PUT).empty());
        // VT_BOOL, shown as row 0, moves to row 1; the others move to row 0.
        app.PickRow(IDC_VARTYPE, sample.shown_row == 0 ? 1 : 0);  // away from it, so that Get must select it
        EXPECT_TRUE(app.ClickAndAnswer(IDB_GET).empty());
        EXPECT_EQ(app.Selected(IDC_VARTYPE), sample.shown_row);
        EXPECT_EQ(app.Text(IDE_GETVAL), sample.shown);
    }
}

TEST_F(OpenVariable, ALongValueOfManyShortRunsShowsItsStartAfterPutAndGet) {
    Open("Offset=0, Size=4096");
    std::string typed;
    // Gives "0,1,...,129": 280 digits and 129 commas, 409 characters. The first 128 elements, 0 to
    // 127, take 274 digits and 127 commas, which is the 401 used below.
    for (int i = 0; i < 130; ++i) typed += (i ? "," : "") + std::to_string(i);
    app.PickRow(IDC_VARTYPE, 12);  // VT_ARRAY | VT_I4
    app.SetText(IDE_PUTVAL, std::wstring(typed.begin(), typed.end()));
    ASSERT_TRUE(app.ClickAndAnswer(IDB_PUT).empty());
    ASSERT_TRUE(app.ClickAndAnswer(IDB_GET).empty());
    // The pictures below mean something only if the box holds the whole value.
    ASSERT_EQ(app.Text(IDE_GETVAL), std::wstring(typed.begin(), typed.end()));

    const struct {
        const char* name;
        ControlId id;
    } boxes[] = {{"txtPutVal", IDE_PUTVAL}, {"txtGetVal", IDE_GETVAL}};
    std::vector<COLORREF> shown[2];
    // Both boxes are captured before the loop below overwrites their texts.
    for (int i = 0; i < 2; ++i) shown[i] = PixelsOnScreen(app.Find(boxes[i].id)).pixels;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(boxes[i].name);
        const HWND box = app.Find(boxes[i].id);
        // What the box shows for the text's first 128 elements (401
        // characters: as many runs as the text analysis refuses, which
        // changes how the line is laid out) is what its start looks like.
        app.SetText(boxes[i].id, std::wstring(typed.begin(), typed.begin() + 401));
        app.Sync();
        const std::vector<COLORREF> start = PixelsOnScreen(box).pixels;
        app.SetText(boxes[i].id, L"");
        app.Sync();
        // Guards the comparison that follows: if the start looked like an empty box, a box that
        // drew nothing would pass as well.
        ASSERT_TRUE(PixelsOnScreen(box).pixels != start) << "the start drew nothing";
        EXPECT_TRUE(shown[i] == start) << "the box does not show the start of the value";
    }
}

}  // namespace
}  // namespace quenbrook::testing
