#include "tests/support/x_input.h"

#include <atomic>
#include <vector>

namespace quenbrook::testing {
namespace {

// Quotes one argument by the command-line rules Wine splits a native
// program's command line by: backslashes before a quote are doubled and
// the quote escaped.
std::wstring WindowsArgument(const std::wstring& text) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Quotes a text for the shell.
std::wstring ShellWord(const std::string& text) {
    std::wstring quoted = L"'";
    for (char c : text) {
        if (c == '\'') quoted += L"'\\''";
        else quoted.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return quoted + L"'";
}

}  // namespace

void Xdotool(const std::wstring& arguments) {
    // Wine hands out no process handle for a native program, so the shell
    // that runs xdotool leaves a marker file when it is done, and that is
    // waited for.
    static std::atomic<unsigned> counter{0};
    const std::wstring marker = L"/tmp/quenbrook-xdotool-" + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(++counter);
    const std::wstring script = L"/usr/bin/xdotool " + arguments + L"; : > " + marker;
    std::wstring command = L"/bin/sh -c " + WindowsArgument(script);
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    std::wstring windows_marker = L"Z:" + marker;
    for (wchar_t& c : windows_marker) if (c == L'/') c = L'\\';
    for (int i = 0; i < 500 && GetFileAttributesW(windows_marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(20);
    DeleteFileW(windows_marker.c_str());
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
    // "type" takes everything after it as text, so it comes last; "--" keeps
    // a text that starts with "-" from being read as an option.
    Xdotool(L"type --delay 10 -- " + ShellWord(text));
}

void Settle(HANDLE process, DWORD milliseconds) {
    WaitForInputIdle(process, milliseconds);
    Sleep(150);
}

}  // namespace quenbrook::testing
