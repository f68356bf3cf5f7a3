/*
 * Times contenders in turn, reduces their samples to medians and prints results as tab-separated
 * lines. A caller passes contenders to Interleave, which fills their samples, then hands Median's
 * results to a print function that picks the unit and ends in PrintLine. ReportWatch stands apart:
 * its thread polls for dialogs and shares only the list of texts, under a lock, with whoever calls
 * Take.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <stdexcept>

namespace quenbrook::bench {
namespace {

double Frequency() noexcept {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
}

void PrintLine(const std::string& measure, const std::string& tool, const std::string& floor, double ratio,
               const std::string& goal) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    std::printf("%s%s\t%s\t%s\t%s\t%s\n", Bits().c_str(), measure.c_str(), tool.c_str(), floor.c_str(), text,
                goal.c_str());
    // Piped output is block buffered, so without the flush a finished measure could sit unseen or
    // be lost in a crash.
    std::fflush(stdout);
}

std::string Format(double value, double scale, const char* unit) {
    char text[64];
    const double scaled = value / scale;
    // Fewer decimals as the value grows: 9.5 gives "9.500", 42.123 gives "42.12", 512.34 gives
    // "512.3".
    std::snprintf(text, sizeof text, scaled < 10 ? "%.3f %s" : scaled < 100 ? "%.2f %s" : "%.1f %s", scaled, unit);
    return text;
}

// A visible message box of this process, into the HWND at `param`.
BOOL CALLBACK FindReportBox(HWND window, LPARAM param) {
    // "#32770" is the system's dialog class. A longer class name is cut to 15 characters and still
    // cannot match. Returning FALSE ends the enumeration, so one pass finds at most one box.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (owner != GetCurrentProcessId() || std::wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

}  // namespace

double Now() noexcept {
    static const double frequency = Frequency();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

void Interleave(int repetitions, std::vector<Contender*> contenders, double at_least) {
    constexpr int kMaxRounds = 200;
    const std::size_t n = contenders.size();
    double kept_since = 0;
    // Round 0 is the warm-up, so `repetitions` kept rounds follow it. The clock for `at_least`
    // starts at round 1 and includes the contenders' untimed preparation. The cap limits only the
    // extra rounds: more than 200 requested repetitions still run. With three contenders, round 1
    // runs them in the order 1, 2, 0.
    for (int round = 0; round <= repetitions || (Now() - kept_since < at_least && round <= kMaxRounds); ++round) {
        if (round == 1) kept_since = Now();
        for (std::size_t k = 0; k < n; ++k) {
            Contender& contender = *contenders[(k + static_cast<std::size_t>(round)) % n];
            const double seconds = contender.run();
            if (round > 0) contender.samples.push_back(seconds);
        }
    }
}

double Median(std::vector<double> samples) {
    // Sorts its own copy, so the caller's samples keep their order. An even count averages the
    // middle two: 1, 2, 4, 8 gives 3.
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

int Repetitions(int argc, wchar_t** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        // The first --reps wins, and text that is no number parses as 0 and becomes 5. As the last
        // argument, without a value, it is ignored.
        if (std::wcscmp(argv[i], L"--reps") == 0) return std::max(5, static_cast<int>(std::wcstol(argv[i + 1], nullptr, 10)));
    }
    return 7;
}

bool Selected(int argc, wchar_t** argv, const std::string& measure) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--only") == 0) return measure.find(Narrow(argv[i + 1])) != std::string::npos;
    }
    return true;
}

void PrintTimes(const std::string& measure, double tool, double floor, const std::string& goal) {
    // The larger time picks the unit: 0.0005 s against 0.002 s prints as "0.500 ms" and "2.000
    // ms", ratio 0.25. A floor of zero prints ratio 0.00 instead of dividing.
    const double larger = std::max(tool, floor);
    double scale = 1;
    const char* unit = "s";
    if (larger < 1e-3) {
        scale = 1e-6;
        unit = "us";
    } else if (larger < 1) {
        scale = 1e-3;
        unit = "ms";
    }
    PrintLine(measure, Format(tool, scale, unit), Format(floor, scale, unit), floor > 0 ? tool / floor : 0, goal);
}

void PrintBytes(const std::string& measure, double tool, double floor, const std::string& goal) {
    PrintLine(measure, Format(tool, 1024.0 * 1024.0, "MiB"), Format(floor, 1024.0 * 1024.0, "MiB"),
              floor > 0 ? tool / floor : 0, goal);
}

void PrintFactors(const std::string& measure, double tool, double floor, const std::string& goal) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.2fx", tool);
    std::snprintf(b, sizeof b, "%.2fx", floor);
    PrintLine(measure, a, b, floor > 0 ? tool / floor : 0, goal);
}

void PrintFailed(const std::string& measure, const std::string& why) {
    std::printf("%s%s\tfailed\t-\t-\t%s\n", Bits().c_str(), measure.c_str(), why.c_str());
    std::fflush(stdout);
}

std::string Bits() { return sizeof(void*) == 8 ? "x64 " : "x86 "; }

void Check(HRESULT status, const char* step) {
    // Success codes other than S_OK, such as S_FALSE, pass too.
    if (FAILED(status)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s failed with status 0x%08lX", step, static_cast<unsigned long>(status));
        throw std::runtime_error(text);
    }
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) {
        // Tabs and line breaks would split the tab-separated output line.
        if (c == L'\n' || c == L'\r' || c == L'\t') narrow.push_back(' ');
        else narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

ReportWatch::ReportWatch() {
    // The lock and the event must exist before the thread starts, as it uses both.
    InitializeCriticalSection(&lock_);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &ReportWatch::Watch, this, 0, nullptr);
    if (!stop_ || !thread_) throw std::runtime_error("the report watch could not start");
}

ReportWatch::~ReportWatch() {
    // The thread must have ended before the handles and the lock go. The wait may last until a
    // pass in progress finishes, including its label query of up to two seconds.
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stop_);
    DeleteCriticalSection(&lock_);
}

std::vector<std::wstring> ReportWatch::Take() {
    EnterCriticalSection(&lock_);
    std::vector<std::wstring> texts;
    texts.swap(texts_);
    LeaveCriticalSection(&lock_);
    return texts;
}

DWORD WINAPI ReportWatch::Watch(void* param) {
    auto* self = static_cast<ReportWatch*>(param);
    // The wait is both the polling interval and the stop check.
    while (WaitForSingleObject(self->stop_, 50) == WAIT_TIMEOUT) {
        HWND box = nullptr;
        EnumWindows(FindReportBox, reinterpret_cast<LPARAM>(&box));
        if (!box) continue;
        // The box's text is its static control with id 0xFFFF.
        wchar_t text[1024] = {};
        if (HWND label = GetDlgItem(box, 0xFFFF)) {
            // The timeout keeps a hung dialog from blocking the watcher. Without a label or a
            // reply the text stays empty, but the box is still recorded and answered.
            SendMessageTimeoutW(label, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, nullptr);
        }
        // Stored before OK is posted, so code that resumes once the box closes already finds the
        // text through Take.
        EnterCriticalSection(&self->lock_);
        self->texts_.emplace_back(text);
        LeaveCriticalSection(&self->lock_);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // Gives the box time to close, or the next pass could record it twice.
        Sleep(50);
    }
    return 0;
}

}  // namespace quenbrook::bench
