#pragma once
// Quenbrook.exe as a person meets it: started as its own process, its
// window and controls found by where the layout puts them (not by id), its
// state read through the standard control messages, its message boxes
// found, read and answered.

#include <windows.h>

#include <string>
#include <vector>

namespace quenbrook::testing {

enum class Control {
    txtProvider, txtOpt, cmdAdd, cmdDel, cmbVarName, txtVarOpt, cmdVarAdd, cmdVarDel,
    cmbVarType, txtPutVal, txtGetVal, cmdPut, cmdGet, cmdClose,
};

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

    HWND Find(Control control) const;
    std::wstring Text(Control control) const;
    void SetText(Control control, const std::wstring& text) const;
    std::vector<std::wstring> List(Control combo) const;
    int Selected(Control combo) const;

    // Clicks a control with the mouse and waits until the program is idle
    // again or shows a message box.
    void ClickControl(Control control);

    // The message box the program shows now (owned by its window when it
    // has one), waiting up to `milliseconds`; null when none comes.
    HWND WaitForMessageBox(DWORD milliseconds = 5000) const;
    static std::wstring MessageBoxText(HWND box);
    // Presses the box's OK button with the mouse.
    void AnswerMessageBox(HWND box);
    // Every message box shown until none follows, answered, their texts in order.
    std::vector<std::wstring> AnswerAllMessageBoxes(DWORD first_wait = 1500);

    // Waits for the process to end; its exit code, or STILL_ACTIVE.
    DWORD WaitForExit(DWORD milliseconds = 10000) const;

private:
    HANDLE process_ = nullptr;
    DWORD process_id_ = 0;
    HWND window_ = nullptr;
};

}  // namespace quenbrook::testing
