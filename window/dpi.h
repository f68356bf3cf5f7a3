#pragma once
// Screen resolution: the one place where 96-DPI pixel values are scaled,
// and the per-DPI system calls, looked up at run time because Windows 7
// lacks them (Wine 8 has them all).

#include <windows.h>

namespace quenbrook::dpi {

constexpr UINT kBase = 96;

// A pixel value at 96 DPI, at `dpi`, rounded to the nearest whole pixel.
inline int Scale(int value, UINT dpi) noexcept { return MulDiv(value, static_cast<int>(dpi), kBase); }

// The DPI the system renders `window` at; the screen's where the system
// has no per-window DPI, and for no window (nullptr).
UINT ForWindow(HWND window) noexcept;

// The outer size of a window whose client area is `client` pixels.
SIZE OuterSize(SIZE client, DWORD style, DWORD ex_style, UINT dpi) noexcept;

int SystemMetric(int index, UINT dpi) noexcept;

// The platform's message font (its default dialog font) at `dpi`.
LOGFONTW MessageFont(UINT dpi) noexcept;

}  // namespace quenbrook::dpi
