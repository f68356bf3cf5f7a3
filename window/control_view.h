#pragma once
// The core's view of frmQuenbrook, on the real controls: each operation
// works on its control, found by id under the main window, and throws
// quenbrook::failure when the control or the call fails.

#include <windows.h>

#include <array>
#include <string>

#include "core/view.h"
#include "window/layout.h"

namespace quenbrook {

class ControlView final : public TesterView {
public:
    // The main window whose controls the view works on; nullptr once it is gone.
    void Attach(HWND window) noexcept {
        window_ = window;
        found_.fill(nullptr);
    }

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
    // The row's control; throws when the window has none.
    HWND Control(const LayoutRow& row, const wchar_t* step);
    // The row's control, found once; nullptr when the window has none.
    HWND Find(const LayoutRow& row) noexcept;

    HWND window_ = nullptr;
    // The controls once found, by their row of the layout: they live as
    // long as the window, and Wine's GetDlgItem is a round trip to the
    // window server (about 35 us here), once per entry when listing names.
    std::array<HWND, kLayout.size()> found_{};
    // An entry, terminated for the list; kept between the Appends of a run.
    std::wstring entry_;
};

}  // namespace quenbrook
