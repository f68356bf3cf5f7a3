// The boundary fuzzer: hostile values from a seed, handed to every method
// of both stand-in servers that takes a value (early-bound and through
// IDispatch::Invoke, the servers created by class id as registered), and
// handed to the tool's operations as the results of a provider double.
// One process runs it all; it fails on a crash (its last line is then
// missing: a stack overflow under Wine can end a process with status 0),
// on a call that takes more than a second of processor time (or five by
// the clock), on an object released more often than referenced, and on
// private memory that grows over the run (checked with OANOCACHE=1 in its
// environment, as the test and scripts/fuzz run it: otherwise the runtime
// keeps freed texts in a cache of its own that grows with each new length
// it sees).
//
//   fuzz_boundary.exe [--seed S] [--count N] [--seconds T] [--from I] [--only I] [--verbose]
//
// --only I runs value I alone and, with --verbose, describes each value
// before it is used, so that the value of a crash can be read off; --from I
// starts at value I (past one that crashed).

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cao.h"
#include "converter.h"
#include "core/component_call.h"
#include "core/tester.h"
#include "core/value_type_table.h"
#include "tests/doubles/fake_component.h"
#include "tests/support/hostile_generator.h"
#include "tests/support/hostile_values.h"

namespace quenbrook::testing {
namespace {

// A call slower than this fails the run: its processor time, which other
// processes' load on the machine changes little, or five times as much of
// the clock, which catches a call that waits.
constexpr double kSlowCall = 1.0;  // seconds
constexpr double kSlowWait = 5.0;  // seconds
constexpr double kHungCall = 20.0;       // seconds; the watchdog ends the run
constexpr SIZE_T kGrowthAllowance = 8u << 20;
constexpr unsigned long long kWorldLife = 500;  // values per block: fresh servers and double world

const char* const kBitness = sizeof(void*) == 8 ? "x64" : "x86";

// What runs now, for the watchdog and the crash filter.
std::atomic<long long> g_call_started{0};  // in milliseconds of GetTickCount64; 0 when idle
std::atomic<unsigned long long> g_index{0};
std::atomic<const char*> g_call{"start-up"};
unsigned long long g_seed = 0;

void Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
    const unsigned long long index = g_index.load();
    Print("fuzz_boundary: CRASH: exception 0x%08lX in %s at value %llu (seed %llu); "
          "run again with --seed %llu --only %llu --verbose (the servers' state and the tool's part depend on "
          "the values before it from %llu on: --from %llu --count %llu)\n",
          static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode), g_call.load(), index, g_seed,
          g_seed, index, index / kWorldLife * kWorldLife, index / kWorldLife * kWorldLife,
          index % kWorldLife + 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

void Watch() {
    for (;;) {
        Sleep(200);
        const long long started = g_call_started.load();
        if (started && static_cast<long long>(GetTickCount64()) - started > kHungCall * 1000) {
            Print("fuzz_boundary: HANG: %s at value %llu (seed %llu) has run for more than %.0f s\n",
                  g_call.load(), g_index.load(), g_seed, kHungCall);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

// The committed private memory of this process (Wine reports no private
// bytes, so the address space is walked).
SIZE_T PrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        if (region.RegionSize == 0) break;
    }
    return total;
}

// How long one call took: by the clock, and at most how much processor
// time of the calling thread (the servers are in-process, so that is
// their time too). The thread's processor time is asked of the platform
// once per value, and again only after a call that took longer than
// kSlowCall by the clock: each question is a round trip to Wine's server,
// which all the fuzzer's processes share. So the bound is the thread's time
// since its value began, or the clock's when that is less.
struct Span {
    double clock = 0, processor = 0;
};

// The longest call of one name that a server accepted, or the longest
// operation of the tool, by the clock.
struct Longest {
    Span took;
    unsigned long long index = 0;  // the value it took
};

struct Totals {
    unsigned long long values = 0, calls = 0, refused = 0, late_bound = 0, operations = 0, reports = 0;
    std::vector<std::string> failures;
    std::map<std::string, Longest> longest;
};

class Timer {
public:
    Timer() { QueryPerformanceFrequency(&frequency_); }
    double Seconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart) / static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
};

double ThreadSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1e7;
}

class Fuzzer {
public:
    Fuzzer(unsigned long long seed, bool verbose) : generator_(seed), verbose_(verbose) {}

