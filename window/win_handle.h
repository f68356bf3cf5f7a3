#pragma once
// The few Win32 handles the window frees itself, as owners of the one
// move-only template.

#include <windows.h>

#include "base/unique_any.h"

namespace quenbrook {

using unique_font = unique_any<null_handle_traits<HFONT, &DeleteObject>>;
using unique_icon = unique_any<null_handle_traits<HICON, &DestroyIcon>>;

}  // namespace quenbrook
