#include "window/control_view.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/failure.h"
#include "window/control_ids.h"
#include "window/layout.h"
#include "window/title.h"

namespace quenbrook {
namespace {

std::wstring NameOf(int id) {
    const LayoutRow* row = FindRow(id);
    return row ? row->name : L"control " + std::to_wstring(id);
}

int IdOf(TextBox box) noexcept {
    switch (box) {
        case TextBox::txtProvider: return IDE_PROVIDER;
        case TextBox::txtOpt: return IDE_OPT;
        case TextBox::txtVarOpt: return IDE_VAROPT;
        case TextBox::txtPutVal: return IDE_PUTVAL;
        case TextBox::txtGetVal: return IDE_GETVAL;
    }
    return 0;
}

int IdOf(ComboBox combo) noexcept {
    switch (combo) {
        case ComboBox::cmbVarName: return IDC_VARNAME;
        case ComboBox::cmbVarType: return IDC_VARTYPE;
    }
    return 0;
}

// The whole text of a text box or of a combo box's field, of any length.
std::wstring ReadText(HWND control) {
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

void WriteText(HWND control, std::wstring_view text, int id, const wchar_t* step) {
    const std::wstring terminated(text);
    if (!SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str()))) {
        throw failure(LastStatus(), L"The text of " + NameOf(id) + L" could not be set.", step);
    }
}

}  // namespace

HWND ControlView::Find(int id, std::size_t slot) noexcept {
    HWND& control = found_[slot];
    if (!control && window_) control = GetDlgItem(window_, id);
    return control;
}

HWND ControlView::Find(ComboBox combo) noexcept {
    return Find(IdOf(combo), static_cast<std::size_t>(TextBox::txtGetVal) + 1 + static_cast<std::size_t>(combo));
}

HWND ControlView::Control(TextBox box, const wchar_t* step) {
    const HWND control = Find(IdOf(box), static_cast<std::size_t>(box));
    if (!control) throw failure(LastStatus(), L"The window has no control " + NameOf(IdOf(box)) + L".", step);
    return control;
}

HWND ControlView::Control(ComboBox combo, const wchar_t* step) {
    const HWND control = Find(combo);
    if (!control) throw failure(LastStatus(), L"The window has no control " + NameOf(IdOf(combo)) + L".", step);
    return control;
}

std::wstring ControlView::GetText(TextBox box) { return ReadText(Control(box, L"GetText")); }

void ControlView::SetText(TextBox box, std::wstring_view text) {
    WriteText(Control(box, L"SetText"), text, IdOf(box), L"SetText");
}

std::wstring ControlView::GetText(ComboBox combo) { return ReadText(Control(combo, L"GetText")); }

void ControlView::Clear(ComboBox combo) {
    HWND control = Control(combo, L"Clear");
    SendMessageW(control, CB_RESETCONTENT, 0, 0);
    WriteText(control, L"", IdOf(combo), L"Clear");
}

void ControlView::Append(ComboBox combo, std::wstring_view entry) {
    HWND control = Control(combo, L"Append");
    entry_.assign(entry);
    const LRESULT result = SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry_.c_str()));
    if (result == CB_ERRSPACE) {
        throw failure(static_cast<std::int32_t>(E_OUTOFMEMORY),
                      L"The list of " + NameOf(IdOf(combo)) + L" has no room for another entry.", L"Append");
    }
    if (result < 0) {
        throw failure(static_cast<std::int32_t>(E_FAIL),
                      L"The list of " + NameOf(IdOf(combo)) + L" did not take the entry.", L"Append");
    }
}

std::int16_t ControlView::GetPosition(ComboBox combo) {
    // CB_GETCURSEL answers CB_ERR (-1) when no entry is selected, which is
    // also the case once the user has typed into the field: the view's -1.
    const LRESULT position = SendMessageW(Control(combo, L"GetPosition"), CB_GETCURSEL, 0, 0);
    if (position > std::numeric_limits<std::int16_t>::max()) {
        throw failure(static_cast<std::int32_t>(E_FAIL),
                      L"The selected position of " + NameOf(IdOf(combo)) + L" is beyond " +
                          std::to_wstring(std::numeric_limits<std::int16_t>::max()) + L".",
                      L"GetPosition");
    }
    return static_cast<std::int16_t>(position);
}

void ControlView::SetPosition(ComboBox combo, std::int16_t position) {
    // CB_SETCURSEL with -1 clears the selection and then answers CB_ERR too.
    const LRESULT result =
        SendMessageW(Control(combo, L"SetPosition"), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    if (result == CB_ERR && position != -1) {
        throw failure(static_cast<std::int32_t>(E_INVALIDARG),
                      L"The list of " + NameOf(IdOf(combo)) + L" has no position " + std::to_wstring(position) + L".",
                      L"SetPosition");
    }
}

void ControlView::BeginAppend(ComboBox combo, std::size_t expected) {
    HWND control = Control(combo, L"BeginAppend");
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
    const HWND control = Find(combo);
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
