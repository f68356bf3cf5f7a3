// For each operation and each component call it makes, that one call fails
// in each way a component can fail: the reports, the state left, the
// window staying usable and every reference count are checked.

#include "tests/core_add_failures.h"
#include "tests/core_fixture.h"

#include <functional>

namespace quenbrook::testing {
namespace {

enum class Held { None, Old, New };

struct Outcome {
    std::size_t reports = 1;
    Held controller = Held::Old;
    Held variable = Held::Old;
    bool names_replaced = false;  // cmbVarName holds the new controller's names
    bool names_cleared = false;   // cmbVarName was emptied
};

struct Scenario {
    const char* label;
    bool controller;  // attached before the click
    bool variable;
    void (Tester::*handler)(TesterView&);
    // What the operation leaves after one failing call.
    Outcome (*expect)(const std::wstring& method, Fault fault, bool inner);
};

Outcome DeleteFails(const std::wstring&, Fault, bool) { return {}; }

// Add reads what it leaves from the controller tests' table.
Outcome AddFails(const std::wstring& method, Fault, bool inner) {
    const AddFailure* row = FindAddFailure(method, inner);
    EXPECT_TRUE(row) << "no row for " << Narrow(method);
    if (!row) return {};
    switch (row->keeps) {
        case AddKeeps::WhatDeleteLeft: return {1, Held::None, Held::Old, false, false};
        case AddKeeps::NewController: return {1, Held::New, Held::Old, false, false};
        case AddKeeps::NewControllerAndItsNames: return {1, Held::New, Held::Old, true, false};
    }
    return {};
}

Outcome AddAfterDeleteFails(const std::wstring& method, Fault fault, bool inner) {
    Outcome outcome = AddFails(method, fault, inner);
    if (!inner) outcome.names_cleared = true;  // Delete removed the old controller first
    return outcome;
}

Outcome VariableDeleteFails(const std::wstring&, Fault, bool) { return {}; }

Outcome VariableAddFails(const std::wstring&, Fault fault, bool inner) {
    if (inner) return {1, Held::Old, Held::New};
    if (fault == Fault::NoObject) return {0, Held::Old, Held::None};  // none stores none
    return {1, Held::Old, Held::None};
}

Outcome ValueFails(const std::wstring&, Fault, bool) { return {}; }

const Scenario kScenarios[] = {
    {"Delete", true, false, &Tester::RemoveController, DeleteFails},
    {"AddDetached", false, false, &Tester::OpenController, AddFails},
    {"AddAttached", true, true, &Tester::OpenController, AddAfterDeleteFails},
    {"VariableDelete", true, true, &Tester::RemoveVariable, VariableDeleteFails},
    {"VariableAddAttached", true, true, &Tester::OpenVariable, VariableAddFails},
    {"VariableAddDetached", true, false, &Tester::OpenVariable, VariableAddFails},
    {"Put", true, true, &Tester::WriteValue, ValueFails},
    {"Get", true, true, &Tester::ReadValue, ValueFails},
};

// The method of a logged call: L"Controller1.GetIndex()" gives L"GetIndex".
std::wstring MethodOf(const std::wstring& call) {
    const auto dot = call.find(L'.');
    return call.substr(dot + 1, call.find(L'(') - dot - 1);
}

bool ReturnsAnObject(const std::wstring& method) {
    return method == L"GetControllerList" || method == L"GetVariableList" ||
           method == L"AddController" || method == L"AddVariable";
}
bool ReturnsAnyObject(const std::wstring& method) {
    // Only these hand out an object the tool asks for its interface.
    return method == L"AddController" || method == L"AddVariable";
}

class Sweep : public CoreTest {
public:
    explicit Sweep(const Scenario& scenario) : scenario_(scenario) {}
    void TestBody() override {}

