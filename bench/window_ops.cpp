// Listing names, Delete, and the Put/Get round trip, measured inside one
// process on the real frmQuenbrook window, bound to the tester core as in
// Quenbrook.exe and shown, with the stand-in servers registered in the
// prefix. A button's handler is run the way a click runs it (WM_COMMAND
// with BN_CLICKED from the button), and every timed step ends once the
// window has handled everything queued, painting included.
//
// Floors, in the same process and on the same controls:
// - listing: the fastest plain fill of the same combo box with the same
//   names (redraw off, storage reserved for exactly those names, one
//   CB_ADDSTRING each, redraw on). It leaves out what the interface forces
//   on the tool: the stand-in's names array, one automation text per name,
//   made by GetVariableNames and freed again; at 100,000 names that array
//   is measured on its own and set beside the plain fill;
// - Delete: CB_RESETCONTENT of the same combo box holding as many entries;
// - Put/Get: the same four calls (TextToValue, SetValue, GetValue,
//   ValueToText) made directly through the interfaces, without the window;
//   and beside it, those calls plus the control messages any window needs
//   for them (read the type and the text, show the type and the text read
//   back, draw) on handles known up front; and, for the tool's own part,
//   the core's Put and Get on a view without controls against the four
//   calls with the copies of the texts that any window makes.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "cao.h"
#include "converter.h"
#include "base/com_owners.h"
#include "core/component_call.h"
#include "core/tester.h"
#include "core/tester_state.h"
#include "core/view.h"
#include "core/value_type_table.h"
#include "window/frm_quenbrook.h"
#include "window/layout.h"

namespace quenbrook::bench {
namespace {

// The controller option the window starts with, and the provider it names.
constexpr const wchar_t* kBoardOption = FindRow(IDE_OPT)->text;
constexpr const wchar_t* kProvider = FindRow(IDE_PROVIDER)->text;
// Each measure takes rounds for at least this long: an Add of 1,000 names
// takes a few milliseconds, and seven samples of it can all fall into one
// burst of load elsewhere.
constexpr double kAtLeastSeconds = 2.0;

class Window {
public:
    explicit Window(HINSTANCE instance) : form_(instance, tester_) {
        form_.Load(SW_SHOW);
        Pump();
    }

    // Looked up once: the notification of a real click carries its
    // button's handle at no cost, so a timed click must not look it up.
    HWND Control(int id) const {
        HWND& control = controls_[id];
        if (!control) control = GetDlgItem(form_.hwnd(), id);
        return control;
    }

    // Handles everything queued, painting included.
    void Pump() {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) form_.Dispatch(message);
    }

    void Click(int id) {
        SendMessageW(form_.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
        Pump();
    }

    void SetText(int id, const std::wstring& text) {
        SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        Pump();
    }

    std::wstring Text(int id) const {
        const HWND control = Control(id);
        std::wstring text(static_cast<std::size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
        return text;
    }

    std::size_t Count(int id) const { return static_cast<std::size_t>(SendMessageW(Control(id), CB_GETCOUNT, 0, 0)); }

    std::vector<std::wstring> Entries(int id) const {
        const HWND combo = Control(id);
        std::vector<std::wstring> entries(Count(id));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].resize(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1);
            entries[i].resize(static_cast<std::size_t>(
                SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entries[i].data()))));
        }
        return entries;
    }

private:
    Tester tester_;
    frmQuenbrook form_;
    mutable std::map<int, HWND> controls_;
};

// Fails the measure with the texts of the reports the tool showed. A
// report is modal, so the watch has its text before the handler returns.
void ExpectNoReports(ReportWatch& reports, const char* step) {
    const std::vector<std::wstring> texts = reports.Take();
    if (texts.empty()) return;
    throw std::runtime_error(std::string(step) + " reported: " + Narrow(texts.front()));
}

template <typename Interface> ComPtr<Interface> As(const ComPtr<IDispatch>& object) {
    ComPtr<Interface> result;
    if (!object || FAILED(object.As(&result))) throw std::runtime_error("an object lacks its interface");
    return result;
}

// The stand-in objects reached directly, for the floors: a controller on
// a board the window does not use, its names and its OutputArea.
struct Direct {
    ComPtr<CaoRoot> root;
    ComPtr<CaoContext> context;
    ComPtr<CaoController> controller;
    ComPtr<ValueTextConverter> converter;

