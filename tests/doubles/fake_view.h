#pragma once
// A view for the core's operations without a window: texts, two combo
// boxes with their lists and selections, and the reports shown, in order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/view.h"
#include "window/layout.h"

namespace quenbrook::testing {

struct FakeCombo {
    std::vector<std::wstring> list;
    std::wstring field;
    std::int16_t position = -1;
};

class FakeView : public TesterView {
public:
    // Every text box holds its initial text, as the window's do after load.
    FakeView() {
        for (const LayoutRow& row : kLayout) {
            if (row.role.is == Role::Is::text_box) texts[static_cast<TextBox>(row.role.view)] = row.text;
        }
    }

    std::wstring GetText(TextBox box) override { return texts[box]; }
    void SetText(TextBox box, std::wstring_view text) override { texts[box] = text; }
    std::wstring GetText(ComboBox combo) override { return combos[combo].field; }
    void Clear(ComboBox combo) override { combos[combo] = FakeCombo{}; }
    void Append(ComboBox combo, std::wstring_view entry) override {
        combos[combo].list.emplace_back(entry);
    }
    std::int16_t GetPosition(ComboBox combo) override { return combos[combo].position; }
    void SetPosition(ComboBox combo, std::int16_t position) override {
        FakeCombo& c = combos[combo];
        c.position = position;
        c.field = position >= 0 && static_cast<std::size_t>(position) < c.list.size()
                      ? c.list[static_cast<std::size_t>(position)]
                      : std::wstring();
    }
    void BeginAppend(ComboBox, std::size_t) override { ++appends_open; }
    void EndAppend(ComboBox) noexcept override { --appends_open; }
    void Report(std::wstring_view text) override { reports.emplace_back(text); }

    // The type list as the window fills it at load.
    void FillTypeList(const std::vector<std::wstring>& labels, std::int16_t selected) {
        combos[ComboBox::cmbVarType].list = labels;
        SetPosition(ComboBox::cmbVarType, selected);
    }

    std::map<TextBox, std::wstring> texts;
    std::map<ComboBox, FakeCombo> combos;
    std::vector<std::wstring> reports;
    int appends_open = 0;
};

}  // namespace quenbrook::testing
