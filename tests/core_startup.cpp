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

// The class id as the report names it.
std::wstring ClassIdText(REFCLSID clsid) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

struct StartupFailure {
    const char* label;
    const wchar_t* method;
    Fault fault;
    std::vector<std::wstring> calls;  // the calls made before start-up ended
    // The report: for a creation that carries no description, what failed
    // with its class id and the status (the meaning that follows is the
    // system's or the tool's); otherwise as for any failing call.
    std::wstring creation;
};

class StartupFailures : public CoreTest, public ::testing::WithParamInterface<StartupFailure> {};

TEST_P(StartupFailures, EndStartupAtTheFailingStepReportItAndReleaseWhatWasTaken) {
    const StartupFailure& row = GetParam();
    world.Script(row.method, row.fault);
    try {
        tester.Startup();
        FAIL() << "start-up did not fail";
    } catch (const failure& error) {
        EXPECT_LT(error.status(), 0);
        if (row.creation.empty()) {
            ExpectReportOf(row.method, row.fault, error.Report());
        } else {
            const std::wstring failed = row.creation + L" failed with status 0x80040154: ";
            EXPECT_EQ(error.Report().substr(0, failed.size()), failed) << Narrow(error.Report());
            EXPECT_GT(error.Report().size(), failed.size() + 1) << "no meaning given";
            EXPECT_EQ(error.Report(), error.Summary());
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
        StartupFailure{"RootFactoryRefuses", L"CreateRoot", Fault::Fail, kToRoot, {}},
        StartupFailure{"RootClassNotRegistered", L"CreateRoot", Fault::FailWithoutDescription, kToRoot,
                       L"Creating the controller-access root object (class " +
                           ClassIdText(CLSID_CaoRootClass) + L")"},
        StartupFailure{"ContextListFails", L"GetContextList", Fault::Fail, kToList, {}},
        StartupFailure{"ContextListFailsSilently", L"GetContextList", Fault::FailWithoutDescription,
                       kToList, {}},
        StartupFailure{"ContextListDeniesItsErrorInfo", L"GetContextList", Fault::FailDenyingErrorInfo,
                       kToList, {}},
        StartupFailure{"ContextListIsNone", L"GetContextList", Fault::NoObject, kToList, {}},
        StartupFailure{"GetItemFails", L"GetItem", Fault::Fail, kToItem, {}},
        StartupFailure{"ContextLacksInterface", L"GetItem", Fault::WrongInterface, kToItem, {}},
        StartupFailure{"ConverterFactoryRefuses", L"CreateConverter", Fault::Fail, kAll, {}},
        StartupFailure{"ConverterClassNotRegistered", L"CreateConverter", Fault::FailWithoutDescription, kAll,
                       L"Creating the value text converter (class " +
                           ClassIdText(CLSID_ValueTextConverterClass) + L")"}),
    RowLabel());

// Error information that an earlier call left on the thread is not the
// failing call's: each call clears it first, so a failure without a
// description of its own is reported as what failed and its status.
TEST_F(Startup, ErrorInfoLeftByEarlierCallsIsNotReportedForACreation) {
    world.leaves_error_info = true;
    world.Script(L"CreateConverter", Fault::FailWithoutDescription);
    try {
        tester.Startup();
        FAIL() << "start-up did not fail";
    } catch (const failure& error) {
        EXPECT_EQ(error.description(), L"") << Narrow(error.description());
        EXPECT_EQ(error.step(), L"Creating the value text converter (class " +
                                    ClassIdText(CLSID_ValueTextConverterClass) + L")");
    }
    ExpectReferencesRight();
}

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
