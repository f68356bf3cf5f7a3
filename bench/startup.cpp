// Start-up and memory: Quenbrook.exe against the minimal program, each
// started the same way from here, under the same running wineserver.
//
// One launch: CreateProcess, wait until the program's top-level window is
// visible, until the program is idle (WaitForInputIdle) and has answered a
// sent message (it is then back in its message loop): that is the start-up
// time. Then its memory is read (memory after start-up: the peak working
// set, the current working set and the private bytes), the Add button is
// clicked with "Names=100000" in txtOpt and, once the list is filled and
// drawn, the memory is read again (memory after listing). The window is
// then closed and the program waited for.

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "bench/bench_support.h"
#include "window/layout.h"

namespace quenbrook::bench {
namespace {

std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// A process's memory at one point, in bytes.
struct Memory {
    double peak = 0;      // peak working set
    double current = 0;   // working set
    double private_ = 0;  // private bytes: committed memory that is the process's own
};

struct Launch {
    double startup = 0;   // seconds from CreateProcess to idle
    Memory after_startup;
    Memory after_listing;
    std::wstring failure;  // why the launch did not get through
};

struct Search {
    DWORD process;
    HWND window;
    HWND box;
};

BOOL CALLBACK FindWindows(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !IsWindowVisible(window)) return TRUE;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (std::wcscmp(name, L"#32770") == 0) search->box = window;
    else search->window = window;
    return TRUE;
}

std::wstring BoxText(HWND box) {
    wchar_t text[1024] = {};
    if (HWND label = GetDlgItem(box, 0xFFFF)) {
        SendMessageTimeoutW(label, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, nullptr);
    }
    return std::wstring(L"a message box: ") + text;
}

// The committed memory of the process's own regions (neither mapped files
// nor images), summed over its address space: the private bytes. Wine's
// process counters leave PrivateUsage at 0, so it is counted here.
double PrivateBytes(HANDLE process) {
    double bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += static_cast<double>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return bytes;
}

Memory MemoryOf(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return {};
    return {static_cast<double>(counters.PeakWorkingSetSize), static_cast<double>(counters.WorkingSetSize),
            PrivateBytes(process)};
}

// Waits until the program is idle and back in its message loop.
bool Settle(HANDLE process, HWND window, DWORD milliseconds) {
    WaitForInputIdle(process, milliseconds);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, milliseconds, &result) != 0;
}

Launch Run(const std::wstring& exe, long names) {
    Launch launch;
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const double start = Now();
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        launch.failure = L"cannot start " + exe + L": error " + std::to_wstring(GetLastError());
        return launch;
    }
    CloseHandle(info.hThread);
    Search search{info.dwProcessId, nullptr, nullptr};
    while (!search.window && !search.box) {
        if (WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0) break;
        EnumWindows(FindWindows, reinterpret_cast<LPARAM>(&search));
        if (Now() - start > 30) break;
    }
    if (search.window && Settle(info.hProcess, search.window, 30000)) {
        launch.startup = Now() - start;
        launch.after_startup = MemoryOf(info.hProcess);

        const HWND option = GetDlgItem(search.window, IDE_OPT);
        const std::wstring text = std::wstring(FindRow(IDE_OPT)->text) + L", Names=" + std::to_wstring(names);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(option, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 10000, &result);
        SendMessageTimeoutW(search.window, WM_COMMAND, MAKEWPARAM(IDB_ADD, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(search.window, IDB_ADD)), SMTO_NORMAL, 120000,
                            &result);
        Settle(info.hProcess, search.window, 30000);
        DWORD_PTR count = 0;
        SendMessageTimeoutW(GetDlgItem(search.window, IDC_VARNAME), CB_GETCOUNT, 0, 0, SMTO_NORMAL, 10000, &count);
        if (static_cast<long>(count) != names + 5) {
            launch.failure = L"the list holds " + std::to_wstring(count) + L" names, not " + std::to_wstring(names + 5);
        }
        launch.after_listing = MemoryOf(info.hProcess);
    } else if (!search.window) {
        EnumWindows(FindWindows, reinterpret_cast<LPARAM>(&search));
        launch.failure = search.box ? BoxText(search.box) : L"no window was shown";
    } else {
        launch.failure = L"the window did not become idle";
    }

    // Close: message boxes first (answered with OK), then the window.
    for (int i = 0; i < 20; ++i) {
        Search boxes{info.dwProcessId, nullptr, nullptr};
        EnumWindows(FindWindows, reinterpret_cast<LPARAM>(&boxes));
        if (!boxes.box) break;
        if (launch.failure.empty()) launch.failure = BoxText(boxes.box);
        PostMessageW(boxes.box, WM_COMMAND, IDOK, 0);
        Sleep(100);
    }
    if (search.window) PostMessageW(search.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, 5000);
    }
    CloseHandle(info.hProcess);
    return launch;
}

}  // namespace
}  // namespace quenbrook::bench

