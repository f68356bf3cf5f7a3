/*
 * Starts the program as a child process and drives it from outside, as a user would. Windows are
 * found by process id and controls by their place in the layout; state is read with window
 * messages, while clicks and keys go in as simulated input. The input methods end in Sync, which
 * waits for the pointer to reach a marker spot and for the process to settle, so that a read made
 * afterwards sees the result. The constructor must have found the main window before controls can
 * be used, and the destructor ends the process.
 */
#include "tests/support/quenbrook_app.h"

#include <gtest/gtest.h>

#include "tests/support/x_input.h"

namespace quenbrook::testing {
namespace {

struct Search {
    DWORD process;
    HWND found;
    bool dialog;  // a message box instead of the main window
};

// Returning TRUE goes on to the next window and FALSE stops the enumeration, so the first visible
// match wins.
BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !IsWindowVisible(window)) return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // #32770 is the system's window class for dialogs, message boxes included; a visible top-level
    // window of another class counts as the main window.
    const bool dialog = std::wstring(name) == L"#32770";
    if (dialog != search->dialog) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindWindowOf(DWORD process, bool dialog) {
    Search search{process, nullptr, dialog};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

std::wstring QuenbrookExe() {
    const std::string path = QUENBROOK_EXE;  // set by the build
    return std::wstring(path.begin(), path.end());
}

QuenbrookApp::QuenbrookApp(bool expect_window) {
    std::wstring exe = QuenbrookExe();
    // The quotes keep a path with spaces together as one argument. CreateProcessW may write to the
    // command line, so it needs a mutable buffer.
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        ADD_FAILURE() << "cannot start Quenbrook.exe: " << GetLastError();
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    process_id_ = info.dwProcessId;
    if (!expect_window) return;
    // Up to 200 rounds of 100 ms, about 20 seconds. Waiting on the process doubles as the pause
    // and ends the loop early if the program exits.
    for (int i = 0; i < 200 && !window_; ++i) {
        if (WaitForSingleObject(process_, 100) == WAIT_OBJECT_0) break;
        window_ = FindWindowOf(process_id_, false);
    }
    if (!window_) {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        ADD_FAILURE() << "Quenbrook's window did not show (exit code 0x" << std::hex << code << ")";
        return;
    }
    Settle(process_);
}

QuenbrookApp::~QuenbrookApp() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
        // Message boxes go first, because a modal box blocks its owner window; the search repeats
        // until no box is visible.
        for (HWND box; (box = FindWindowOf(process_id_, true));) PostMessageW(box, WM_CLOSE, 0, 0);
        if (window_ && IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
        // After 10 seconds the process is killed with exit code 99, so that it does not outlive
        // the test.
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
    }
    CloseHandle(process_);
}

// Works out where the layout puts the control at the screen's DPI, then looks for a direct child
// of the main window whose top left corner is there.
HWND QuenbrookApp::Find(ControlId control) const {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    const LayoutRow* row = FindRow(control);
    if (!row) {
        ADD_FAILURE() << "no layout row for control " << control;
        return nullptr;
    }
    const Box box = ClientBox(*row, static_cast<UINT>(dpi));
    const POINT want{box.left, box.top};
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        // Converts both corners of the rectangle from screen to client coordinates, the system
        // ClientBox uses.
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        const std::wstring kind = name;
        if (kind != L"Edit" && kind != L"ComboBox" && kind != L"Button") continue;
        // Group boxes also have the class Button; the low four bits of the style tell them apart.
        if (kind == L"Button" && (GetWindowLongW(child, GWL_STYLE) & 0xF) == BS_GROUPBOX) continue;
        // Allows two pixels of rounding: if 100 is wanted, 98 to 102 match.
        if (std::abs(rect.left - want.x) <= 2 && std::abs(rect.top - want.y) <= 2) return child;
    }
    ADD_FAILURE() << "no control at " << want.x << "," << want.y;
    return nullptr;
}

std::wstring QuenbrookApp::Text(ControlId control) const {
    const HWND window = Find(control);
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One extra character for the terminating null, which WM_GETTEXT writes but does not count:
    // "abc" needs 4, and the resize brings it back to 3.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(got));
    return text;
}

