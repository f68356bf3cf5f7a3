// Opening and removing a controller, and listing its variable names.

#include "tests/core_add_failures.h"
#include "tests/core_fixture.h"

namespace quenbrook::testing {
namespace {

// The log spells a call as object and number, method and quoted arguments, so this one string pins
// all four arguments of AddController; a single changed option in the last one fails the
// comparison.
const std::wstring kAddController =
    L"Context1.AddController(\"\",\"CaoProv.hilscher.CIF32\",\"\","
    L"\"Board=0, Timeout=10, ResetTimeout=10000\")";

using V = std::vector<std::wstring>;

class Controller : public CoreTest {
protected:
    // Each test starts with the components started, no controller and an empty call log.
    Controller() { StartUp(); }
    // A failing ASSERT here returns from this helper only, and the test that called it runs on.
    // Clearing the log at the end drops the setup's own calls, so a later ExpectCalls sees just
    // what the test itself caused.
    void Attach() {
        tester.OpenController(view);
        ASSERT_TRUE(state().objController);
        world.calls.clear();
    }
};

TEST_F(Controller, AddWithoutControllerOpensOneAndListsItsNames) {
    tester.OpenController(view);
    ExpectCalls({kAddController, L"Controller1.GetVariableNames(0)"});
    EXPECT_TRUE(state().objController);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
    EXPECT_EQ(view.combos[ComboBox::cmbVarName].field, L"");
    // Position -1 is no selection: the names are listed, but none is chosen and the field stays
    // empty.
    EXPECT_EQ(view.combos[ComboBox::cmbVarName].position, -1);
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(view.appends_open, 0);
}

TEST_F(Controller, AddTwiceRemovesTheFirstThroughItsIndexFirst) {
    Attach();
    tester.OpenController(view);
    // The old controller has to give its index before it can be removed from the list, and it is
    // removed before the new one is opened. The expected 1 is that index, passed on as a VT_I4.
    ExpectCalls({L"Context1.GetControllerList()", L"Controller1.GetIndex()",
                 L"ControllerList1.RemoveItem(VT_I4 1)", kAddController,
                 L"Controller2.GetVariableNames(0)"});
    // Three and not six: the first controller's names went before the second's were appended.
    EXPECT_EQ(names().size(), 3u);
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(Controller, DeleteWithoutControllerDoesNothingAtAll) {
    // A list and a typed text without a controller show that Delete leaves the combo box alone
    // when there is nothing to remove.
    view.combos[ComboBox::cmbVarName] = FakeCombo{{L"kept"}, L"typed", -1};
    tester.RemoveController(view);
    tester.RemoveController(view);
    ExpectCalls({});
    EXPECT_EQ(view.combos[ComboBox::cmbVarName].field, L"typed");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"kept"});
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(Controller, DeleteRemovesDetachesAndClearsAndASecondDoesNothing) {
    Attach();
    view.combos[ComboBox::cmbVarName].field = L"typed";
    tester.RemoveController(view);
    tester.RemoveController(view);
    // One set of calls for two removals: the first detaches the controller, so the second finds
    // none and stops before any component call.
    ExpectCalls({L"Context1.GetControllerList()", L"Controller1.GetIndex()",
                 L"ControllerList1.RemoveItem(VT_I4 1)"});
    EXPECT_FALSE(state().objController);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(view.combos[ComboBox::cmbVarName].field, L"");
}

TEST_F(Controller, AddAndDeleteLeaveAnAttachedVariableAlone) {
    Attach();
    tester.OpenVariable(view);
    ASSERT_TRUE(state().objVariable);
    tester.OpenController(view);
    tester.RemoveController(view);
    EXPECT_TRUE(state().objVariable);
    EXPECT_TRUE(view.reports.empty());
}

// One failing call of Add, from a detached and from an attached start,
// in each way the call can fail.
class AddFailures : public Controller, public ::testing::WithParamInterface<AddFailure> {};

// Old1 and Old2 are listed by the setup and New1 can come only from the Add under test, so the
// list afterwards tells which steps ran. Every pass ends with a plain Add to show that nothing of
// the failure stays behind.
TEST_P(AddFailures, LeaveTheControllerAndNamesAsTheFailingStepLeftThem) {
    const AddFailure& row = GetParam();
    std::vector<Fault> faults = {Fault::Fail, Fault::FailWithoutDescription, Fault::FailDenyingErrorInfo};
    // A missing object can be tried only on calls that return one. The wstring_view makes ==
    // compare the text; two plain wchar_t pointers would compare addresses.
    if (row.method == std::wstring_view(L"AddController") || row.method == std::wstring_view(L"GetControllerList"))
        faults.push_back(Fault::NoObject);
    if (row.method == std::wstring_view(L"AddController")) faults.push_back(Fault::WrongInterface);

    for (const bool attached : {false, true}) {
        if (row.in_delete && !attached) continue;  // no controller: Delete calls nothing
        for (const Fault fault : faults) {
            SCOPED_TRACE(std::string(attached ? "Attached" : "Detached") + ", " + FaultName(fault));
            // The previous pass ended with an attached controller, so it is removed here to make
            // the detached start true. In the first pass this does nothing.
            tester.RemoveController(view);
            // Assigning a VARIANT copies the struct and frees nothing, so the old array must be
            // cleared before it is overwritten.
            VariantClear(&world.names);
            world.names = TextArray({L"Old1", L"Old2"});
            if (attached) Attach();
            // A plain pointer, so that it adds no reference to the counts checked below. It is
            // only compared, and is null from a detached start.
            IUnknown* old = state().objController.Get();
            VariantClear(&world.names);
            world.names = TextArray({L"New1"});
            view.reports.clear();
            // Scripted after Attach, or the setup's own Add would meet the fault. A fault serves
            // one call, which is why the Add at the end of the pass succeeds without a reset.
            world.Script(row.method, fault);

            tester.OpenController(view);

            ASSERT_EQ(view.reports.size(), 1u) << Narrow(Joined(view.reports));
            ExpectReportOf(row.method, fault, view.reports[0]);
            // Also none from an attached start: the inner Delete succeeded and had already removed
            // the old controller when AddController failed.
            if (row.keeps == AddKeeps::WhatDeleteLeft) {
                EXPECT_FALSE(state().objController);
            } else {
                EXPECT_TRUE(state().objController);
                EXPECT_NE(state().objController.Get(), old);
            }
            // With GetIndex failing in the inner Delete, the list must be New1 alone, not Old1,
            // Old2, New1. With GetVariableNames failing it is empty, since Delete took the old
            // names and no new ones were read.
            EXPECT_EQ(names(), row.keeps == AddKeeps::NewControllerAndItsNames ? V{L"New1"} : V{});
            ExpectReferencesRight();

            // The window stays usable: the next Add works.
            view.reports.clear();
            tester.OpenController(view);
            EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
            EXPECT_EQ(names(), V{L"New1"});
        }
    }
}

// The suite takes its rows from the shared table, so a row added there is tested here without
// further change.
INSTANTIATE_TEST_SUITE_P(EachCall, AddFailures, ::testing::ValuesIn(kAddFailures), RowLabel());

TEST_F(Controller, FailingDeleteThenFailingAddShowTwoReportsAndKeepTheOldController) {
    Attach();
    IUnknown* old = state().objController.Get();
    world.Script(L"RemoveItem", Fault::Fail);
    world.Script(L"AddController", Fault::Fail);
    tester.OpenController(view);
    // The inner Delete reports first and does not stop Add, which then reports its own failure.
    EXPECT_EQ(view.reports, (V{FakeDescription(L"RemoveItem"), FakeDescription(L"AddController")}));
    // A failed AddController must not overwrite the pointer: the old controller was never removed,
    // so it and its three names still belong together.
    EXPECT_EQ(state().objController.Get(), old);
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(Controller, FailingDeleteKeepsControllerAndNamesAndALaterDeleteRetries) {
    Attach();
    // The methods stand in the order Delete calls them. Each failure leaves the controller
    // attached, so the next pass runs through the earlier calls and fails one call further on.
    for (const wchar_t* method : {L"GetControllerList", L"GetIndex", L"RemoveItem"}) {
        SCOPED_TRACE(Narrow(method));
        world.Script(method, Fault::Fail);
        tester.RemoveController(view);
        EXPECT_EQ(view.reports, V{FakeDescription(method)});
        EXPECT_TRUE(state().objController);
        EXPECT_EQ(names().size(), 3u);
        ExpectReferencesRight();
        view.reports.clear();
    }
    tester.RemoveController(view);
    EXPECT_FALSE(state().objController);
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(Controller, AddWithoutContextFailsAtAddControllerAsNotSet) {
    // Drops the context that StartUp made. Add must notice this itself and report it, without any
    // component call reaching the log.
    state().objContext.Reset();
    tester.OpenController(view);
    ExpectCalls({});
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_NE(view.reports[0].find(L"not set"), std::wstring::npos) << Narrow(view.reports[0]);
}

// The walk of the names value, by the value GetVariableNames hands out.
struct NamesCase {
    const char* label;
    // The caller owns the returned value; the test stores it in world.names. Most makers ignore
    // the world, but an enumerable object has to be made by it.
    VARIANT (*make)(FakeWorld&);
    std::vector<std::wstring> listed;
    bool fails;
};

// `array` of `Element`s in a VARIANT of `type`, its elements written by
// `fill` on the array's data.
template <typename Element, typename Fill>
VARIANT ArrayValue(VARTYPE type, SAFEARRAY* array, Fill fill) {
    Element* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    // The data pointer is valid only between the access and unaccess calls. Strings that `fill`
    // allocates become the array's and are freed with it.
    fill(data);
    SafeArrayUnaccessData(array);
    VARIANT v;
    VariantInit(&v);
    // The type must match the one the array was created with, because readers of the VARIANT
    // interpret the elements by it. From here the VARIANT owns the array, and VariantClear
    // destroys both.
    V_VT(&v) = static_cast<VARTYPE>(VT_ARRAY | type);
    V_ARRAY(&v) = array;
    return v;
}

// Lists as 42, then "x,y" as one name that is not split at its comma, then an empty name for
// VT_EMPTY.
VARIANT Numbers(FakeWorld&) {
    return ArrayValue<VARIANT>(VT_VARIANT, SafeArrayCreateVector(VT_VARIANT, 0, 3), [](VARIANT* data) {
        V_VT(&data[0]) = VT_I4;
        V_I4(&data[0]) = 42;
        V_VT(&data[1]) = VT_BSTR;
        V_BSTR(&data[1]) = SysAllocString(L"x,y");
        V_VT(&data[2]) = VT_EMPTY;
    });
}
// VT_NULL, unlike VT_EMPTY, has no text, so the walk lists the first two elements and fails at the
// third.
VARIANT NullThird(FakeWorld& world) {
    VARIANT v = Numbers(world);
    VARIANT* data = nullptr;
    SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void**>(&data));
    VariantClear(&data[2]);
    V_VT(&data[2]) = VT_NULL;
    SafeArrayUnaccessData(V_ARRAY(&v));
    return v;
}
VARIANT TwoByThree(FakeWorld&) {
    // Storage order runs the first dimension fastest.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
    return ArrayValue<SHORT>(VT_I2, SafeArrayCreate(VT_I2, 2, bounds), [](SHORT* data) {
        // The bounds give 2 elements from index 1 and 3 from index -1, six in all. 10 lies at
        // (1,-1), 11 at (2,-1) and 12 at (1,0), so listing 10 to 15 in sequence proves storage
        // order.
        for (SHORT i = 0; i < 6; ++i) data[i] = static_cast<SHORT>(10 + i);
    });
}
VARIANT LowerBoundFive(FakeWorld&) {
    // The valid indices are 5 and 6, so a walk that counted from 0 would miss both. The equal
    // texts must both be listed.
    return ArrayValue<BSTR>(VT_BSTR, SafeArrayCreateVector(VT_BSTR, 5, 2), [](BSTR* data) {
        data[0] = SysAllocString(L"Same");
        data[1] = SysAllocString(L"Same");
    });
}
VARIANT DecimalsBeyondTheirScale(FakeWorld&) {
    return ArrayValue<DECIMAL>(VT_DECIMAL, SafeArrayCreateVector(VT_DECIMAL, 0, 2), [](DECIMAL* data) {
        data[0].Lo32 = 5;
        // A DECIMAL's scale may be 0 to 28, so 255 cannot be turned into text. The first element,
        // 5 with scale 0, is listed before the failure.
        data[1].scale = 255;
        data[1].Lo64 = 0x9ABCDEF012345678ull;
    });
}
VARIANT Enumerable(FakeWorld& world) { return world.MakeEnumerable({L"E1", L"", L"E3"}); }
// An array without elements lists nothing and is no failure, whereas the VT_EMPTY value of Empty
// is reported.
VARIANT EmptyArray(FakeWorld&) { return TextArray({}); }
VARIANT RepeatedAndEmpty(FakeWorld&) { return TextArray({L"b", L"", L"a", L"b"}); }
VARIANT Empty(FakeWorld&) {
    VARIANT v;
    VariantInit(&v);
    return v;
}
// A lone string is not taken as a list of one name: the walk fails and lists nothing.
VARIANT SingleText(FakeWorld&) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(L"Alone");
    return v;
}

// Past the walk's batches of freed elements (64), and a part batch at the end.
constexpr int kMany = 200;
std::wstring ManyName(int i) { return L"N" + std::to_wstring(i); }
// Also gives the expected part lists: ManyNames(10) is N0 to N9, exactly the names before a null
// at 10.
V ManyNames(int count) {
    V names;
    for (int i = 0; i < count; ++i) names.push_back(ManyName(i));
    return names;
}
VARIANT ManyTexts(FakeWorld&) { return TextArray(ManyNames(kMany)); }
// Texts in variants with a null at `null_at`: the walk fails there and
// lists the names before it, in the first batch (10), in the third, with
// two batches freed (130), and in the last batch, the last eighth, which is
// read before the array goes (190). The array frees what is left.
template <int null_at>
VARIANT NullAmongManyTexts(FakeWorld&) {
    return ArrayValue<VARIANT>(VT_VARIANT, SafeArrayCreateVector(VT_VARIANT, 0, kMany), [](VARIANT* data) {
        for (int i = 0; i < kMany; ++i) {
            V_VT(&data[i]) = i == null_at ? VT_NULL : VT_BSTR;
            // A VT_NULL element owns no string, so one stored there would never be freed with the
            // array.
            if (i != null_at) V_BSTR(&data[i]) = SysAllocString(ManyName(i).c_str());
        }
    });
}
// Numbers in variants past the batches, turned into text as they are read.
VARIANT ManyNumbers(FakeWorld&) {
    return ArrayValue<VARIANT>(VT_VARIANT, SafeArrayCreateVector(VT_VARIANT, 0, kMany), [](VARIANT* data) {
        for (int i = 0; i < kMany; ++i) {
            V_VT(&data[i]) = VT_I4;
            V_I4(&data[i]) = i;
        }
    });
}
V ManyNumberTexts() {
    V texts;
    for (int i = 0; i < kMany; ++i) texts.push_back(std::to_wstring(i));
    return texts;
}

class NamesWalk : public Controller, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(NamesWalk, ListsEveryElementInOrderOrFailsAtTheElement) {
    const NamesCase& row = GetParam();
    VariantClear(&world.names);
    world.names = row.make(world);
    // With no controller attached, the inner Delete leaves this stale name alone, so Add itself
    // must empty the list, even for a value whose walk fails at once.
    view.combos[ComboBox::cmbVarName] = FakeCombo{{L"stale"}, L"stale", 0};
    tester.OpenController(view);
    // For a failing row these are the names before the bad element: they stay listed and are not
    // taken back.
    EXPECT_EQ(names(), row.listed);
    EXPECT_EQ(view.reports.size(), row.fails ? 1u : 0u) << Narrow(Joined(view.reports));
    EXPECT_TRUE(state().objController);  // the controller stays attached either way
    EXPECT_EQ(view.appends_open, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NamesWalk,
    ::testing::Values(
        NamesCase{"MixedVariants", Numbers, V{L"42", L"x,y", L""}, false},
        NamesCase{"NullAfterTwoGood", NullThird, V{L"42", L"x,y"}, true},
        NamesCase{"TwoDimensionsInStorageOrder", TwoByThree,
                  V{L"10", L"11", L"12", L"13", L"14", L"15"}, false},
        NamesCase{"NonZeroLowerBound", LowerBoundFive, V{L"Same", L"Same"}, false},
        NamesCase{"Enumerator", Enumerable, V{L"E1", L"", L"E3"}, false},
        NamesCase{"EmptyArray", EmptyArray, V{}, false},
        NamesCase{"DecimalBeyondItsScaleAfterAGoodOne", DecimalsBeyondTheirScale, V{L"5"}, true},
        NamesCase{"RepeatedAndEmptyNames", RepeatedAndEmpty, V{L"b", L"", L"a", L"b"}, false},
        NamesCase{"ManyTextsInBatches", ManyTexts, ManyNames(kMany), false},
        NamesCase{"NullInTheFirstBatch", NullAmongManyTexts<10>, ManyNames(10), true},
        NamesCase{"NullInTheThirdBatch", NullAmongManyTexts<130>, ManyNames(130), true},
        NamesCase{"NullInTheLastBatch", NullAmongManyTexts<190>, ManyNames(190), true},
        NamesCase{"ManyNumbersInBatches", ManyNumbers, ManyNumberTexts(), false},
        NamesCase{"EmptyCannotBeWalked", Empty, V{}, true},
        NamesCase{"SingleTextCannotBeWalked", SingleText, V{}, true}),
    RowLabel());

// The walk frees the elements of an array the names value holds itself as
// it appends them; an array it only refers to stays whole for its owner.
TEST_F(Controller, NamesReachedThroughAReferenceStayTheirOwners) {
    VARIANT owned = TextArray({L"A", L"B"});
    // The first form points at the array pointer, the second at the whole VARIANT that holds the
    // array; the walk has to follow both.
    for (const VARTYPE reference : {VARTYPE(VT_BYREF | VT_ARRAY | VT_BSTR), VARTYPE(VT_BYREF | VT_VARIANT)}) {
        SCOPED_TRACE(reference);
        // Clearing a VT_BYREF value only empties it and does not free what it points to, so
        // `owned` survives into the second pass.
        VariantClear(&world.names);
        V_VT(&world.names) = reference;
        if (reference == (VT_BYREF | VT_VARIANT)) V_VARIANTREF(&world.names) = &owned;
        else V_ARRAYREF(&world.names) = &V_ARRAY(&owned);
        tester.OpenController(view);
        EXPECT_EQ(names(), (V{L"A", L"B"}));
        EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
        BSTR* texts = nullptr;
        ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&owned), reinterpret_cast<void**>(&texts)), S_OK);
        // Had the walk freed the elements as it does for an array it holds itself, these texts
        // would be gone by now.
        EXPECT_STREQ(texts[0], L"A");
        EXPECT_STREQ(texts[1], L"B");
        SafeArrayUnaccessData(V_ARRAY(&owned));
    }
    VariantInit(&world.names);  // it refers to `owned`, which goes here
    VariantClear(&owned);
}

}  // namespace
}  // namespace quenbrook::testing