    explicit Direct(const wchar_t* controller_option) {
        Check(CoCreateInstance(CLSID_CaoRootClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(CaoRoot),
                               reinterpret_cast<void**>(root.GetAddressOf())),
              "creating the root");
        ComPtr<CaoContextList> contexts;
        Check(root->GetContextList(contexts.GetAddressOf()), "GetContextList");
        VARIANT index;
        VariantInit(&index);
        V_VT(&index) = VT_I2;
        V_I2(&index) = 0;
        ComPtr<IDispatch> item;
        Check(contexts->GetItem(index, item.GetAddressOf()), "GetItem");
        context = As<CaoContext>(item);
        const unique_bstr empty = make_bstr(L"");
        const unique_bstr provider = make_bstr(kProvider);
        const unique_bstr option = make_bstr(controller_option);
        ComPtr<IDispatch> object;
        Check(context->AddController(empty.get(), provider.get(), empty.get(), option.get(), object.GetAddressOf()),
              "AddController");
        controller = As<CaoController>(object);
        Check(CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                               __uuidof(ValueTextConverter), reinterpret_cast<void**>(converter.GetAddressOf())),
              "creating the converter");
    }

    // OutputArea opened with `size` slots, or none if the board refuses.
    ComPtr<CaoVariable> Variable(int size) {
        const unique_bstr name = make_bstr(L"OutputArea");
        const unique_bstr option = make_bstr(L"Offset=0, Size=" + std::to_wstring(size));
        ComPtr<IDispatch> object;
        if (FAILED(controller->AddVariable(name.get(), option.get(), object.GetAddressOf()))) return nullptr;
        return As<CaoVariable>(object);
    }
};

// The plain fill of a combo box, redraw off and storage reserved.
void PlainFill(HWND combo, const std::vector<std::wstring>& names, std::size_t chars) {
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_INITSTORAGE, names.size(), static_cast<LPARAM>(chars * sizeof(wchar_t)));
    for (const std::wstring& name : names) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
}

struct ListingResult {
    double tool_add = 0;
    double plain_fill = 0;
};

// What Listing measures at a count: Add and the plain fill always; Delete
// and the plain clear where they have a line; the names array on its own.
enum class Lines { add_only, add_and_delete, with_names_array };

// The names of the lines that Listing prints at a count.
std::vector<std::string> ListingLines(long count) {
    const std::string n = std::to_string(count);
    return {"listing " + n + " names (Add)", "clearing " + n + " names (Delete)",
            "listing " + n + " names: the names array vs the plain fill"};
}

