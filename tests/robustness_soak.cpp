// Many operations through the real stand-in servers in one process: the
// process's private bytes do not grow beyond a small fixed allowance after
// the first thousand cycles.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>

#include "base/com_owners.h"
#include "core/tester.h"
#include "tests/doubles/fake_view.h"
#include "tests/support/helpers.h"

namespace quenbrook::testing {
namespace {

constexpr SIZE_T kAllowance = 2 * 1024 * 1024;

// The committed private memory of this process. Wine answers
// GetProcessMemoryInfo's PrivateUsage with 0, so the address space is
// walked instead, which gives the same figure on Windows.
SIZE_T PrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr;
         VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        if (region.RegionSize == 0) break;
    }
    return total;
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        tester.Startup();  // the registered stand-ins, by class id
        tester.OpenController(view);
        ASSERT_TRUE(view.reports.empty());
        ASSERT_FALSE(view.combos[ComboBox::cmbVarName].list.empty());
        view.combos[ComboBox::cmbVarName].field = view.combos[ComboBox::cmbVarName].list.front();
        tester.OpenVariable(view);
        ASSERT_TRUE(view.reports.empty());
    }

    // Runs `cycle` `count` times; the growth after the first thousand.
    void ExpectFlat(const char* what, int count, const std::function<void(int)>& cycle) {
        for (int i = 0; i < 1000; ++i) cycle(i);
        const SIZE_T after_first = PrivateBytes();
        for (int i = 1000; i < count; ++i) cycle(i);
        const SIZE_T at_end = PrivateBytes();
        std::printf("%s: %d cycles, private bytes after the first thousand %zu, at the end %zu\n",
                    what, count, static_cast<std::size_t>(after_first),
                    static_cast<std::size_t>(at_end));
        EXPECT_LE(at_end, after_first + kAllowance) << what;
        EXPECT_TRUE(view.reports.empty()) << what << ": " << view.reports.size() << " reports, first: "
                                          << (view.reports.empty() ? std::string() : Narrow(view.reports[0]));
    }

    com_scope com;
    FakeView view;
    Tester tester;
};

TEST_F(Soak, PutAndGetCycles) {
    view.SetPosition(ComboBox::cmbVarType, 0);  // "VT_BOOL"
    view.combos[ComboBox::cmbVarType].position = 0;
    ExpectFlat("Put/Get", 100000, [&](int i) {
        view.texts[TextBox::txtPutVal] = (i & 1) ? L"True" : L"False";
        tester.WriteValue(view);
        tester.ReadValue(view);
    });
}

TEST_F(Soak, ControllerAndVariableCycles) {
    const std::wstring name = view.combos[ComboBox::cmbVarName].field;
    // From attached to attached: the variable goes before its controller,
    // since a new controller's list does not hold the old one's variable.
    ExpectFlat("Add/Delete", 10000, [&](int) {
        tester.RemoveVariable(view);
        tester.RemoveController(view);
        tester.OpenController(view);
        view.combos[ComboBox::cmbVarName].field = name;
        tester.OpenVariable(view);
    });
}

}  // namespace
}  // namespace quenbrook::testing