int wmain(int argc, wchar_t** argv) {
    using namespace quenbrook::bench;
    // A line that names no counter is the peak working set.
    struct MemoryLine {
        const char* measure;
        Memory Launch::*point;
        double Memory::*counter;
    };
    static constexpr MemoryLine kMemoryLines[] = {
        {"memory after start-up", &Launch::after_startup, &Memory::peak},
        {"memory after start-up (current working set)", &Launch::after_startup, &Memory::current},
        {"memory after start-up (private bytes)", &Launch::after_startup, &Memory::private_},
        {"memory after listing 100000 names", &Launch::after_listing, &Memory::peak},
        {"memory after listing 100000 names (current working set)", &Launch::after_listing, &Memory::current},
        {"memory after listing 100000 names (private bytes)", &Launch::after_listing, &Memory::private_},
    };
    // Every launch takes all of these measures; only the selected ones are printed.
    const bool startup_selected = Selected(argc, argv, "start-up");
    bool any_selected = startup_selected;
    for (const MemoryLine& line : kMemoryLines) any_selected = any_selected || Selected(argc, argv, line.measure);
    if (!any_selected) return 0;
    const int repetitions = Repetitions(argc, argv);
    const std::wstring tool_exe = Widen(QUENBROOK_EXE);    // set by the build
    const std::wstring minimal_exe = Widen(MINIMAL_EXE);   // set by the build
    constexpr long kNames = 100000;

    std::vector<Launch> tool_launches, minimal_launches;
    std::wstring failure;
    Contender tool{"Quenbrook.exe", [&] {
                       Launch launch = Run(tool_exe, kNames);
                       if (!launch.failure.empty() && failure.empty()) failure = L"Quenbrook.exe: " + launch.failure;
                       tool_launches.push_back(launch);
                       return launch.startup;
                   }};
    Contender minimal{"minimal", [&] {
                          Launch launch = Run(minimal_exe, kNames);
                          if (!launch.failure.empty() && failure.empty()) failure = L"minimal: " + launch.failure;
                          minimal_launches.push_back(launch);
                          return launch.startup;
                      }};
    // Launches for at least 15 s in all: a launch is about a fifth of a
    // second, and its time moves with whatever else the machine does.
    Interleave(repetitions, {&tool, &minimal}, 15.0);
    if (!failure.empty()) {
        if (startup_selected) PrintFailed("start-up", Narrow(failure));
        for (const MemoryLine& line : kMemoryLines) {
            if (Selected(argc, argv, line.measure)) PrintFailed(line.measure, Narrow(failure));
        }
        return 1;
    }
    // The first launch of each was the warm-up.
    const auto median = [](const std::vector<Launch>& launches, const MemoryLine& line) {
        std::vector<double> values;
        for (std::size_t i = 1; i < launches.size(); ++i) values.push_back(launches[i].*line.point.*line.counter);
        return Median(values);
    };
    if (startup_selected) PrintTimes("start-up", Median(tool.samples), Median(minimal.samples), "<= 1.10");
    for (const MemoryLine& line : kMemoryLines) {
        if (!Selected(argc, argv, line.measure)) continue;
        PrintBytes(line.measure, median(tool_launches, line), median(minimal_launches, line), "<= 1.10");
    }
    return 0;
}