// `print` says which of its lines are printed; every one is measured, for
// the growth lines need them.
template <typename Print>
ListingResult Listing(Window& window, ReportWatch& reports, long count, Lines lines, int repetitions, Print&& print) {
    const std::wstring names_option = L", Names=" + std::to_wstring(count);
    window.SetText(IDE_OPT, std::wstring(kBoardOption) + names_option);
    window.Click(IDB_ADD);
    ExpectNoReports(reports, "Add");
    const std::vector<std::wstring> names = window.Entries(IDC_VARNAME);
    const std::size_t expected = static_cast<std::size_t>(count) + 5;
    if (names.size() != expected) {
        throw std::runtime_error("Add listed " + std::to_string(names.size()) + " names, not " +
                                 std::to_string(expected));
    }
    std::size_t chars = 0;
    for (const std::wstring& name : names) chars += name.size() + 1;
    const HWND combo = window.Control(IDC_VARNAME);
    const auto check = [&](const char* step) {
        if (window.Count(IDC_VARNAME) != expected) throw std::runtime_error(std::string(step) + " left a wrong count");
    };

    Contender tool_add{"Add", [&] {
                           window.Click(IDB_DEL);
                           const double start = Now();
                           window.Click(IDB_ADD);
                           const double seconds = Now() - start;
                           check("Add");
                           return seconds;
                       }};
    Contender tool_delete{"Delete", [&] {
                              window.Click(IDB_ADD);
                              check("Add");
                              const double start = Now();
                              window.Click(IDB_DEL);
                              const double seconds = Now() - start;
                              if (window.Count(IDC_VARNAME) != 0) throw std::runtime_error("Delete left entries");
                              return seconds;
                          }};
    Contender plain_fill{"plain fill", [&] {
                             SendMessageW(combo, CB_RESETCONTENT, 0, 0);
                             window.Pump();
                             const double start = Now();
                             PlainFill(combo, names, chars);
                             window.Pump();
                             const double seconds = Now() - start;
                             check("the plain fill");
                             return seconds;
                         }};
    Contender plain_clear{"plain clear", [&] {
                              SendMessageW(combo, CB_RESETCONTENT, 0, 0);
                              PlainFill(combo, names, chars);
                              window.Pump();
                              const double start = Now();
                              SendMessageW(combo, CB_RESETCONTENT, 0, 0);
                              window.Pump();
                              return Now() - start;
                          }};
    // The names array alone, from a controller of another board: made by
    // GetVariableNames and freed, as every Add must have it made and freed.
    std::unique_ptr<Direct> direct;
    if (lines == Lines::with_names_array) {
        direct = std::make_unique<Direct>((L"Board=2, Timeout=10, ResetTimeout=10000" + names_option).c_str());
    }
    Contender names_array{"names array", [&] {
                              const double start = Now();
                              unique_variant array;
                              Check(direct->controller->GetVariableNames(0, array.put()), "GetVariableNames");
                              array.reset();
                              return Now() - start;
                          }};
    std::vector<Contender*> contenders{&tool_add, &plain_fill};
    if (lines != Lines::add_only) contenders.insert(contenders.end(), {&tool_delete, &plain_clear});
    if (direct) contenders.push_back(&names_array);
    Interleave(repetitions, contenders, kAtLeastSeconds);
    ExpectNoReports(reports, "Add or Delete");
    window.Click(IDB_DEL);

    const std::vector<std::string> measures = ListingLines(count);
    if (print(measures[0])) {
        PrintTimes(measures[0], Median(tool_add.samples), Median(plain_fill.samples),
                   lines == Lines::add_only ? "-" : "<= 1.15");
    }
    if (lines != Lines::add_only && print(measures[1])) {
        PrintTimes(measures[1], Median(tool_delete.samples), Median(plain_clear.samples),
                   count == 100000 ? "<= 1.15" : "-");
    }
    if (direct && print(measures[2])) {
        PrintTimes(measures[2], Median(names_array.samples), Median(plain_fill.samples), "-");
    }
    return {Median(tool_add.samples), Median(plain_fill.samples)};
}

// The value text of `size` bytes 0, 1, ..., 255, 0, 1, ...
std::wstring ByteList(int size) {
    std::wstring text;
    for (int i = 0; i < size; ++i) {
        if (i) text.push_back(L',');
        text += std::to_wstring(i % 256);
    }
    return text;
}

// The view of the core alone, without controls: the value texts and the
// type's position kept in memory, as a window's boxes would keep them.
// A report fails the measure.
class TextsView final : public TesterView {
public:
    TextsView(std::wstring put_value, std::int16_t position) : put_(std::move(put_value)), position_(position) {}

    std::wstring GetText(TextBox box) override { return box == TextBox::txtPutVal ? put_ : std::wstring(); }
    void SetText(TextBox box, std::wstring_view text) override {
        if (box == TextBox::txtGetVal) got_.assign(text);
    }
    std::wstring GetText(ComboBox) override { return {}; }
    void Clear(ComboBox) override {}
    void Append(ComboBox, std::wstring_view) override {}
    std::int16_t GetPosition(ComboBox) override { return position_; }
    void SetPosition(ComboBox, std::int16_t position) override { position_ = position; }
    void BeginAppend(ComboBox, std::size_t) override {}
    void EndAppend(ComboBox) noexcept override {}
    void Report(std::wstring_view text) override { throw std::runtime_error("Put or Get reported: " + Narrow(std::wstring(text))); }

    const std::wstring& put() const noexcept { return put_; }
    const std::wstring& got() const noexcept { return got_; }
    void set_got(std::wstring_view text) { got_.assign(text); }

private:
    std::wstring put_;
    std::wstring got_;
    std::int16_t position_;
};

