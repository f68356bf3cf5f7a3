#pragma once
// One tester with both components replaced by doubles and a fake view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/com_owners.h"
#include "core/tester.h"
#include "core/tester_state.h"
#include "core/value_type_table.h"
#include "tests/doubles/fake_component.h"
#include "tests/doubles/fake_view.h"
#include "tests/support/helpers.h"

namespace quenbrook::testing {

inline std::wstring Joined(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const auto& line : lines) text += L"  " + line + L"\n";
    return text;
}

// The fake view, with its reports also written into the world's call log
// when `log_reports` is set, so that reports and component calls can be
// compared as one sequence: L"Report(Unknown Type)".
class CoreView : public FakeView {
public:
    explicit CoreView(FakeWorld& world) : world_(world) {}
    void Report(std::wstring_view text) override {
        FakeView::Report(text);
        if (log_reports) world_.Log(L"Report(" + std::wstring(text) + L")");
    }
    bool log_reports = false;

private:
    FakeWorld& world_;
};

// What the report of a failing call says, by the way the call failed: the
// double's own description; without one, the call that failed and its
// status; for a call that gave no object or the wrong one, the tool's text
// naming the step that met it.
inline void ExpectReportOf(const std::wstring& method, Fault fault, const std::wstring& report) {
    switch (fault) {
        case Fault::Fail: EXPECT_EQ(report, FakeDescription(method)); break;
        case Fault::FailWithoutDescription:
        case Fault::FailDenyingErrorInfo:
            EXPECT_EQ(report, method + L" failed with status 0x8004A0F1.");
            break;
        case Fault::NoObject:
            EXPECT_NE(report.find(L"holds no object, so "), std::wstring::npos) << Narrow(report);
            break;
        case Fault::WrongInterface:
            EXPECT_EQ(report.rfind(L"The object returned by " + method + L" does not support the ", 0), 0u)
                << Narrow(report);
            break;
    }
}

class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        std::vector<std::wstring> labels;
        for (const auto& row : ValueTypeTable::Rows()) labels.emplace_back(row.label);
        view.FillTypeList(labels, ValueTypeTable::kStartPosition);
    }
    ~CoreTest() override {
        const auto problems = world.ReferenceProblems(tester.state());
        EXPECT_TRUE(problems.empty()) << "reference counts:\n" << Joined(problems).c_str();
    }

    void StartUp() {
        tester.Startup();
        world.calls.clear();
    }
    // Compares the whole call sequence, printing both in full on a mismatch.
    void ExpectCalls(const std::vector<std::wstring>& expected) {
        EXPECT_EQ(world.calls, expected) << "expected:\n"
                                         << Joined(expected).c_str() << "actual:\n"
                                         << Joined(world.calls).c_str();
        world.calls.clear();
    }
    void ExpectReferencesRight() {
        const auto problems = world.ReferenceProblems(tester.state());
        EXPECT_TRUE(problems.empty()) << Joined(problems).c_str();
    }
    TesterState& state() { return tester.state(); }
    std::vector<std::wstring>& names() { return view.combos[ComboBox::cmbVarName].list; }

    com_scope com;
    FakeWorld world;
    CoreView view{world};
    Tester tester;
};

// Names each row of a parameterised table by its label.
struct RowLabel {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.label;
    }
};

}  // namespace quenbrook::testing
