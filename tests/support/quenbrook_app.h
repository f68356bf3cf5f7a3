#pragma once
// Quenbrook.exe as a person meets it: started as its own process, its
// window and controls found by where they are seen (the place of the
// control's layout row, not its id), its state read through the standard
// control messages, its message boxes found, read and answered.

#include <windows.h>

#include <string>
#include <vector>

#include "window/layout.h"

namespace quenbrook::testing {

// The path of the Quenbrook.exe of this build.
std::wstring QuenbrookExe();

class QuenbrookApp {
public:
    // Starts the program; `expect_window` waits until its main window shows.
    explicit QuenbrookApp(bool expect_window = true);
    ~QuenbrookApp();
    QuenbrookApp(const QuenbrookApp&) = delete;
    QuenbrookApp& operator=(const QuenbrookApp&) = delete;

    HWND window() const noexcept { return window_; }
    HANDLE process() const noexcept { return process_; }
    DWORD process_id() const noexcept { return process_id_; }

    HWND Find(ControlId control) const;
    std::wstring Text(ControlId control) const;
    void SetText(ControlId control, const std::wstring& text) const;
    std::vector<std::wstring> List(ControlId combo) const;
    int Selected(ControlId combo) const;

    // Input as a person gives it, each waited for until the program has
    // handled it (Sync): a click on a control, keys, typed text.
    void ClickControl(ControlId control);
    void Press(const std::wstring& key, int times = 1);
    void TypeText(const std::string& text);
    // Replaces a field's text: click, select it all, type.
    void ReplaceText(ControlId control, const std::string& text);
    // Picks a row of a combo box's list with the arrow keys.
    void PickRow(ControlId combo, int row);

    // Waits until the program has handled every input sent so far: the
    // pointer is moved to a spot of the window, and once Wine reports it
    // there, everything sent before it has reached the program, which is
    // then waited for until it is idle.
    void Sync();

    // The message box the program shows now (owned by its window when it
    // has one), waiting up to `milliseconds`; null when none comes.
    HWND WaitForMessageBox(DWORD milliseconds = 5000) const;
    static std::wstring MessageBoxText(HWND box);
    // Presses the box's OK button with the mouse.
    void AnswerMessageBox(HWND box);
    // Clicks a control; the texts of the message boxes that follow, answered.
    std::vector<std::wstring> ClickAndAnswer(ControlId control);
    // Every message box shown until none follows, answered, their texts in order.
    std::vector<std::wstring> AnswerAllMessageBoxes(DWORD first_wait = 1500);

    // Waits for the process to end; its exit code, or STILL_ACTIVE.
    DWORD WaitForExit(DWORD milliseconds = 10000) const;

private:
    HANDLE process_ = nullptr;
    DWORD process_id_ = 0;
    HWND window_ = nullptr;
    bool marker_toggle_ = false;
};

}  // namespace quenbrook::testing
