// The start-up floor: the least a Win32 program does to show Quenbrook's
// window. It creates the same 22 controls (the rows of the window's
// layout: classes, styles and places; the message font), fills the type
// list's 22 entries, shows the window and runs a dialog-style message loop. Nothing else: no
// automation runtime, no DPI handling, no icons.
//
// Its Add button fills the names list the plainest fast way (redraw off,
// storage reserved, one CB_ADDSTRING each) with the names the stand-in
// controller lists for the txtOpt text's "Names=n", so that its memory
// after a long list can be set beside the tool's.

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/value_type_table.h"
#include "window/layout.h"
#include "window/title.h"

namespace {

using quenbrook::kLayout;
using quenbrook::LayoutRow;

constexpr wchar_t kClassName[] = L"QuenbrookBenchMinimal";
constexpr UINT kDpi = quenbrook::dpi::kBase;  // no DPI handling

// The controls of the layout's rows, in their places at 96 DPI, in the
// message font.
void CreateControls(HWND window, HINSTANCE instance) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    for (const LayoutRow& row : kLayout) {
        const quenbrook::Box box = quenbrook::ClientBox(row, kDpi);
        const HWND control = CreateWindowExW(row.kind->ex_style, row.kind->window_class, row.text, row.WindowStyle(),
                                             box.left, box.top, box.width, quenbrook::WindowHeight(row, kDpi), window,
                                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    const HWND types = GetDlgItem(window, quenbrook::IDC_VARTYPE);
    for (const quenbrook::ValueTypeRow& row : quenbrook::ValueTypeTable::Rows()) {
        // The labels are literals, so their data is terminated.
        SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.label.data()));
    }
    SendMessageW(types, CB_SETCURSEL, quenbrook::ValueTypeTable::kStartPosition, 0);
}

// The stand-in controller's names for "Names=n": the board's five, then
// Tag00001 to the n-th.
void FillNames(HWND window) {
    wchar_t option[256] = {};
    GetDlgItemTextW(window, quenbrook::IDE_OPT, option, 256);
    const wchar_t* key = std::wcsstr(option, L"Names=");
    const long count = key ? std::wcstol(key + 6, nullptr, 10) : 0;
    std::vector<std::wstring> names = {L"InputArea", L"OutputArea", L"DeviceStatus", L"ErrorCount", L"Watchdog"};
    std::size_t chars = 0;
    for (long i = 1; i <= count; ++i) {
        wchar_t tag[32];
        std::swprintf(tag, 32, L"Tag%05ld", i);
        names.emplace_back(tag);
    }
    for (const std::wstring& name : names) chars += name.size() + 1;
    const HWND list = GetDlgItem(window, quenbrook::IDC_VARNAME);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, CB_INITSTORAGE, names.size(), static_cast<LPARAM>(chars * sizeof(wchar_t)));
    for (const std::wstring& name : names) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == quenbrook::IDB_ADD && HIWORD(wparam) == BN_CLICKED) FillNames(window);
            if (LOWORD(wparam) == quenbrook::IDB_CLOSE && HIWORD(wparam) == BN_CLICKED) DestroyWindow(window);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);

    RECT outer{0, 0, quenbrook::kClientWidth, quenbrook::kClientHeight};
    AdjustWindowRectEx(&outer, quenbrook::kMainWindowStyle, FALSE, quenbrook::kMainWindowExStyle);
    const HWND window = CreateWindowExW(quenbrook::kMainWindowExStyle, kClassName, quenbrook::kTitle,
                                        quenbrook::kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                                        nullptr);
    if (!window) return 1;
    CreateControls(window, instance);
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
