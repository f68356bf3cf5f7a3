// The operations end to end, as a person drives them: Quenbrook.exe on the
// registered stand-in servers, clicks and keys through the X server. What
// the window must show is asked of the same servers in this process.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cao.h"
#include "converter.h"
#include "core/com_types.h"
#include "core/component_call.h"
#include "core/portable/typed_text.h"
#include "core/value_type_table.h"
#include "tests/support/quenbrook_app.h"
#include "tests/support/x_input.h"

namespace quenbrook::testing {
namespace {

const wchar_t kProvider[] = L"CaoProv.hilscher.CIF32";
const wchar_t kBoardOptions[] = L"Board=0, Timeout=10, ResetTimeout=10000";

// The stand-in servers, called directly in this process.
class Servers {
public:
    Servers() {
        root_ = Create<CaoRoot>(CLSID_CaoRootClass, L"root");
        ComPtr<CaoContextList> contexts;
        Call(root_, L"root", L"GetContextList",
             [&](CaoRoot* r) { return r->GetContextList(contexts.GetAddressOf()); });
        VARIANT zero;
        VariantInit(&zero);
        V_VT(&zero) = VT_I2;
        V_I2(&zero) = 0;
        ComPtr<IDispatch> item;
        Call(contexts, L"list", L"GetItem",
             [&](CaoContextList* l) { return l->GetItem(zero, item.GetAddressOf()); });
        Store(context_, item.Get(), L"CaoContext", L"GetItem");
        converter_ = Create<ValueTextConverter>(CLSID_ValueTextConverterClass, L"converter");
    }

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
        unique_variant names;
        Call(controller, L"controller", L"GetVariableNames",
             [&](CaoController* c) { return c->GetVariableNames(0, names.put()); });
        std::vector<std::wstring> result;
        SAFEARRAY* array = V_ARRAY(&names.get());
        BSTR* data = nullptr;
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
        try {
            Call(controller, L"controller", L"AddVariable", [&](CaoController* c) {
                return c->AddVariable(variable.get(), variable_option.get(), opened.GetAddressOf());
            });
        } catch (const failure& refused) {
            return refused.description();
        }
        return L"(accepted)";
    }

    // What Get shows after Put of `typed` at type row `position`: the row and
    // the value part of the converter's text for the value it makes.
    std::pair<int, std::wstring> RoundTrip(int position, const std::wstring& typed) {
        const auto code = ValueTypeTable::PositionToCode(static_cast<std::int16_t>(position));
        const std::wstring text =
            position <= 17 ? std::to_wstring(code.value_or(0)) + L"," + typed : std::wstring();
        const unique_bstr in = make_bstr(text);
        unique_variant value;
        Call(converter_, L"converter", L"TextToValue",
             [&](ValueTextConverter* c) { return c->TextToValue(in.get(), value.put()); });
        unique_bstr out;
        Call(converter_, L"converter", L"ValueToText",
             [&](ValueTextConverter* c) { return c->ValueToText(value.get(), 0, out.put()); });
        const std::wstring written = to_wstring(out.get());
        const auto parts = SplitTypedText(std::wstring_view(written));
        const auto back = RoundToCode(ReadLeadingNumber(parts.code));
        return {ValueTypeTable::CodeToPosition(back.value_or(-1)), std::wstring(parts.value)};
    }

private:
    ComPtr<CaoRoot> root_;
    ComPtr<CaoContext> context_;
    ComPtr<ValueTextConverter> converter_;
};

class Operations : public ::testing::Test {
protected:

    com_scope com;
    Servers servers;
    QuenbrookApp app;
};

TEST_F(Operations, DefaultTextsOpenTheBoardAndListItsNames) {
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdAdd).empty());
    EXPECT_EQ(app.List(Control::cmbVarName), servers.Names());
    EXPECT_EQ(app.Text(Control::cmbVarName), L"");
    EXPECT_EQ(app.Selected(Control::cmbVarName), -1);

    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdDel).empty());
    EXPECT_TRUE(app.List(Control::cmbVarName).empty());
    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdAdd).empty());
    EXPECT_EQ(app.List(Control::cmbVarName), servers.Names());
}

TEST_F(Operations, PickedAndTypedNamesOpenVariablesAndRefusalsAreShown) {
    ASSERT_TRUE(app.window());
    ASSERT_TRUE(app.ClickAndAnswer(Control::cmdAdd).empty());
    // Picking: the keyboard's Down in the field takes the first entry.
    app.ClickControl(Control::cmbVarName);
    app.Press(L"Down");
    EXPECT_EQ(app.Text(Control::cmbVarName), servers.Names().front());
    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdVarAdd).empty());

    app.ReplaceText(Control::cmbVarName, "NoSuchVariable");
    EXPECT_EQ(app.ClickAndAnswer(Control::cmdVarAdd),
              std::vector<std::wstring>{servers.AddVariableRefusal(L"NoSuchVariable")});

    app.ReplaceText(Control::cmbVarName, "DeviceStatus");
    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdVarAdd).empty());
    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdVarDel).empty());
    EXPECT_TRUE(app.ClickAndAnswer(Control::cmdVarDel).empty());
}

struct Sample {
    int row;
    const char* typed;
};

// One value for every row of the type list that has a code.
const Sample kSamples[] = {
    {0, "True"},        {1, "200"},           {2, "-1234"},       {3, "123456789"},
    {4, "1.5"},         {5, "0.1"},           {6, "hello, world"}, {7, "2026-12-18T10:20:30.456"},
    {8, "-12.3456"},    {9, "True,False"},    {10, "1,2,255"},    {11, "-1,2"},
    {12, "7,8,9"},      {13, "0.25,-1"},      {14, "1e300,5e-324"}, {15, "a,\"b,c\""},
    {16, "2000-01-01T00:00:00.000"},          {17, "1.0001,-2"},  {18, "ignored"},
    {19, "ignored"},    {20, "ignored"},
};

TEST_F(Operations, PutThenGetShowsTheTypeAndTextForEveryRow) {
    ASSERT_TRUE(app.window());
    ASSERT_TRUE(app.ClickAndAnswer(Control::cmdAdd).empty());
    app.ReplaceText(Control::cmbVarName, "OutputArea");
    app.ReplaceText(Control::txtVarOpt, "Offset=0, Size=16");
    ASSERT_TRUE(app.ClickAndAnswer(Control::cmdVarAdd).empty());

    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(std::to_string(sample.row) + " " + sample.typed);
        app.PickRow(Control::cmbVarType, sample.row);
        ASSERT_EQ(app.Selected(Control::cmbVarType), sample.row);
        app.ReplaceText(Control::txtPutVal, sample.typed);
        EXPECT_TRUE(app.ClickAndAnswer(Control::cmdPut).empty());
        const std::wstring typed(sample.typed, sample.typed + std::strlen(sample.typed));
        const auto [row, shown] = servers.RoundTrip(sample.row, typed);
        if (sample.row <= 17) {
            EXPECT_EQ(row, sample.row);  // the same type comes back
        }
        app.PickRow(Control::cmbVarType, row == 0 ? 1 : 0);  // away from it, so that Get must select it
        EXPECT_TRUE(app.ClickAndAnswer(Control::cmdGet).empty());
        EXPECT_EQ(app.Selected(Control::cmbVarType), row);
        EXPECT_EQ(app.Text(Control::txtGetVal), shown);
    }
}

}  // namespace
}  // namespace quenbrook::testing
