// Opening and removing a variable of the attached controller.

#include "tests/core_fixture.h"

namespace quenbrook::testing {
namespace {

using V = std::vector<std::wstring>;

// Fixture with an open controller and no variable. The constructor clears the call log, so a test
// sees only the calls it causes itself.
class Variable : public CoreTest {
protected:
    Variable() {
        StartUp();
        tester.OpenController(view);
        world.calls.clear();
    }
    // Opens a variable and drops the calls that took. The double is Variable1, so its index is 1
    // unless overridden. A failed ASSERT leaves only this helper, not the calling test.
    void Attach() {
        tester.OpenVariable(view);
        ASSERT_TRUE(state().objVariable);
        world.calls.clear();
    }
    bool NotSet(const std::wstring& report) { return report.find(L"not set") != std::wstring::npos; }
};

// The name comes from the combo box's field, not from its list, and its spaces are kept. An empty
// option is still passed, as an empty string.
TEST_F(Variable, AddPassesTheFieldTextAndOptionUnchanged) {
    view.combos[ComboBox::cmbVarName].field = L"  typed, not listed ";
    view.texts[TextBox::txtVarOpt] = L"";
    tester.OpenVariable(view);
    ExpectCalls({L"Controller1.AddVariable(\"  typed, not listed \",\"\")"});
    EXPECT_TRUE(state().objVariable);
    EXPECT_TRUE(view.reports.empty());
}

// The old variable is removed before the new one is added. Removal goes by number: the variable
// gives its index, 1, and the controller's list removes that item.
TEST_F(Variable, AddTwiceRemovesTheFirstThroughItsIndex) {
    Attach();
    view.combos[ComboBox::cmbVarName].field = L"Beta";
    tester.OpenVariable(view);
    ExpectCalls({L"Controller1.GetVariableList()", L"Variable1.GetIndex()",
                 L"VariableList1.RemoveItem(VT_I4 1)",
                 L"Controller1.AddVariable(\"Beta\",\"Offset=0, Size=1\")"});
}

// The log is cleared before the second delete, so the call check covers that one alone, while the
// report check covers both.
TEST_F(Variable, DeleteWithoutVariableDoesNothingEvenWithoutController) {
    tester.RemoveVariable(view);
    tester.RemoveController(view);
    world.calls.clear();
    tester.RemoveVariable(view);
    ExpectCalls({});
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(Variable, DeleteRemovesAndClears) {
    Attach();
    tester.RemoveVariable(view);
    ExpectCalls({L"Controller1.GetVariableList()", L"Variable1.GetIndex()",
                 L"VariableList1.RemoveItem(VT_I4 1)"});
    EXPECT_FALSE(state().objVariable);
}

// With no variable to detach, only the add fails, which gives one report.
TEST_F(Variable, AddWithoutControllerOrVariableShowsOneNotSetReport) {
    tester.RemoveController(view);
    world.calls.clear();
    tester.OpenVariable(view);
    ExpectCalls({});
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_TRUE(NotSet(view.reports[0])) << Narrow(view.reports[0]);
    EXPECT_FALSE(state().objVariable);
}

// Detaching the old variable and adding the new one both need the controller, and each reports its
// own failure. The field keeps its pointer because neither step succeeds.
TEST_F(Variable, AddAfterTheControllerWentShowsTwoReportsAndKeepsTheOldVariable) {
    Attach();
    // Kept for comparison only; it holds no reference.
    IUnknown* old = state().objVariable.Get();
    tester.RemoveController(view);
    EXPECT_EQ(state().objVariable.Get(), old);
    tester.OpenVariable(view);
    ASSERT_EQ(view.reports.size(), 2u);
    EXPECT_TRUE(NotSet(view.reports[0]) && NotSet(view.reports[1])) << Narrow(Joined(view.reports));
    EXPECT_EQ(state().objVariable.Get(), old);
    // Put and Get still reach the variable.
    view.reports.clear();
    tester.ReadValue(view);
    EXPECT_TRUE(view.reports.empty());
}

// The override 7 differs from the variable's own number 1, which shows that the index is asked
// from the variable at removal. The list comes from Controller2, although Controller1 made the
// variable.
TEST_F(Variable, DeleteAfterTheControllerWasReplacedAsksTheNewControllersList) {
    Attach();
    tester.OpenController(view);
    world.calls.clear();
    world.index_override[L"Variable1"] = 7;
    tester.RemoveVariable(view);
    ExpectCalls({L"Controller2.GetVariableList()", L"Variable1.GetIndex()",
                 L"VariableList1.RemoveItem(VT_I4 7)"});
}

// One failure case: whether a variable is open beforehand, which method fails and how, how many
// reports follow, and whether the field then holds no variable, the old one or a new one.
struct VariableFailure {
    const char* label;
    bool attached;
    const wchar_t* method;
    Fault fault;
    std::size_t reports;
    enum { None, Old, New } variable;
};

class VariableFailures : public Variable, public ::testing::WithParamInterface<VariableFailure> {};

TEST_P(VariableFailures, LeaveTheVariableAsTheFailureLeftIt) {
    const VariableFailure& row = GetParam();
    if (row.attached) Attach();
    IUnknown* old = state().objVariable.Get();
    // Scripted after Attach, whose own AddVariable call would otherwise use up the fault.
    world.Script(row.method, row.fault);
    tester.OpenVariable(view);
    EXPECT_EQ(view.reports.size(), row.reports) << Narrow(Joined(view.reports));
    // Of the faults in the table, only Fail leaves a description that the report can show.
    if (row.fault == Fault::Fail && !view.reports.empty()) {
        EXPECT_EQ(view.reports.front(), FakeDescription(row.method));
    }
    switch (row.variable) {
        case VariableFailure::None: EXPECT_FALSE(state().objVariable); break;
        case VariableFailure::Old: EXPECT_EQ(state().objVariable.Get(), old); break;
        case VariableFailure::New:
            EXPECT_TRUE(state().objVariable);
            EXPECT_NE(state().objVariable.Get(), old);
            break;
    }
    ExpectReferencesRight();
    view.reports.clear();
    // A scripted fault is used up by one call, so the second attempt must succeed from whatever
    // state the first one left.
    tester.OpenVariable(view);
    EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
    EXPECT_TRUE(state().objVariable);
}

// A failed detach gives one report but does not stop the add, so the field ends with a new
// variable. When AddVariable fails after a good detach, the field is empty. AddVariable succeeding
// with a null result counts as no failure and gives 0 reports.
INSTANTIATE_TEST_SUITE_P(
    EachStep, VariableFailures,
    ::testing::Values(
        VariableFailure{"AddVariableRefuses", false, L"AddVariable", Fault::Fail, 1,
                        VariableFailure::None},
        VariableFailure{"AddVariableRefusesAfterDetach", true, L"AddVariable", Fault::Fail, 1,
                        VariableFailure::None},
        VariableFailure{"NoVariableReturnedIsNoFailure", true, L"AddVariable", Fault::NoObject, 0,
                        VariableFailure::None},
        VariableFailure{"ResultLacksInterface", false, L"AddVariable", Fault::WrongInterface, 1,
                        VariableFailure::None},
        VariableFailure{"DetachListFails", true, L"GetVariableList", Fault::Fail, 1,
                        VariableFailure::New},
        VariableFailure{"DetachListIsNone", true, L"GetVariableList", Fault::NoObject, 1,
                        VariableFailure::New},
        VariableFailure{"DetachIndexFails", true, L"GetIndex", Fault::Fail, 1,
                        VariableFailure::New},
        VariableFailure{"DetachRemoveFails", true, L"RemoveItem", Fault::FailWithoutDescription,
                        1, VariableFailure::New}),
    RowLabel());

// Unlike opening, deleting keeps the variable when RemoveItem fails, so the delete can be tried
// again.
TEST_F(Variable, RefusedRemoveKeepsTheVariableOnDelete) {
    Attach();
    world.Script(L"RemoveItem", Fault::Fail);
    tester.RemoveVariable(view);
    EXPECT_EQ(view.reports, V{FakeDescription(L"RemoveItem")});
    EXPECT_TRUE(state().objVariable);
}

}  // namespace
}  // namespace quenbrook::testing
