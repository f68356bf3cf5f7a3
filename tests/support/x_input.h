#pragma once
// Real input through the X server, as a person gives it: xdotool, run from
// inside Wine (Wine starts native programs through CreateProcess). Screen
// coordinates are Windows screen coordinates: without a window manager
// Wine places its windows on the X screen exactly there.

#include <windows.h>

#include <string>

namespace quenbrook::testing {

// Runs xdotool with `arguments` and waits for it to finish.
void Xdotool(const std::wstring& arguments);

void ClickAt(POINT screen);
// Clicks the middle of a window.
void Click(HWND window);
// Presses one key by its X name, such as L"Tab", L"Return", L"Escape", L"Down".
void Key(const std::wstring& name, int times = 1);
// Types ASCII text.
void Type(const std::string& text);

// Lets the target process handle what was sent: waits until its thread is
// idle or `milliseconds` have passed.
void Settle(HANDLE process, DWORD milliseconds = 2000);

}  // namespace quenbrook::testing
