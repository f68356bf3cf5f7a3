#pragma once
// One tester with both components replaced by doubles and a fake view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/com_types.h"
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
    FakeView view;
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
