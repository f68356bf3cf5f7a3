// Start-up: the root object, its context at position 0, the converter.

#include "tests/core_fixture.h"

namespace quenbrook::testing {
namespace {

using Startup = CoreTest;

TEST_F(Startup, CreatesRootTakesContextZeroAsI2AndCreatesConverter) {
    tester.Startup();
    ExpectCalls({L"CreateRoot()", L"Root.GetContextList()", L"ContextList1.GetItem(VT_I2 0)",
                 L"CreateConverter()"});
    EXPECT_TRUE(state().objRoot);
    EXPECT_TRUE(state().objContext);
    EXPECT_TRUE(state().objConverter);
    EXPECT_FALSE(state().objController);
    EXPECT_FALSE(state().objVariable);
    // Of the list and the item only the context's reference stays.
    ExpectReferencesRight();
}

TEST_F(Startup, ContextListGivingNoObjectLeavesContextNoneAndCompletes) {
    world.Script(L"GetItem", Fault::NoObject);
    tester.Startup();
    EXPECT_FALSE(state().objContext);
    EXPECT_TRUE(state().objConverter);
    ExpectReferencesRight();
}

struct StartupFailure {
    const char* label;
    const wchar_t* method;
    Fault fault;
    std::vector<std::wstring> calls;  // the calls made before start-up ended
    bool component_description;       // the report carries the double's text
};

class StartupFailures : public CoreTest, public ::testing::WithParamInterface<StartupFailure> {};

TEST_P(StartupFailures, EndStartupAtTheFailingStepAndReleaseWhatWasTaken) {
    const StartupFailure& row = GetParam();
    world.Script(row.method, row.fault);
    try {
        tester.Startup();
        FAIL() << "start-up did not fail";
    } catch (const failure& error) {
        EXPECT_LT(error.status(), 0);
        EXPECT_FALSE(error.description().empty());
        if (row.component_description) {
            EXPECT_EQ(error.description(), FakeDescription(row.method));
        }
    }
    ExpectCalls(row.calls);
    EXPECT_FALSE(state().objConverter);
    ExpectReferencesRight();
}

const std::vector<std::wstring> kToRoot = {L"CreateRoot()"};
const std::vector<std::wstring> kToList = {L"CreateRoot()", L"Root.GetContextList()"};
const std::vector<std::wstring> kToItem = {L"CreateRoot()", L"Root.GetContextList()",
                                           L"ContextList1.GetItem(VT_I2 0)"};
const std::vector<std::wstring> kAll = {L"CreateRoot()", L"Root.GetContextList()",
                                        L"ContextList1.GetItem(VT_I2 0)", L"CreateConverter()"};

INSTANTIATE_TEST_SUITE_P(
    EachStep, StartupFailures,
    ::testing::Values(
        StartupFailure{"RootClassMissing", L"CreateRoot", Fault::Fail, kToRoot, false},
        StartupFailure{"ContextListFails", L"GetContextList", Fault::Fail, kToList, true},
        StartupFailure{"ContextListFailsSilently", L"GetContextList",
                       Fault::FailWithoutDescription, kToList, false},
        StartupFailure{"ContextListIsNone", L"GetContextList", Fault::NoObject, kToList, false},
        StartupFailure{"GetItemFails", L"GetItem", Fault::Fail, kToItem, true},
        StartupFailure{"ContextLacksInterface", L"GetItem", Fault::WrongInterface, kToItem, false},
        StartupFailure{"ConverterClassMissing", L"CreateConverter", Fault::Fail, kAll, false}),
    RowLabel());

}  // namespace
}  // namespace quenbrook::testing

namespace quenbrook::testing {
namespace {

TEST_F(Startup, TheEndReleasesEveryHeldReferenceWithoutCallingTheComponent) {
    {
        Tester other;
        other.Startup();
        other.OpenController(view);
        other.OpenVariable(view);
        ASSERT_TRUE(other.state().objController && other.state().objVariable);
        world.calls.clear();
    }
    ExpectCalls({});
    // The fixture's own tester holds nothing, so every count must be zero.
    ExpectReferencesRight();
}

}  // namespace
}  // namespace quenbrook::testing