void QuenbrookApp::SetText(ControlId control, const std::wstring& text) const {
    SendMessageW(Find(control), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::wstring> QuenbrookApp::List(ControlId combo) const {
    const HWND window = Find(combo);
    std::vector<std::wstring> entries;
    const LRESULT count = SendMessageW(window, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(window, CB_GETLBTEXTLEN, i, 0);
        std::wstring entry(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(window, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(static_cast<std::size_t>(length));
        entries.push_back(entry);
    }
    return entries;
}

int QuenbrookApp::Selected(ControlId combo) const {
    return static_cast<int>(SendMessageW(Find(combo), CB_GETCURSEL, 0, 0));
}

void QuenbrookApp::ClickControl(ControlId control) {
    Click(Find(control));
    Sync();
}

void QuenbrookApp::Press(const std::wstring& key, int times) {
    Key(key, times);
    Sync();
}

void QuenbrookApp::TypeText(const std::string& text) {
    Type(text);
    Sync();
}

void QuenbrookApp::ReplaceText(ControlId control, const std::string& text) {
    ClickControl(control);
    Press(L"Home shift+End");
    // Typing replaces the selected text, but empty text would type nothing and leave the old, so
    // the selection is deleted instead.
    if (text.empty()) Press(L"BackSpace");
    else TypeText(text);
}

void QuenbrookApp::PickRow(ControlId combo, int row) {
    ClickControl(combo);
    // CB_GETCURSEL gives -1 when nothing is selected, and the arithmetic still holds: from -1 to
    // row 2 takes three presses of Down.
    const int now = Selected(combo);
    if (row > now) Press(L"Down", row - now);
    if (row < now) Press(L"Up", now - row);
}

void QuenbrookApp::Sync() {
    // An empty spot of the client area, below the groups, left of Close;
    // two of them, so that every Sync moves the pointer.
    POINT spot{10 + (marker_toggle_ ? 2 : 0), 345};
    marker_toggle_ = !marker_toggle_;
    if (window_) ClientToScreen(window_, &spot);
    Xdotool(L"mousemove " + std::to_wstring(spot.x) + L" " + std::to_wstring(spot.y));
    // Polls for up to 10 seconds until Windows reports the pointer at the spot. Were it there
    // already, the loop would end at once and prove nothing.
    for (int i = 0; i < 500; ++i) {
        POINT at{};
        GetCursorPos(&at);
        if (at.x == spot.x && at.y == spot.y) break;
        Sleep(20);
    }
    Settle(process_);
}

HWND QuenbrookApp::WaitForMessageBox(DWORD milliseconds) const {
    // Looks before it waits, so even 0 milliseconds gives one look; 300 gives up to seven, 50 ms
    // apart. An exit of the process ends the wait with null.
    for (DWORD waited = 0;; waited += 50) {
        if (HWND box = FindWindowOf(process_id_, true)) {
            Settle(process_, 500);
            return box;
        }
        if (waited >= milliseconds || WaitForSingleObject(process_, 50) == WAIT_OBJECT_0)
            return nullptr;
    }
}

std::wstring QuenbrookApp::MessageBoxText(HWND box) {
    // The text is the box's one static control with text (id 0xFFFF).
    const HWND text = GetDlgItem(box, 0xFFFF);
    wchar_t buffer[4096] = {};
    if (text) SendMessageW(text, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

void QuenbrookApp::AnswerMessageBox(HWND box) {
    const HWND ok = GetDlgItem(box, IDOK);
    if (ok) Click(ok);
    Sync();
    // Waits up to 5 seconds for the box to go, so that the next search does not find the same one
    // again.
    for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20);
}

std::vector<std::wstring> QuenbrookApp::ClickAndAnswer(ControlId control) {
    ClickControl(control);
    return AnswerAllMessageBoxes(300);
}

std::vector<std::wstring> QuenbrookApp::AnswerAllMessageBoxes(DWORD first_wait) {
    std::vector<std::wstring> texts;
    // The caller sets the wait for the first box; each later one gets 700 ms to appear. The texts
    // come back in the order shown, and none means no box came.
    for (DWORD wait = first_wait; HWND box = WaitForMessageBox(wait); wait = 700) {
        texts.push_back(MessageBoxText(box));
        AnswerMessageBox(box);
    }
    return texts;
}

DWORD QuenbrookApp::WaitForExit(DWORD milliseconds) const {
    WaitForSingleObject(process_, milliseconds);
    // A process still running after the wait yields STILL_ACTIVE instead of an exit code.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

}  // namespace quenbrook::testing