    // Brings the tester to the scenario's start; the names and values it
    // sees are objects inside VARIANTs, so that clearing them is counted.
    void Arrange() {
        StartUp();
        VariantClear(&world.names);
        world.names = world.MakeEnumerable({L"Old1", L"Old2"});
        VariantClear(&world.value);
        world.value = world.MakeObjectValue();
        world.converter_gives_objects = true;
        tester.OpenController(view);
        if (scenario_.variable) tester.OpenVariable(view);
        if (!scenario_.controller) tester.RemoveController(view);
        VariantClear(&world.names);
        world.names = world.MakeEnumerable({L"New1"});
        world.calls.clear();
        view.reports.clear();
        old_controller_ = state().objController.Get();
        old_variable_ = state().objVariable.Get();
        old_names_ = names();
        old_type_ = view.combos[ComboBox::cmbVarType].position;
        old_value_ = view.texts[TextBox::txtGetVal] = L"before";
    }
    void Run() { (tester.*scenario_.handler)(view); }

    std::vector<std::wstring> Calls() {
        Arrange();
        Run();
        EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
        return world.calls;
    }

    void Check(Held expected, IUnknown* now, IUnknown* old, const char* what) {
        switch (expected) {
            case Held::None: EXPECT_FALSE(now) << what; break;
            case Held::Old: EXPECT_EQ(now, old) << what; break;
            case Held::New: EXPECT_TRUE(now && now != old) << what; break;
        }
    }

    void Inject(std::size_t index, const std::wstring& method, Fault fault, bool inner) {
        Arrange();
        world.ScriptCall(index, fault);
        Run();
        const Outcome expected = scenario_.expect(method, fault, inner);
        EXPECT_EQ(view.reports.size(), expected.reports) << Narrow(Joined(view.reports));
        if (!view.reports.empty()) ExpectReportOf(method, fault, view.reports.front());
        Check(expected.controller, state().objController.Get(), old_controller_, "objController");
        Check(expected.variable, state().objVariable.Get(), old_variable_, "objVariable");
        if (expected.names_replaced) EXPECT_EQ(names(), std::vector<std::wstring>{L"New1"});
        else if (expected.names_cleared) EXPECT_TRUE(names().empty());
        else EXPECT_EQ(names(), old_names_);
        EXPECT_EQ(view.combos[ComboBox::cmbVarType].position, old_type_);
        EXPECT_EQ(view.texts[TextBox::txtGetVal], old_value_);
        ExpectReferencesRight();

        // The window stays usable: the same click, with nothing failing, works.
        view.reports.clear();
        if (!state().objController) tester.OpenController(view);
        if (!state().objVariable) tester.OpenVariable(view);
        Run();
        EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
        ExpectReferencesRight();
    }

private:
    const Scenario& scenario_;
    IUnknown* old_controller_ = nullptr;
    IUnknown* old_variable_ = nullptr;
    std::vector<std::wstring> old_names_;
    std::int16_t old_type_ = 0;
    std::wstring old_value_;
};

TEST(FaultSweep, EveryCallOfEveryOperationFailingInEveryWay) {
    std::size_t cases = 0;
    for (const Scenario& scenario : kScenarios) {
        const std::vector<std::wstring> calls = Sweep(scenario).Calls();
        ASSERT_FALSE(calls.empty()) << scenario.label;
        // Calls up to the inner Delete's last one belong to the inner Delete.
        std::size_t inner_end = 0;
        if (scenario.handler == &Tester::OpenController ||
            scenario.handler == &Tester::OpenVariable) {
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (MethodOf(calls[i]) == L"RemoveItem") inner_end = i + 1;
        }
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::wstring method = MethodOf(calls[i]);
            std::vector<Fault> faults = {Fault::Fail, Fault::FailWithoutDescription,
                                         Fault::FailDenyingErrorInfo};
            if (ReturnsAnObject(method)) faults.push_back(Fault::NoObject);
            if (ReturnsAnyObject(method)) faults.push_back(Fault::WrongInterface);
            for (const Fault fault : faults) {
                SCOPED_TRACE(std::string(scenario.label) + ": " + Narrow(calls[i]) + " " + FaultName(fault));
                Sweep sweep(scenario);
                sweep.Inject(i, method, fault, i < inner_end);
                ++cases;
            }
        }
    }
    std::printf("%u fault cases run\n", static_cast<unsigned>(cases));
}

}  // namespace
}  // namespace quenbrook::testing
