#pragma once
// The few Win32 handles the window frees itself, as owners of the one
// move-only template.

#include <windows.h>

#include "base/unique_any.h"

namespace quenbrook {

struct font_traits {
    using type = HFONT;
    static type invalid() noexcept { return nullptr; }
    static void close(type font) noexcept { DeleteObject(font); }
};
struct icon_traits {
    using type = HICON;
    static type invalid() noexcept { return nullptr; }
    static void close(type icon) noexcept { DestroyIcon(icon); }
};

using unique_font = unique_any<font_traits>;
using unique_icon = unique_any<icon_traits>;

}  // namespace quenbrook
