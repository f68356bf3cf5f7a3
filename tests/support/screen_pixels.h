// What the screen shows of a window: the pixels of its client area, read
// back from the screen itself (so that what is checked is what was drawn,
// not what the window meant to draw).
#pragma once

#include <windows.h>

#include <vector>

namespace quenbrook::testing {

struct ScreenPixels {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;  // row by row, from the top left
    COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline ScreenPixels PixelsOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    ScreenPixels shown;
    shown.width = client.right;
    shown.height = client.bottom;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, shown.width, shown.height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shown.width, shown.height, screen, origin.x, origin.y, SRCCOPY);
    shown.pixels.reserve(static_cast<std::size_t>(shown.width) * shown.height);
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) shown.pixels.push_back(GetPixel(memory, x, y));
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shown;
}

}  // namespace quenbrook::testing