    // Runs `call` as `name`, under the watchdog, and measures it.
    template <typename Call>
    Span Measured(const char* name, Call&& call) {
        g_call = name;
        const double clock = timer_.Seconds();
        g_call_started = static_cast<long long>(GetTickCount64());
        call();
        g_call_started = 0;
        Span took{timer_.Seconds() - clock, 0};
        took.processor = took.clock > kSlowCall ? std::min(took.clock, ThreadSeconds() - value_started_)
                                                : took.clock;
        return took;
    }

    // A call that took too long fails the run; the longest of each name
    // (of the accepted ones, for a server's call) is kept for the summary.
    void Record(const std::string& name, const Span& took, bool accepted) {
        if (accepted) {
            Longest& longest = totals_.longest[name];
            if (took.clock > longest.took.clock) longest = {took, g_index.load()};
        }
        if (took.processor > kSlowCall || took.clock > kSlowWait) {
            Fail("SLOW: " + name + " took at most " + std::to_string(took.processor) + " s of processor time (" +
                 std::to_string(took.clock) + " s by the clock) at value " + std::to_string(g_index.load()));
        }
    }

    // One timed call of a server's method.
    HRESULT Timed(const char* name, const std::function<HRESULT()>& call) {
        HRESULT status = S_OK;
        const Span took = Measured(name, [&] { status = call(); });
        ++totals_.calls;
        if (FAILED(status)) ++totals_.refused;
        Record(name, took, SUCCEEDED(status));
        SetErrorInfo(0, nullptr);
        return status;
    }

    void Fail(const std::string& text) {
        Print("fuzz_boundary: %s\n", text.c_str());
        if (totals_.failures.size() < 100) totals_.failures.push_back(text);
    }

    Totals& totals() { return totals_; }
    HostileGenerator& generator() { return generator_; }

    // ---- the stand-in servers, created by class id ----

