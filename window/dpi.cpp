/*
 * Answers size, metric and font questions for a given DPI through user32 functions looked up by
 * name at run time. Each lookup is done once and kept in a function-local static. Where a function
 * is absent, older calls answer for the screen, and metrics and fonts are then scaled from
 * ScreenDpi() to the requested DPI.
 */
#include "window/dpi.h"

namespace quenbrook::dpi {
namespace {

// Linking to these functions directly would stop the program from starting on a Windows that lacks
// them; here the result is just nullptr. Function must match the export's real signature, since
// the cast is unchecked.
template <typename Function>
Function* User32(const char* name) noexcept {
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function*>(GetProcAddress(user32, name)) : nullptr;
}

using GetDpiForWindowFn = UINT WINAPI(HWND);
using AdjustWindowRectExForDpiFn = BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFn = int WINAPI(int, UINT);
using SystemParametersInfoForDpiFn = BOOL WINAPI(UINT, UINT, void*, UINT, UINT);

// The DPI that the calls without a DPI argument answer for.
UINT ScreenDpi() noexcept {
    HDC screen = GetDC(nullptr);
    const int value = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return value > 0 ? static_cast<UINT>(value) : kBase;
}

}  // namespace

UINT ForWindow(HWND window) noexcept {
    static const auto get_dpi = User32<GetDpiForWindowFn>("GetDpiForWindow");
    const UINT value = get_dpi ? get_dpi(window) : 0;
    return value ? value : ScreenDpi();  // the screen's: only Windows before 10 (1607) comes here
}

SIZE OuterSize(SIZE client, DWORD style, DWORD ex_style, UINT dpi) noexcept {
    static const auto adjust = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, client.cx, client.cy};
    if (!adjust || !adjust(&rect, style, FALSE, ex_style, dpi)) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);  // only Windows before 10 (1607) comes here
    }
    // Adjusting moves the left and top edges below zero, so the size is the difference of the
    // edges, not right and bottom alone.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int SystemMetric(int index, UINT dpi) noexcept {
    static const auto metric = User32<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    if (metric) return metric(index, dpi);
    // Only Windows before 10 (1607) comes here: the screen's metric, scaled.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
}

LOGFONTW MessageFont(UINT dpi) noexcept {
    static const auto parameters = User32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (parameters && parameters(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return metrics.lfMessageFont;
    }
    // Only Windows before 10 (1607) comes here: the screen's font, scaled.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        LOGFONTW font = metrics.lfMessageFont;
        // MulDiv rounds and keeps the sign, which matters because a negative lfHeight means
        // character height: -12 at 96 DPI becomes -18 at 144.
        font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
        return font;
    }
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
    return font;
}

}  // namespace quenbrook::dpi
