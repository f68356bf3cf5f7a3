// The error information of a failing call: whose it is, when it is used,
// and what a report says without it; and the report of a failure that
// escaped the step it happened in.

#include <functional>
#include <new>
#include <stdexcept>

#include "tests/core_fixture.h"

namespace quenbrook::testing {
namespace {

struct FailingCall {
    const char* label;
    void (Tester::*handler)(TesterView&);
    const wchar_t* method;
};

class ErrorInfo : public CoreTest, public ::testing::WithParamInterface<FailingCall> {
protected:
    ErrorInfo() {
        StartUp();
        tester.OpenController(view);
        tester.OpenVariable(view);
        world.calls.clear();
    }
    // Runs the row's operation with its call failing as `fault`; the one report.
    std::wstring Fails(Fault fault) {
        world.Script(GetParam().method, fault);
        (tester.*GetParam().handler)(view);
        EXPECT_EQ(view.reports.size(), 1u) << Narrow(Joined(view.reports));
        return view.reports.empty() ? std::wstring() : view.reports.back();
    }
};

// Every call before the failing one succeeded and left error information
// behind: each call clears it first, so the failing call, which gave none,
// is reported as what failed and its status.
TEST_P(ErrorInfo, LeftByEarlierCallsIsNotTheFailingCalls) {
    world.leaves_error_info = true;
    EXPECT_EQ(Fails(Fault::FailWithoutDescription), GetParam().method + std::wstring(L" failed with status 0x8004A0F1."));
}

// The object leaves a description but says through ISupportErrorInfo that
// it gives none for the interface called: the description is not used,
// and it is taken all the same, so that no later call can find it.
TEST_P(ErrorInfo, OfAnObjectThatDeniesGivingAnyIsTakenButNotShown) {
    EXPECT_EQ(Fails(Fault::FailDenyingErrorInfo), GetParam().method + std::wstring(L" failed with status 0x8004A0F1."));
    EXPECT_EQ(TakeErrorInfo().description, L"");
}

TEST_P(ErrorInfo, OfTheFailingObjectIsShownAsItWroteIt) {
    EXPECT_EQ(Fails(Fault::Fail), FakeDescription(GetParam().method));
}

INSTANTIATE_TEST_SUITE_P(
    EachOperation, ErrorInfo,
    ::testing::Values(FailingCall{"AddNames", &Tester::OpenController, L"GetVariableNames"},
                      FailingCall{"AddInDelete", &Tester::OpenController, L"RemoveItem"},
                      FailingCall{"Delete", &Tester::RemoveController, L"GetIndex"},
                      FailingCall{"VariableAdd", &Tester::OpenVariable, L"AddVariable"},
                      FailingCall{"VariableDelete", &Tester::RemoveVariable, L"GetVariableList"},
                      FailingCall{"Put", &Tester::WriteValue, L"SetValue"},
                      FailingCall{"Get", &Tester::ReadValue, L"ValueToText"}),
    RowLabel());

// What a report says for a failure without a description. The meaning
// after the status is the system's message where it has one (its text
// differs by platform and locale and is not compared), otherwise the
// tool's own for common COM statuses.
bool SystemHasMessage(HRESULT status) {
    wchar_t text[512];
    return FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                          static_cast<DWORD>(status), 0, text, 512, nullptr) != 0;
}

TEST(FailureSummary, SaysTheStepTheStatusAndTheToolsOwnMeaningWhereTheSystemHasNone) {
    const struct {
        const char* label;
        HRESULT status;
        const wchar_t* meaning;  // the tool's own
    } rows[] = {
        {"ClassNotRegistered", REGDB_E_CLASSNOTREG,
         L"the class is not registered, or the file registered for it cannot be loaded (it is missing or "
         L"damaged, of the other bitness, or not a COM server)"},
        {"ClassNotAvailable", CLASS_E_CLASSNOTAVAILABLE, L"the file registered for the class does not offer it"},
        {"ClassString", CO_E_CLASSSTRING, L"the class id is not valid"},
        {"NoInterface", E_NOINTERFACE, L"the object does not offer the interface asked for"},
        {"NoAggregation", CLASS_E_NOAGGREGATION, L"the class cannot be created as part of another object"},
        {"Pointer", E_POINTER, L"a reference to an object or a result is missing"},
        {"Unexpected", E_UNEXPECTED, L"the component met a condition it did not expect"},
        {"TypeMismatch", DISP_E_TYPEMISMATCH, L"the value is not of a type the call accepts"},
        {"Overflow", DISP_E_OVERFLOW, L"the value does not fit its type"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const failure error(row.status, L"", L"Step");
        wchar_t status[16];
        std::swprintf(status, 16, L"0x%08lX", static_cast<unsigned long>(row.status));
        const std::wstring failed = std::wstring(L"Step failed with status ") + status + L": ";
        ASSERT_EQ(error.Summary().substr(0, failed.size()), failed) << Narrow(error.Summary());
        if (!SystemHasMessage(row.status)) {
            EXPECT_EQ(error.Summary(), failed + row.meaning + L".");
        }
        EXPECT_EQ(error.Report(), error.Summary());
    }
}

TEST(FailureSummary, LeavesTheMeaningOutForAStatusNobodyKnowsAndKeepsADescriptionAsWritten) {
    ASSERT_FALSE(SystemHasMessage(kFakeStatus));
    EXPECT_EQ(failure(kFakeStatus, L"", L"GetIndex").Report(), L"GetIndex failed with status 0x8004A0F1.");
    const std::wstring own = L"  a component's own text, with no full stop\n";
    EXPECT_EQ(failure(kFakeStatus, own, L"GetIndex").Report(), own);
    EXPECT_EQ(failure(kFakeStatus, own, L"GetIndex").Summary(), L"GetIndex failed with status 0x8004A0F1.");
}

struct Escaping {
    const char* label;
    std::function<void()> raise;
    HRESULT status;
    std::wstring description;
};

const Escaping kEscaping[] = {
    {"failure", [] { throw failure(kFakeStatus, L"the view's own text", L"GetText"); }, kFakeStatus,
     L"the view's own text"},
    {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, L"Out of memory."},
    {"length_error", [] { throw std::length_error("basic_string::_M_create"); }, E_UNEXPECTED,
     L"Unexpected failure: basic_string::_M_create"},
};

TEST(EscapedFailure, KeepsAFailureAndNamesAnyOtherException) {
    for (const Escaping& row : kEscaping) {
        SCOPED_TRACE(row.label);
        try {
            row.raise();
        } catch (...) {
            const failure error = EscapedFailure(L"Starting Quenbrook");
            EXPECT_EQ(error.status(), row.status);
            EXPECT_EQ(error.description(), row.description);
            EXPECT_EQ(error.step(), row.label == std::string("failure") ? L"GetText" : L"Starting Quenbrook");
        }
    }
    // An exception of no standard type keeps only the step, so the summary
    // says what failed.
    try {
        throw 42;
    } catch (...) {
        const failure error = EscapedFailure(L"Running Quenbrook");
        EXPECT_EQ(error.status(), E_UNEXPECTED);
        EXPECT_EQ(error.Report(), error.Summary());
        EXPECT_EQ(error.Report().rfind(L"Running Quenbrook failed with status 0x8000FFFF", 0), 0u)
            << Narrow(error.Report());
    }
}

// A view whose value box throws when Put reads it.
class ThrowingView : public CoreView {
public:
    using CoreView::CoreView;
    std::wstring GetText(TextBox) override {
        raise();
        return {};
    }
    using CoreView::GetText;
    std::function<void()> raise;
};

using Trapped = CoreTest;

TEST_F(Trapped, AnythingAnOperationThrowsIsReportedOnceAndGoesNoFurther) {
    StartUp();
    for (const Escaping& row : kEscaping) {
        SCOPED_TRACE(row.label);
        ThrowingView throwing(world);
        throwing.combos[ComboBox::cmbVarType].position = ValueTypeTable::kStartPosition;
        throwing.raise = row.raise;
        tester.WriteValue(throwing);
        EXPECT_EQ(throwing.reports, std::vector<std::wstring>{row.description});
    }
}

}  // namespace
}  // namespace quenbrook::testing
