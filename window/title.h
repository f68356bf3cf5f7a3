#pragma once
// The program's name in the main window's title bar and in every message
// box it shows.

namespace quenbrook {

inline constexpr wchar_t kTitle[] = L"Quenbrook";

}  // namespace quenbrook
