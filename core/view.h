#pragma once
// What the core's operations need from the window: the texts of the text
// boxes, the two combo boxes, and the report box. The window implements it
// with real controls; tests implement it with a fake. A window operation
// that fails throws quenbrook::failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenbrook {

enum class TextBox { txtProvider, txtOpt, txtVarOpt, txtPutVal, txtGetVal };
enum class ComboBox { cmbVarName, cmbVarType };

class TesterView {
public:
    virtual std::wstring GetText(TextBox box) = 0;
    virtual void SetText(TextBox box, std::wstring_view text) = 0;

    // The text of the combo box's field, typed or picked.
    virtual std::wstring GetText(ComboBox combo) = 0;
    // Clears the list and the field's text.
    virtual void Clear(ComboBox combo) = 0;
    virtual void Append(ComboBox combo, std::wstring_view entry) = 0;
    // 0-based; -1 when nothing is selected, also after the user typed.
    virtual std::int16_t GetPosition(ComboBox combo) = 0;
    virtual void SetPosition(ComboBox combo, std::int16_t position) = 0;

    // A run of Append calls follows; the view may defer drawing until
    // EndAppend. `expected` is a hint for reserving storage, 0 if unknown.
    virtual void BeginAppend(ComboBox combo, std::size_t expected) = 0;
    virtual void EndAppend(ComboBox combo) noexcept = 0;

    // The modal report box; returns when the user has pressed OK.
    virtual void Report(std::wstring_view text) = 0;

protected:
    ~TesterView() = default;
};

}  // namespace quenbrook
