// frmQuenbrook under real input: keys and clicks go through the X server
// (xdotool, which Wine starts through CreateProcess) and reach the window
// as a person's would. Covers the initial focus, the Tab cycle in both
// directions, the disabled provider box, typing into the combo fields,
// the read-only value box, Enter and Esc, a click and the close box.
//
// Wine gives no process handle for a Unix program, so the test cannot wait
// for xdotool to end. Instead every input ends with a marker key (F9,
// which the window ignores): the X server delivers events in order, so
// once the marker's key-up has been dispatched, all before it has been too.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "tests/support/helpers.h"
#include "tests/window_support.h"

namespace quenbrook::testing {
namespace {

const wchar_t kXdotool[] = L"Z:\\usr\\bin\\xdotool";

class RealInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetFileAttributesW(kXdotool), INVALID_FILE_ATTRIBUTES) << "xdotool is not installed";
        ASSERT_TRUE(IsWindowVisible(main()));
        initial_focus_ = FocusedId(main());
        // Keys reach a Wine window once it has been clicked; the client
        // area left of Close takes no focus.
        Input(L"mousemove " + ScreenPoint(main(), {60, 348}) + L" click 1");
    }

    HWND main() const { return loaded_.hwnd(); }
    HWND item(int id) const { return loaded_.item(id); }
    Recorder& recorder() { return loaded_.recorder; }

    // A point of `window` given at 96 DPI, in screen coordinates, as
    // xdotool's "X Y".
    static std::wstring ScreenPoint(HWND window, POINT at) {
        ClientToScreen(window, &at);
        return std::to_wstring(at.x) + L" " + std::to_wstring(at.y);
    }
    static std::wstring Middle(HWND window) {
        RECT rect{};
        GetClientRect(window, &rect);
        return ScreenPoint(window, {rect.right / 2, rect.bottom / 2});
    }

    // Starts xdotool with `commands`; it runs on its own.
    static void Xdotool(const std::wstring& commands) {
        std::wstring line = L"/usr/bin/xdotool " + commands;
        std::vector<wchar_t> buffer(line.begin(), line.end());
        buffer.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(kXdotool, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
    }

    // Sends `commands` through xdotool, then the marker, and dispatches
    // until the marker has arrived; `seen` watches every message.
    void Input(const std::wstring& commands, const std::function<void(const MSG&)>& seen = {}) {
        Xdotool(commands + L" key --delay 30 F9");
        bool marker = false;
        const bool arrived = PumpUntil(
            loaded_.form, [&] { return marker; },
            [&](const MSG& message) {
                if (message.message == WM_KEYUP && message.wParam == VK_F9) marker = true;
                if (seen) seen(message);
            },
            &quit_);
        ASSERT_TRUE(arrived) << "the input did not arrive: " << std::string(commands.begin(), commands.end());
    }

    // xdotool key commands that type `text` (lower-case letters, digits,
    // '.'), one real key each. Not xdotool's "type": it would take every
    // argument after it, the marker included, as text.
    static std::wstring Typing(const std::wstring& text) {
        std::wstring keys = L"key --delay 20";
        for (wchar_t c : text) keys += c == L'.' ? std::wstring(L" period") : std::wstring(L" ") + c;
        return keys;
    }

    // The control that has the focus after each Tab key went down.
    std::vector<int> FocusAfterEachTab(const std::wstring& key, int times) {
        std::wstring keys = L"key --delay 30";
        for (int i = 0; i < times; ++i) keys += L" " + key;
        std::vector<int> focus;
        Input(keys, [&](const MSG& message) {
            if (message.message == WM_KEYDOWN && message.wParam == VK_TAB) focus.push_back(FocusedId(main()));
        });
        return focus;
    }

    LoadedForm loaded_;
    int initial_focus_ = 0;
    bool quit_ = false;
};

const int kTabCycle[] = {IDE_OPT,    IDB_ADD,     IDB_DEL,    IDC_VARNAME, IDE_VAROPT, IDB_VARADD, IDB_VARDEL,
                         IDC_VARTYPE, IDE_PUTVAL, IDE_GETVAL, IDB_PUT,     IDB_GET,    IDB_CLOSE};

// The controls' names, for failure messages.
std::string Names(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) {
        const LayoutRow* row = FindRow(id);
        text += (row ? Narrow(row->name) : std::to_string(id)) + " ";
    }
    return text;
}

TEST_F(RealInput, FocusStartsOnTxtOptAndTabCyclesTheControlsBothWays) {
    EXPECT_EQ(initial_focus_, IDE_OPT);
    EXPECT_EQ(FocusedId(main()), IDE_OPT) << "the click on the window's background moved the focus";

    std::vector<int> forward(std::begin(kTabCycle) + 1, std::end(kTabCycle));
    forward.push_back(IDE_OPT);  // and round again
    const std::vector<int> tabbed = FocusAfterEachTab(L"Tab", 13);
    EXPECT_EQ(tabbed, forward) << "actual " << Names(tabbed) << "\nexpected " << Names(forward);

    std::vector<int> backward(std::rbegin(kTabCycle), std::rend(kTabCycle) - 1);
    backward.push_back(IDE_OPT);
    const std::vector<int> shift_tabbed = FocusAfterEachTab(L"shift+Tab", 13);
    EXPECT_EQ(shift_tabbed, backward) << "actual " << Names(shift_tabbed) << "\nexpected " << Names(backward);
    EXPECT_EQ(recorder().calls, std::vector<std::string>{"Startup"}) << Joined(recorder().calls);
}