    void OpenServers() {
        Check(CoCreateInstance(CLSID_CaoRootClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&root_)),
              "creating the controller-access root");
        Check(CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&converter_)),
              "creating the converter");
        Check(root_->GetContextList(&contexts_), "GetContextList");
        VARIANT zero;
        VariantInit(&zero);
        V_VT(&zero) = VT_I4;
        ComPtr<IDispatch> context;
        Check(contexts_->GetItem(zero, &context), "GetItem(0)");
        Check(context.As(&context_), "the context");
        OpenMembers();
    }

    void OpenMembers() {
        variable_.Reset();
        variables_.Reset();
        controller_.Reset();
        controllers_.Reset();
        const unique_bstr empty = make_bstr(L""), provider = make_bstr(L"CaoProv.hilscher.CIF32"),
                          option = make_bstr(L"Board=1, Timeout=10"), name = make_bstr(L"OutputArea"),
                          variable_option = make_bstr(L"");
        ComPtr<IDispatch> object;
        Check(context_->AddController(empty.get(), provider.get(), empty.get(), option.get(), &object),
              "AddController");
        Check(object.As(&controller_), "the controller");
        Check(context_->GetControllerList(&controllers_), "GetControllerList");
        Check(controller_->AddVariable(name.get(), variable_option.get(), object.ReleaseAndGetAddressOf()),
              "AddVariable");
        Check(object.As(&variable_), "the variable");
        Check(controller_->GetVariableList(&variables_), "GetVariableList");
    }

    void CloseServers() {
        variable_.Reset();
        variables_.Reset();
        controller_.Reset();
        controllers_.Reset();
        context_.Reset();
        contexts_.Reset();
        converter_.Reset();
        root_.Reset();
    }

    // Every early-bound method that takes a value, with `value`.
    void EarlyBound(const VARIANT& value) {
        bool removed = false;
        const HRESULT set = Timed("CaoVariable::SetValue", [&] { return variable_->SetValue(value); });
        if (SUCCEEDED(set)) {
            // What was accepted is read back and written out, as Get does.
            VARIANT read;
            VariantInit(&read);
            if (SUCCEEDED(Timed("CaoVariable::GetValue", [&] { return variable_->GetValue(&read); }))) {
                BSTR text = nullptr;
                Timed("ValueTextConverter::ValueToText (read back)",
                      [&] { return converter_->ValueToText(read, 0, &text); });
                SysFreeString(text);
                VariantClear(&read);
            }
        }
        BSTR text = nullptr;
        const long option = generator_.Number();
        Timed("ValueTextConverter::ValueToText", [&] { return converter_->ValueToText(value, option, &text); });
        SysFreeString(text);
        ComPtr<IDispatch> item;
        Timed("CaoContextList::GetItem", [&] { return contexts_->GetItem(value, &item); });
        item.Reset();
        removed |= Timed("CaoControllerList::RemoveItem", [&] { return controllers_->RemoveItem(value); }) == S_OK;
        removed |= Timed("CaoVariableList::RemoveItem", [&] { return variables_->RemoveItem(value); }) == S_OK;
        if (removed) OpenMembers();
    }

    // One Invoke of a member of one of the servers' objects, with random
    // DISPPARAMS.
    void LateBound() {
        struct Target {
            IDispatch* object;
            int members;
            const char* name;
        };
        const Target targets[] = {
            {root_.Get(), 2, "CaoRoot::Invoke"},
            {contexts_.Get(), 2, "CaoContextList::Invoke"},
            {context_.Get(), 6, "CaoContext::Invoke"},
            {controllers_.Get(), 5, "CaoControllerList::Invoke"},
            {controller_.Get(), 26, "CaoController::Invoke"},
            {variables_.Get(), 5, "CaoVariableList::Invoke"},
            {variable_.Get(), 7, "CaoVariable::Invoke"},
            {converter_.Get(), 2, "ValueTextConverter::Invoke"},
        };
        Random& random = generator_.random();
        const Target& target = targets[random.Below(8)];
        const DISPID member = generator_.Member(target.members);
        const WORD flags = generator_.InvokeFlags();
        DISPPARAMS params = generator_.Params();
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        UINT argument_error = 0;
        const bool with_result = !random.Chance(1, 5), with_exception = !random.Chance(1, 5),
                   with_argument = !random.Chance(1, 5);
        if (verbose_) {
            Print("to %s member %ld flags 0x%X%s%s%s", target.name, static_cast<long>(member), flags,
                  with_result ? "" : ", no result", with_exception ? "" : ", no EXCEPINFO",
                  with_argument ? "" : ", no argument error");
        }
        const HRESULT status = Timed(target.name, [&] {
            return target.object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                         with_result ? &result : nullptr, with_exception ? &exception : nullptr,
                                         with_argument ? &argument_error : nullptr);
        });
        ++totals_.late_bound;
        VariantClear(&result);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        // A late-bound RemoveItem may have taken the fuzzer's own members.
        if (SUCCEEDED(status) && member == 5 && (target.object == controllers_.Get() ||
                                                 target.object == variables_.Get())) {
            OpenMembers();
        }
    }

    // ---- the tool's operations against a provider double ----

    void OpenWorld() {
        tester_.reset();
        world_.reset();
        world_ = std::make_unique<FakeWorld>();
        world_->value_source = [this](const std::wstring& method, VARIANT* result) {
            const HRESULT status = generator_.Status();
            // A broken component may fill its result even when it fails;
            // the caller then frees nothing of it, so it is all the arena's.
            if (SUCCEEDED(status)) *result = generator_.Result(method == L"GetVariableNames");
            else if (generator_.random().Chance(1, 4)) *result = generator_.Value();
            if (FAILED(status)) generator_.SetErrorInformation(IID_IUnknown);
            return status;
        };
        world_->index_source = [this](long* index) {
            const HRESULT status = generator_.Status();
            if (!generator_.random().Chance(1, 5)) *index = generator_.Number();
            if (FAILED(status)) generator_.SetErrorInformation(IID_IUnknown);
            return status;
        };
        tester_ = std::make_unique<Tester>();
        tester_->Startup();
    }

    void CloseWorld() {
        tester_.reset();
        world_.reset();
    }

    // A block of values starts on fresh servers and a fresh double world,
    // so that a run from the block's first index meets the same state, and
    // the controllers and variables that the block's calls added (the
    // servers keep each one until it is removed) go with it. The world goes
    // first: while it is open, its class objects answer for the servers'
    // class ids.
    void Renew() {
        CloseWorld();
        CloseServers();
        OpenServers();
        OpenWorld();
    }

    void ToolOperation() {
        view_.Prepare(generator_.random());
        const std::uint32_t r = generator_.random().Below(6);
        constexpr const char* kNames[] = {"Add (names walk)", "Delete", "variable Add", "variable Delete",
                                          "Put", "Get"};
        const Span took = Measured(kNames[r], [&] {
            switch (r) {
                case 0: tester_->OpenController(view_); break;
                case 1: tester_->RemoveController(view_); break;
                case 2: tester_->OpenVariable(view_); break;
                case 3: tester_->RemoveVariable(view_); break;
                case 4: tester_->WriteValue(view_); break;
                default: tester_->ReadValue(view_); break;
            }
        });
        ++totals_.operations;
        totals_.reports += view_.reports;
        if (view_.appends_open != 0) Fail("the names list was left open for appending at value " +
                                          std::to_string(g_index.load()));
        Record(std::string("the tool's ") + kNames[r], took, true);
        world_->calls.clear();
        SetErrorInfo(0, nullptr);
    }

    // The known hostile values, and those whose text would multiply,
    // through every early-bound method and as the one argument of each
    // late-bound one.
    void KnownCases() {
        std::vector<std::pair<std::string, std::function<void(HostileValue&)>>> known;
        for (const HostileRow& row : HostileRows()) known.emplace_back(row.label, row.make);
        for (const LongTextRow& row : LongTextRows()) known.emplace_back(row.label, row.make);
        for (const auto& [label, make] : known) {
            HostileValue value;
            make(value);
            g_call = label.c_str();
            EarlyBound(value.get());
            DISPPARAMS params{const_cast<VARIANT*>(&value.get()), nullptr, 1, 0};
            for (IDispatch* object : {static_cast<IDispatch*>(variable_.Get()), static_cast<IDispatch*>(contexts_.Get()),
                                      static_cast<IDispatch*>(controllers_.Get()), static_cast<IDispatch*>(variables_.Get())}) {
                for (DISPID member : {2, 5}) {
                    VARIANT result;
                    VariantInit(&result);
                    EXCEPINFO exception{};
                    Timed("known case through Invoke", [&] {
                        return object->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception,
                                              nullptr);
                    });
                    VariantClear(&result);
                    SysFreeString(exception.bstrSource);
                    SysFreeString(exception.bstrDescription);
                    SysFreeString(exception.bstrHelpFile);
                }
            }
        }
    }

    // Value `index`: once through the servers, once late-bound, once as
    // the results the tool's operation reads.
    void Run(unsigned long long index) {
        g_index = index;
        if (index % kWorldLife == 0) Renew();
        value_started_ = ThreadSeconds();
        generator_.Begin(index, verbose_);
        if (verbose_) Print("value %llu: ", index);
        const VARIANT value = generator_.Value();
        if (verbose_) Print("\n  late-bound: ");
        EarlyBound(value);
        LateBound();
        if (verbose_) Print("\n  the tool's operation reads: ");
        ToolOperation();
        if (verbose_) Print("\n");
        if (generator_.OverReleased()) {
            Fail("an object of value " + std::to_string(index) + " was released more often than referenced");
        }
        generator_.Clear();
        ++totals_.values;
    }

