#pragma once
// A view for the core's operations without a window: texts, two combo
// boxes with their lists and selections, and the reports shown, in order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/view.h"

namespace quenbrook::testing {

struct FakeCombo {
    std::vector<std::wstring> list;
    std::wstring field;
    std::int16_t position = -1;
};

class FakeView : public TesterView {
public:
    FakeView() {
        texts[TextBox::txtProvider] = L"CaoProv.hilscher.CIF32";
        texts[TextBox::txtOpt] = L"Board=0, Timeout=10, ResetTimeout=10000";
        texts[TextBox::txtVarOpt] = L"Offset=0, Size=1";
        texts[TextBox::txtPutVal] = L"";
        texts[TextBox::txtGetVal] = L"";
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
