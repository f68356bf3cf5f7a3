#pragma once
// The core's view of frmQuenbrook, on the real controls: each operation
// finds its control by id under the main window and throws
// quenbrook::failure when the control or the call fails.

#include <windows.h>

#include "core/view.h"

namespace quenbrook {

class ControlView final : public TesterView {
public:
    // The main window whose controls the view works on; nullptr once it is gone.
    void Attach(HWND window) noexcept { window_ = window; }

    std::wstring GetText(TextBox box) override;
    void SetText(TextBox box, std::wstring_view text) override;

    std::wstring GetText(ComboBox combo) override;
    void Clear(ComboBox combo) override;
    void Append(ComboBox combo, std::wstring_view entry) override;
    std::int16_t GetPosition(ComboBox combo) override;
    void SetPosition(ComboBox combo, std::int16_t position) override;
    void BeginAppend(ComboBox combo, std::size_t expected) override;
    void EndAppend(ComboBox combo) noexcept override;

    void Report(std::wstring_view text) override;

private:
    HWND Control(TextBox box, const wchar_t* step) const;
    HWND Control(ComboBox combo, const wchar_t* step) const;

    HWND window_ = nullptr;
};

}  // namespace quenbrook