private:
    // A view whose texts and type position come from the generator and
    // that keeps no list: a walk up to the tool's bound costs no memory.
    class View final : public TesterView {
    public:
        void Prepare(Random& random) {
            constexpr std::int16_t kPositions[] = {-1, 0, 3, 6, 10, 17, 18, 19, 20, 21, 22, 32767, -32768};
            position_ = random.Pick(kPositions);
            reports = 0;
            appends_open = 0;
        }
        std::wstring GetText(TextBox) override { return L"1"; }
        void SetText(TextBox, std::wstring_view) override {}
        std::wstring GetText(ComboBox) override { return L"OutputArea"; }
        void Clear(ComboBox) override {}
        void Append(ComboBox, std::wstring_view) override {}
        std::int16_t GetPosition(ComboBox) override { return position_; }
        void SetPosition(ComboBox, std::int16_t) override {}
        void BeginAppend(ComboBox, std::size_t) override { ++appends_open; }
        void EndAppend(ComboBox) noexcept override { --appends_open; }
        void Report(std::wstring_view) override { ++reports; }

        unsigned long long reports = 0;
        int appends_open = 0;

    private:
        std::int16_t position_ = 0;
    };

    void Check(HRESULT status, const char* what) {
        if (FAILED(status)) {
            Print("fuzz_boundary: cannot start: %s failed with 0x%08lX\n", what, static_cast<unsigned long>(status));
            std::exit(2);
        }
    }

    HostileGenerator generator_;
    bool verbose_;
    Timer timer_;
    double value_started_ = 0;  // the thread's processor time when the value began
    Totals totals_;
    ComPtr<CaoRoot> root_;
    ComPtr<CaoContextList> contexts_;
    ComPtr<CaoContext> context_;
    ComPtr<CaoControllerList> controllers_;
    ComPtr<CaoController> controller_;
    ComPtr<CaoVariableList> variables_;
    ComPtr<CaoVariable> variable_;
    ComPtr<ValueTextConverter> converter_;
    std::unique_ptr<FakeWorld> world_;
    std::unique_ptr<Tester> tester_;
    View view_;
};

