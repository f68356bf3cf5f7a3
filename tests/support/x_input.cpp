#include "tests/support/x_input.h"

#include <vector>

namespace quenbrook::testing {

void Xdotool(const std::wstring& arguments) {
    std::wstring command = L"/usr/bin/xdotool " + arguments;
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\usr\\bin\\xdotool", line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        return;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void ClickAt(POINT screen) {
    Xdotool(L"mousemove " + std::to_wstring(screen.x) + L" " + std::to_wstring(screen.y) +
            L" click 1");
}

void Click(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

void Key(const std::wstring& name, int times) {
    std::wstring keys;
    for (int i = 0; i < times; ++i) keys += L" " + name;
    Xdotool(L"key --delay 20" + keys);
}

void Type(const std::string& text) {
    // One argument, quoted by the command-line rules Wine splits it by:
    // backslashes before a quote are doubled and the quote escaped.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            quoted.append(backslashes * 2 + 1, L'\\');
            backslashes = 0;
        } else {
            quoted.append(backslashes, L'\\');
            backslashes = 0;
        }
        if (c != '\\') quoted.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L"\"";
    Xdotool(L"type --delay 10 " + quoted);
}

void Settle(HANDLE process, DWORD milliseconds) {
    WaitForInputIdle(process, milliseconds);
    Sleep(150);
}

}  // namespace quenbrook::testing
