#include "window/control_view.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/failure.h"
#include "window/title.h"

namespace quenbrook {
namespace {

// The whole text of a text box or of a combo box's field, of any length.
std::wstring ReadText(HWND control) {
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

void WriteText(HWND control, std::wstring_view text, const LayoutRow& row, const wchar_t* step) {
    const std::wstring terminated(text);
    if (!SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str()))) {
        throw failure(LastStatus(), std::wstring(L"The text of ") + row.name + L" could not be set.", step);
    }
}

}  // namespace

HWND ControlView::Find(const LayoutRow& row) noexcept {
    HWND& control = found_[static_cast<std::size_t>(&row - kLayout.data())];
    if (!control && window_) control = GetDlgItem(window_, row.id);
    return control;
}

HWND ControlView::Control(const LayoutRow& row, const wchar_t* step) {
    const HWND control = Find(row);
    if (!control) {
        throw failure(LastStatus(), std::wstring(L"The window has no control ") + row.name + L".", step);
    }
    return control;
}

std::wstring ControlView::GetText(TextBox box) { return ReadText(Control(RowOf(box), L"GetText")); }

void ControlView::SetText(TextBox box, std::wstring_view text) {
    const LayoutRow& row = RowOf(box);
    WriteText(Control(row, L"SetText"), text, row, L"SetText");
}

std::wstring ControlView::GetText(ComboBox combo) { return ReadText(Control(RowOf(combo), L"GetText")); }

void ControlView::Clear(ComboBox combo) {
    const LayoutRow& row = RowOf(combo);
    HWND control = Control(row, L"Clear");
    // Resetting a list that is already empty still repaints the control and
    // updates its scroll bar (about 0.2 ms here), as Add does after Delete.
    if (SendMessageW(control, CB_GETCOUNT, 0, 0) == 0 && SendMessageW(control, WM_GETTEXTLENGTH, 0, 0) == 0) return;
    SendMessageW(control, CB_RESETCONTENT, 0, 0);
    // CB_RESETCONTENT empties the field as well; setting the text again
    // would repaint the field for nothing, so it is set only if some is left.
    if (SendMessageW(control, WM_GETTEXTLENGTH, 0, 0) != 0) WriteText(control, L"", row, L"Clear");
}

void ControlView::Append(ComboBox combo, std::wstring_view entry) {
    const LayoutRow& row = RowOf(combo);
    HWND control = Control(row, L"Append");
    entry_.assign(entry);
    const LRESULT result = SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry_.c_str()));
    if (result == CB_ERRSPACE) {
        throw failure(E_OUTOFMEMORY,
                      std::wstring(L"The list of ") + row.name + L" has no room for another entry.", L"Append");
    }
    if (result < 0) {
        throw failure(E_FAIL,
                      std::wstring(L"The list of ") + row.name + L" did not take the entry.", L"Append");
    }
}

std::int16_t ControlView::GetPosition(ComboBox combo) {
    // CB_GETCURSEL answers CB_ERR (-1) when no entry is selected, which is
    // also the case once the user has typed into the field: the view's -1.
    const LayoutRow& row = RowOf(combo);
    const LRESULT position = SendMessageW(Control(row, L"GetPosition"), CB_GETCURSEL, 0, 0);
    if (position > std::numeric_limits<std::int16_t>::max()) {
        throw failure(E_FAIL,
                      std::wstring(L"The selected position of ") + row.name + L" is beyond " +
                          std::to_wstring(std::numeric_limits<std::int16_t>::max()) + L".",
                      L"GetPosition");
    }
    return static_cast<std::int16_t>(position);
}

void ControlView::SetPosition(ComboBox combo, std::int16_t position) {
    // CB_SETCURSEL with -1 clears the selection and then answers CB_ERR too.
    const LayoutRow& row = RowOf(combo);
    const LRESULT result = SendMessageW(Control(row, L"SetPosition"), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    if (result == CB_ERR && position != -1) {
        throw failure(E_INVALIDARG,
                      std::wstring(L"The list of ") + row.name + L" has no position " + std::to_wstring(position) +
                          L".",
                      L"SetPosition");
    }
}

void ControlView::BeginAppend(ComboBox combo, std::size_t expected) {
    HWND control = Control(RowOf(combo), L"BeginAppend");
    SendMessageW(control, WM_SETREDRAW, FALSE, 0);
    if (expected > 0) {
        // Only a hint, capped so the byte count stays in range: if the
        // storage cannot be reserved, each Append still reports its own failure.
        const std::size_t entries = std::min<std::size_t>(expected, 1'000'000);
        SendMessageW(control, CB_INITSTORAGE, entries, static_cast<LPARAM>(entries * 32 * sizeof(wchar_t)));
    }
}

void ControlView::EndAppend(ComboBox combo) noexcept {
    std::wstring().swap(entry_);  // a long entry's buffer is not kept
    const HWND control = Find(RowOf(combo));
    if (!control) return;  // the window is gone: nothing to draw
    SendMessageW(control, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control, nullptr, TRUE);
}

void ControlView::Report(std::wstring_view text) {
    // Once the window is gone (closed while a report was up, or while the
    // operation ran) no one is left to tell: the operation ends quietly and
    // the program ends as Close ends it.
    if (!window_) return;
    const std::wstring terminated(text);
    if (!MessageBoxW(window_, terminated.c_str(), kTitle, MB_OK) && window_) {
        throw failure(LastStatus(), L"The report box could not be shown.", L"Report");
    }
}

}  // namespace quenbrook