// Seconds per call of `trip`, over `trips` calls in a row.
template <typename Trip> double PerTrip(int trips, Trip&& trip) {
    const double start = Now();
    for (int i = 0; i < trips; ++i) trip();
    return (Now() - start) / trips;
}

void RoundTrip(Window& window, ReportWatch& reports, Direct& direct, const std::string& measure, std::int32_t code,
               const std::wstring& value, int size, int repetitions) {
    ComPtr<CaoVariable> variable = direct.Variable(size);
    if (!variable) throw std::runtime_error("the stand-in board refuses OutputArea with Size=" + std::to_string(size));

    window.SetText(IDC_VARNAME, L"OutputArea");
    window.SetText(IDE_VAROPT, L"Offset=0, Size=" + std::to_wstring(size));
    window.Click(IDB_VARADD);
    ExpectNoReports(reports, "variable Add");
    SendMessageW(window.Control(IDC_VARTYPE), CB_SETCURSEL,
                 static_cast<WPARAM>(ValueTypeTable::CodeToPosition(code)), 0);
    window.SetText(IDE_PUTVAL, value);

    const unique_bstr typed = make_bstr(std::to_wstring(code) + L"," + value);
    // A scalar round trip takes a few milliseconds, about as long as the
    // platform's jitter in drawing: each of its samples is the mean of 20.
    const int trips = size == 1 ? 20 : 1;
    const auto tool_trip = [&] {
        window.Click(IDB_PUT);
        window.Click(IDB_GET);
    };
    Contender tool{"Put/Get", [&] { return PerTrip(trips, tool_trip); }};
    // The four calls, in the two halves the tool makes them in.
    const auto write = [&](BSTR typed_text) {
        unique_variant put;
        Check(direct.converter->TextToValue(typed_text, put.put()), "TextToValue");
        Check(variable->SetValue(put.get()), "SetValue");
    };
    const auto read = [&] {
        unique_variant got;
        Check(variable->GetValue(got.put()), "GetValue");
        unique_bstr text;
        Check(direct.converter->ValueToText(got.get(), 0, text.put()), "ValueToText");
        return text;
    };
    const auto direct_trip = [&] {
        write(typed.get());
        read();
    };
    Contender plain{"direct", [&] { return PerTrip(trips, direct_trip); }};
    // What any window must add to the calls: read the type and the text,
    // show the type and the text read back, and draw, on handles known up front.
    const HWND types = window.Control(IDC_VARTYPE);
    const HWND put_value = window.Control(IDE_PUTVAL);
    const HWND got_value = window.Control(IDE_GETVAL);
    const auto controls_trip = [&] {
        const LRESULT row = SendMessageW(types, CB_GETCURSEL, 0, 0);
        std::wstring text(static_cast<std::size_t>(SendMessageW(put_value, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            SendMessageW(put_value, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
        write(make_bstr(std::to_wstring(code) + L"," + text).get());
        window.Pump();
        const unique_bstr got = read();
        const wchar_t* comma = got ? std::wcschr(got.get(), L',') : nullptr;
        SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        SendMessageW(got_value, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(comma ? comma + 1 : L""));
        window.Pump();
    };
    Contender controls{"plain controls", [&] { return PerTrip(trips, controls_trip); }};
    Interleave(repetitions, {&tool, &plain, &controls}, kAtLeastSeconds);
    ExpectNoReports(reports, "Put or Get");
    if (window.Text(IDE_GETVAL) != value) throw std::runtime_error("Get did not read back what Put wrote");
    PrintTimes(measure, Median(tool.samples), Median(plain.samples), "-");
    PrintTimes(measure + " vs plain controls", Median(tool.samples), Median(controls.samples), "<= 1.10");

    // The tool's own part, which the controls above bury under Wine's edit
    // control: the same operations of the core on a view that keeps its
    // texts, against the four calls with the copies of the texts that any
    // window makes (the text read from its box, joined to the type code, made
    // an automation text; the text read back set into its box).
    Tester core;
    core.state().objConverter = direct.converter;
    core.state().objVariable = variable;
    TextsView texts(value, ValueTypeTable::CodeToPosition(code));
    const int core_trips = size == 1 ? 2000 : 100;
    Contender core_tool{"the core's Put/Get", [&] {
                            return PerTrip(core_trips, [&] {
                                core.WriteValue(texts);
                                core.ReadValue(texts);
                            });
                        }};
    Contender core_calls{"the calls with the texts' copies", [&] {
                             return PerTrip(core_trips, [&] {
                                 const std::wstring text = texts.put();
                                 write(make_bstr(std::to_wstring(code) + L"," + text).get());
                                 const unique_bstr got = read();
                                 const std::wstring_view read_back = bstr_view(got.get());
                                 const std::size_t comma = read_back.find(L',');
                                 texts.set_got(comma == read_back.npos ? std::wstring_view() : read_back.substr(comma + 1));
                             });
                         }};
    Interleave(repetitions, {&core_tool, &core_calls}, kAtLeastSeconds);
    if (texts.got() != value) throw std::runtime_error("the core's Get did not read back what Put wrote");
    PrintTimes(measure + ": the core vs the calls", Median(core_tool.samples), Median(core_calls.samples), "-");
}

}  // namespace
}  // namespace quenbrook::bench

int wmain(int argc, wchar_t** argv) {
    using namespace quenbrook;
    using namespace quenbrook::bench;
    const int repetitions = Repetitions(argc, argv);
    const com_scope com;
    ReportWatch reports;
    try {
        Window window(GetModuleHandleW(nullptr));
        // Put/Get first, on the fresh window: after hundreds of thousands of
        // list entries have come and gone, every small message costs up to
        // ten times more, in the tool and on the plain controls alike.
        if (Selected(argc, argv, "put/get")) {
            window.SetText(IDE_OPT, kBoardOption);
            window.Click(IDB_ADD);
            ExpectNoReports(reports, "Add");
            Direct direct(L"Board=1, Timeout=10, ResetTimeout=10000");
            RoundTrip(window, reports, direct, "put/get VT_I4 scalar", VT_I4, L"123456789", 1, repetitions);
            // 3,584 bytes when the board's areas hold them; else as many as they hold.
            int bytes = 3584;
            if (!direct.Variable(bytes)) bytes = 512;
            RoundTrip(window, reports, direct, "put/get VT_ARRAY|VT_UI1 " + std::to_string(bytes) + " bytes",
                      VT_ARRAY | VT_UI1, ByteList(bytes), bytes, repetitions);
            // The long value texts would make every later repaint slow.
            window.SetText(IDE_PUTVAL, L"");
            window.SetText(IDE_GETVAL, L"");
            window.Click(IDB_VARDEL);
            window.Click(IDB_DEL);
        }

        // The counts run in this order, each on the list the one before
        // left, so that a selected line is measured as in a full run.
        const std::string first_growth = "listing growth 10000 -> 100000 names";
        const std::string second_growth = "listing growth 1000 -> 300000 names";
        const auto print = [&](const std::string& measure) { return Selected(argc, argv, measure); };
        bool any_listing = print(first_growth) || print(second_growth);
        for (const long count : {1000L, 10000L, 100000L, 300000L}) {
            for (const std::string& measure : ListingLines(count)) any_listing = any_listing || print(measure);
        }
        if (any_listing) {
            const ListingResult at_1000 = Listing(window, reports, 1000, Lines::add_and_delete, repetitions, print);
            const ListingResult at_10000 = Listing(window, reports, 10000, Lines::add_and_delete, repetitions, print);
            const ListingResult at_100000 =
                Listing(window, reports, 100000, Lines::with_names_array, repetitions, print);
            const ListingResult at_300000 = Listing(window, reports, 300000, Lines::add_only, repetitions, print);
            if (print(first_growth)) {
                PrintFactors(first_growth, at_100000.tool_add / at_10000.tool_add,
                             at_100000.plain_fill / at_10000.plain_fill, "tool <= 11x");
            }
            if (print(second_growth)) {
                PrintFactors(second_growth, at_300000.tool_add / at_1000.tool_add,
                             at_300000.plain_fill / at_1000.plain_fill, "the floor's or less (ratio <= 1)");
            }
        }
    } catch (const failure& error) {
        PrintFailed("window measures", Narrow(error.Report()));
        return 1;
    } catch (const std::exception& error) {
        PrintFailed("window measures", error.what());
        return 1;
    }
    return 0;
}