TEST_F(RealInput, ClickingTheDisabledProviderBoxLeavesTheFocusAndText) {
    Input(L"mousemove " + Middle(item(IDE_PROVIDER)) + L" click 1 " + Typing(L"x"));
    EXPECT_EQ(FocusedId(main()), IDE_OPT);
    EXPECT_EQ(WindowText(item(IDE_PROVIDER)), L"CaoProv.hilscher.CIF32");
}

TEST_F(RealInput, TypingIntoAComboFieldDropsItsSelection) {
    const struct {
        const char* name;
        int id;
        ComboBox combo;
    } rows[] = {{"cmbVarType", IDC_VARTYPE, ComboBox::cmbVarType}, {"cmbVarName", IDC_VARNAME, ComboBox::cmbVarName}};
    TesterView& view = loaded_.form.view();
    view.Append(ComboBox::cmbVarName, L"Var1");
    view.Append(ComboBox::cmbVarName, L"Var2");
    view.SetPosition(ComboBox::cmbVarName, 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GE(view.GetPosition(row.combo), 0);
        const std::wstring before = view.GetText(row.combo);
        Input(L"mousemove " + Middle(item(row.id)) + L" click 1 key End " + Typing(L"q9"));
        EXPECT_EQ(FocusedId(main()), row.id);
        EXPECT_EQ(view.GetText(row.combo), before + L"q9") << "the typed text is the field's text";
        EXPECT_EQ(view.GetPosition(row.combo), -1);
    }
}

TEST_F(RealInput, TheReadOnlyValueBoxTakesTheFocusAndCopiesButCannotBeTypedInto) {
    loaded_.form.view().SetText(TextBox::txtGetVal, L"12.5");
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    SetFocus(item(IDE_PUTVAL));
    // Tab selects the whole text of the box it arrives at.
    Input(L"key --delay 30 Tab ctrl+c " + Typing(L"7x"));
    EXPECT_EQ(FocusedId(main()), IDE_GETVAL);
    EXPECT_EQ(WindowText(item(IDE_GETVAL)), L"12.5");

    std::wstring copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        copied = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(copied, L"12.5");
}

TEST_F(RealInput, EnterAndEscapePressNothingWhereverTheFocusIs) {
    const struct {
        const char* name;
        int id;
    } rows[] = {{"txtOpt", IDE_OPT},       {"cmdAdd", IDB_ADD},     {"cmbVarType", IDC_VARTYPE},
                {"txtGetVal", IDE_GETVAL}, {"cmdPut", IDB_PUT},     {"cmdClose", IDB_CLOSE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        recorder().calls = {"Startup"};
        SetFocus(item(row.id));
        const std::wstring text = WindowText(item(row.id));
        Input(L"key --delay 30 Return Escape Return");
        EXPECT_EQ(recorder().calls, std::vector<std::string>{"Startup"}) << Joined(recorder().calls);
        EXPECT_TRUE(IsWindowVisible(main()));
        EXPECT_FALSE(quit_);
        EXPECT_EQ(FocusedId(main()), row.id);
        EXPECT_EQ(WindowText(item(row.id)), text);
    }
}

TEST_F(RealInput, AClickOnAButtonRunsItsOperationOnce) {
    Input(L"mousemove " + Middle(item(IDB_PUT)) + L" click 1");
    EXPECT_EQ(recorder().calls, (std::vector<std::string>{"Startup", "WriteValue"})) << Joined(recorder().calls);
    ASSERT_EQ(recorder().views.size(), 1u);
    EXPECT_EQ(recorder().views[0], &loaded_.form.view());
}

TEST_F(RealInput, TheTitleBarCloseBoxClosesTheWindowRunningNoOperation) {
    // Find the close box by asking the window what lies under the title bar.
    RECT frame{};
    GetWindowRect(main(), &frame);
    POINT close{-1, -1};
    for (int y = frame.top; y < frame.top + 40 && close.x < 0; ++y) {
        for (int x = frame.right - 1; x > frame.right - 80; --x) {
            if (SendMessageW(main(), WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                close = {x - 3, y + 3};
                break;
            }
        }
    }
    ASSERT_GE(close.x, 0) << "no close box";
    // The marker key finds no window once it is gone: wait for the quit.
    Xdotool(L"mousemove " + std::to_wstring(close.x) + L" " + std::to_wstring(close.y) + L" click 1");
    EXPECT_TRUE(PumpUntil(loaded_.form, [&] { return quit_; }, {}, &quit_)) << "the window did not close";
    EXPECT_FALSE(loaded_.form.hwnd());
    EXPECT_EQ(recorder().calls, std::vector<std::string>{"Startup"}) << Joined(recorder().calls);
}

}  // namespace
}  // namespace quenbrook::testing