int Main(int argc, char** argv) {
    unsigned long long seed = 1, count = 0, only = ~0ull, from = 0;
    double seconds = 0;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--seed" && has_value) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (argument == "--count" && has_value) count = std::strtoull(argv[++i], nullptr, 10);
        else if (argument == "--seconds" && has_value) seconds = std::strtod(argv[++i], nullptr);
        else if (argument == "--from" && has_value) from = std::strtoull(argv[++i], nullptr, 10);
        else if (argument == "--only" && has_value) only = std::strtoull(argv[++i], nullptr, 10);
        else if (argument == "--verbose") verbose = true;
        else {
            Print("usage: fuzz_boundary.exe [--seed S] [--count N] [--seconds T] [--from I] [--only I] "
                  "[--verbose]\n");
            return 2;
        }
    }
    if (!count && !seconds) count = 10000;
    g_seed = seed;
    // The runtime reads OANOCACHE once, when it loads: with it set, a freed
    // text goes back to the heap at once, and private memory shows what
    // the servers and the tool keep.
    const bool texts_uncached = GetEnvironmentVariableW(L"OANOCACHE", nullptr, 0) != 0;
    SetUnhandledExceptionFilter(OnCrash);
    std::thread(Watch).detach();

    const com_scope com;
    Fuzzer fuzzer(seed, verbose);
    Print("fuzz_boundary: seed %llu, %s, %s\n", seed, kBitness,
          only != ~0ull ? ("value " + std::to_string(only)).c_str()
          : count       ? (std::to_string(count) + " values").c_str()
                        : (std::to_string(seconds) + " s").c_str());
    fuzzer.OpenServers();
    fuzzer.OpenWorld();

    const Timer timer;
    const double start = timer.Seconds();
    // Private bytes every 1,000 values: growth is measured from the middle
    // of the run to its end, so that the heap's high-water marks, which a
    // rare large value sets once, count as the level and not as growth.
    std::vector<SIZE_T> samples;
    if (only != ~0ull) {
        fuzzer.Run(only);
    } else {
        if (!from) fuzzer.KnownCases();
        for (unsigned long long index = from;; ++index) {
            if (count ? index >= from + count : timer.Seconds() - start >= seconds) break;
            fuzzer.Run(index);
            if ((index + 1 - from) % 1000 == 0) samples.push_back(PrivateBytes());
            if ((index + 1 - from) % 20000 == 0) {
                Print("fuzz_boundary: %llu values, %.0f s, private bytes %zu\n", index + 1, timer.Seconds() - start,
                      static_cast<std::size_t>(PrivateBytes()));
            }
        }
    }
    const double took = timer.Seconds() - start;
    fuzzer.CloseWorld();
    const SIZE_T end = PrivateBytes();
    Totals& totals = fuzzer.totals();
    const SIZE_T warm = samples.size() >= 4 ? samples[samples.size() / 2 - 1] : 0;
    if (!texts_uncached) {
        Print("fuzz_boundary: growth is not checked: OANOCACHE is not set, so the automation runtime keeps "
              "freed texts in a cache that grows with each new length\n");
    } else if (warm && end > warm + kGrowthAllowance) {
        fuzzer.Fail("GROWTH: private bytes " + std::to_string(warm) + " half-way, " + std::to_string(end) +
                    " at the end");
    }
    fuzzer.CloseServers();
    Print("fuzz_boundary: seed %llu, %s: %llu values in %.1f s (%.0f values/s); %llu server calls (%llu refused), "
          "%llu of them late-bound; %llu tool operations, %llu reports; private bytes %zu half-way, %zu at "
          "the end\n",
          seed, kBitness, totals.values, took, took > 0 ? static_cast<double>(totals.values) / took : 0.0,
          totals.calls, totals.refused, totals.late_bound, totals.operations, totals.reports,
          static_cast<std::size_t>(warm), static_cast<std::size_t>(end));
    for (const auto& [name, longest] : totals.longest) {
        Print("fuzz_boundary: longest %s: %.3f s by the clock (value %llu)\n", name.c_str(), longest.took.clock,
              longest.index);
    }
    if (!totals.failures.empty()) {
        Print("fuzz_boundary: FAILED with %zu findings\n", totals.failures.size());
        return 1;
    }
    Print("fuzz_boundary: passed\n");
    return 0;
}

}  // namespace
}  // namespace quenbrook::testing

int main(int argc, char** argv) { return quenbrook::testing::Main(argc, argv); }
