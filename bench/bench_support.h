#pragma once
// What every benchmark program shares: a clock, interleaved repetitions
// of the tool and its floor, medians, and the one line printed per
// measure. Lines go to standard output as tab-separated fields
//   measure, tool's median, floor's median, ratio, goal
// which scripts/bench lays out as a table.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quenbrook::bench {

// Seconds on the performance counter.
double Now() noexcept;

// One contender of a measure: a name for failure messages and a run that
// does its own untimed preparation and returns the seconds of the part
// that counts.
struct Contender {
    Contender(const char* contender_name, std::function<double()> contender_run)
        : name(contender_name), run(std::move(contender_run)) {}
    const char* name;
    std::function<double()> run;
    std::vector<double> samples;
};

// Runs every contender once as a warm-up (not kept), then `repetitions`
// rounds; each round runs every contender once, the order rotated from
// round to round so that none always runs first. With `at_least`, rounds
// go on until the kept ones also took that many seconds in all (at most
// 200 rounds): a measure of a few milliseconds then has enough samples
// that a burst of load elsewhere on the machine moves its median little.
void Interleave(int repetitions, std::vector<Contender*> contenders, double at_least = 0);

double Median(std::vector<double> samples);

// The repetitions asked for with --reps N (at least 5, 7 by default).
int Repetitions(int argc, wchar_t** argv);

// Whether the run is restricted with --only TEXT to the measures whose
// name contains TEXT; true when no --only was given.
bool Selected(int argc, wchar_t** argv, const std::string& measure);

// One measure's line: times in seconds, shown in one unit for both.
void PrintTimes(const std::string& measure, double tool, double floor, const std::string& goal);
// One measure's line for sizes in bytes.
void PrintBytes(const std::string& measure, double tool, double floor, const std::string& goal);
// One measure's line for plain factors (growth of a cost).
void PrintFactors(const std::string& measure, double tool, double floor, const std::string& goal);
// A measure that could not be taken, with why.
void PrintFailed(const std::string& measure, const std::string& why);

// "x64 " or "x86 ", the bitness the program was built for.
std::string Bits();

std::string Narrow(const std::wstring& text);

// Throws std::runtime_error naming the step and the status if the call failed.
void Check(HRESULT status, const char* step);

// Watches this process's message boxes from a thread of its own: a box
// that opens is answered with OK at once and its text kept, so that a
// report of the tool never leaves a benchmark waiting.
class ReportWatch {
public:
    ReportWatch();
    ~ReportWatch();
    ReportWatch(const ReportWatch&) = delete;
    ReportWatch& operator=(const ReportWatch&) = delete;

    // The texts of the boxes answered since the last call.
    std::vector<std::wstring> Take();

private:
    static DWORD WINAPI Watch(void* self);
    HANDLE stop_;
    HANDLE thread_;
    CRITICAL_SECTION lock_;
    std::vector<std::wstring> texts_;
};

}  // namespace quenbrook::bench
