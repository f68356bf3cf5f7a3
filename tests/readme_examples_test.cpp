// The examples of the two server READMEs, read out of the README files
// themselves and run against the stand-in servers as registered in the
// project's prefix (created by class id, as the tool creates them).
//
// An example table in a README is a Markdown table right after a line
// `<!-- examples: NAME -->`: a header row, a separator row, then one
// example per row, up to the first line that is not a table row. A cell
// that is one code span stands for the text inside the backticks, taken
// exactly; `\|` stands for `|`; an empty cell is the empty text.

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cao.h"
#include "converter.h"
#include "base/com_owners.h"
#include "core/value_type_table.h"
#include "tests/support/helpers.h"

namespace quenbrook {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Narrow;

std::string ReadFile(const std::wstring& path) {
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    EXPECT_NE(file, nullptr) << "cannot open " << Narrow(path);
    if (!file) return text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    fclose(file);
    return text;
}

std::string Readme(const wchar_t* folder) {
    return ReadFile(testing::WindowsPath(L"" QUENBROOK_SOURCE_DIR L"/servers/") + folder +
                    L"\\README.md");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text inside a cell that is one code span; any other cell as it is.
std::string CodeSpanText(const std::string& cell) {
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' &&
        cell.find('`', 1) == cell.size() - 1) {
        return cell.substr(1, cell.size() - 2);
    }
    return cell;
}

// One table row's cells, `\|` read as `|`, a cell that is one code span
// as the text inside it.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    for (std::string& c : cells) c = CodeSpanText(c);
    return cells;
}

// The rows of the example table NAME in a README, each with its cells.
std::vector<std::vector<std::string>> ExampleTable(const std::string& readme, const std::string& name) {
    const std::vector<std::string> lines = Lines(readme);
    const std::string marker = "<!-- examples: " + name + " -->";
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (Trim(lines[i]) != marker) continue;
        // The header row and the separator row come first.
        for (std::size_t k = i + 3; k < lines.size() && lines[k].starts_with('|'); ++k) {
            rows.push_back(Cells(lines[k]));
        }
    }
    EXPECT_FALSE(rows.empty()) << "no example table " << name;
    return rows;
}

std::wstring Wide(const std::string& text) {
    std::wstring out;
    for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));  // the examples are ASCII
    return out;
}

// The statuses the READMEs name.
HRESULT StatusNamed(const std::string& name) {
    static const std::pair<const char*, HRESULT> statuses[] = {
        {"S_OK", S_OK},
        {"E_INVALIDARG", E_INVALIDARG},
        {"DISP_E_TYPEMISMATCH", DISP_E_TYPEMISMATCH},
        {"DISP_E_OVERFLOW", DISP_E_OVERFLOW},
        {"DISP_E_BADVARTYPE", DISP_E_BADVARTYPE},
        {"DISP_E_BADINDEX", DISP_E_BADINDEX},
    };
    for (const auto& [text, status] : statuses) {
        if (name == text) return status;
    }
    ADD_FAILURE() << "no status is named " << name;
    return E_UNEXPECTED;
}

struct Answer {
    HRESULT status = S_OK;
    std::wstring description;
};

Answer Take(HRESULT status) {
    Answer answer{status, {}};
    if (FAILED(status)) answer.description = testing::TakeErrorInfo().description;
    return answer;
}

class ReadmeExamples : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com_.status()));
        ASSERT_EQ(CoCreateInstance(CLSID_ValueTextConverterClass, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ValueTextConverter,
                                   reinterpret_cast<void**>(converter_.GetAddressOf())),
                  S_OK);
    }

    Answer ToValue(const std::string& text, unique_variant& value) {
        const unique_bstr input = make_bstr(Wide(text));
        return Take(converter_->TextToValue(input.get(), value.put()));
    }

    Answer ToText(const VARIANT& value, std::wstring& text) {
        unique_bstr out;
        const Answer answer = Take(converter_->ValueToText(value, 0, out.put()));
        text = to_wstring(out.get());
        return answer;
    }

    com_scope com_;
    ComPtr<ValueTextConverter> converter_;
};

// A converter example's text read; "a reference to `T`" stands for T.
constexpr std::string_view kReference = "a reference to ";

std::string TextRead(const std::string& cell) {
    return cell.starts_with(kReference) ? CodeSpanText(cell.substr(kReference.size())) : cell;
}

// Converter: the typed value text is read; then either it fails with the
// status named, or what it read is written back as the text given. "a
// reference to `T`" writes a VT_BYREF to the value T reads as.
TEST_F(ReadmeExamples, ConverterReadsAndWritesAsItsReadmeSays) {
    for (const auto& row : ExampleTable(Readme(L"converter"), "converter")) {
        ASSERT_EQ(row.size(), 2u) << "a converter example has two cells";
        SCOPED_TRACE("example " + row[0] + " -> " + row[1]);
        const bool by_reference = row[0].starts_with(kReference);
        unique_variant value;
        const Answer read = ToValue(TextRead(row[0]), value);
        if (row[1].starts_with("DISP_E_") || row[1].starts_with("E_")) {
            EXPECT_EQ(read.status, StatusNamed(row[1])) << Narrow(read.description);
            EXPECT_FALSE(read.description.empty());
            continue;
        }
        ASSERT_EQ(read.status, S_OK) << Narrow(read.description);
        unique_variant reference_to;
        VARIANT* written = value.addressof();
        if (by_reference) {
            VARIANT* ref = reference_to.put();
            V_VT(ref) = static_cast<VARTYPE>(V_VT(written) | VT_BYREF);
            V_BYREF(ref) = (V_VT(written) & VT_ARRAY) ? static_cast<void*>(&V_ARRAY(written))
                                                      : static_cast<void*>(&V_UI1(written));
            written = ref;
        }
        std::wstring text;
        const Answer write = ToText(*written, text);
        ASSERT_EQ(write.status, S_OK) << Narrow(write.description);
        EXPECT_EQ(Narrow(text), row[1]);
    }
}

// No typed value text in the converter README's prose is left out of its
// example table: every code span of the form "code,value" outside the
// table is an example of the table (as the text read or the text written).
TEST_F(ReadmeExamples, EveryTypedTextOfTheConverterReadmeIsInItsTable) {
    const std::string readme = Readme(L"converter");
    std::set<std::string> examples;
    for (const auto& row : ExampleTable(readme, "converter")) {
        examples.insert(TextRead(row[0]));
        examples.insert(row[1]);
    }
    const std::regex typed_text("^[0-9]+,");
    for (const std::string& line : Lines(readme)) {
        for (std::size_t open = line.find('`'); open != std::string::npos;) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            std::string span = line.substr(open + 1, close - open - 1);
            std::size_t escaped;
            while ((escaped = span.find("\\|")) != std::string::npos) span.replace(escaped, 2, "|");
            if (std::regex_search(span, typed_text)) {
                EXPECT_TRUE(examples.count(span)) << "not in the example table: " << span;
            }
            open = line.find('`', close + 1);
        }
    }
}

// The converter README's type table names the window's rows as the type
// list labels them: each row of the list with a code on the type of that
// code, each folded code "shown on" its row, and every other type "none".
TEST_F(ReadmeExamples, TypeTableOfTheConverterReadmeNamesTheWindowsRows) {
    // A cell that is one code span comes as its text already.
    const auto first_span = [](const std::string& cell) {
        const std::size_t open = cell.find('`'), close = cell.find('`', open + 1);
        return open == std::string::npos || close == std::string::npos ? cell
                                                                         : cell.substr(open + 1, close - open - 1);
    };
    std::set<std::int32_t> listed;
    for (const auto& row : ExampleTable(Readme(L"converter"), "types")) {
        ASSERT_EQ(row.size(), 5u) << "a type row has five cells";
        SCOPED_TRACE("type row " + row[0] + " | " + row[1]);
        std::string expected = "none";
        if (std::regex_match(row[0], std::regex("[0-9]+"))) {
            const std::int32_t code = std::stoi(row[0]);
            listed.insert(code);
            for (const ValueTypeRow& window_row : ValueTypeTable::Rows()) {
                const std::string label = Narrow(std::wstring(window_row.label));
                if (window_row.code == code) expected = label;
                if (window_row.folded == code) expected = "shown on `" + label + "`";
            }
        }
        if (expected == "none" || expected.starts_with("shown on ")) {
            EXPECT_EQ(row[2], expected);
        } else {
            EXPECT_EQ(first_span(row[2]), expected) << row[2];
        }
    }
    for (const ValueTypeRow& window_row : ValueTypeTable::Rows()) {
        for (const auto& code : {window_row.code, window_row.folded}) {
            if (code) {
                EXPECT_TRUE(listed.count(*code)) << "no type row " << *code;
            }
        }
    }
}

// Controller-access server: the controller opened with its option text;
// then, where a variable is named, that variable with its option; then,
// where a value is given, that value (read by the converter) written to
// it and read back. The first call that fails must fail with the status
// and the description given; when all succeed, the status is S_OK and the
// value reads back as written.
TEST_F(ReadmeExamples, BoardOpensAndKeepsAsItsReadmeSays) {
    for (const auto& row : ExampleTable(Readme(L"cao"), "board")) {
        ASSERT_EQ(row.size(), 6u) << "a board example has six cells";
        SCOPED_TRACE("example " + row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3]);
        ComPtr<CaoRoot> root;
        ASSERT_EQ(CoCreateInstance(CLSID_CaoRootClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(CaoRoot),
                                   reinterpret_cast<void**>(root.GetAddressOf())),
                  S_OK);
        ComPtr<CaoContextList> contexts;
        ASSERT_EQ(root->GetContextList(contexts.GetAddressOf()), S_OK);
        unique_variant first;
        V_VT(first.addressof()) = VT_I4;
        V_I4(first.addressof()) = 0;
        ComPtr<IDispatch> item;
        ASSERT_EQ(contexts->GetItem(first.get(), item.GetAddressOf()), S_OK);
        ComPtr<CaoContext> context;
        ASSERT_EQ(item.As(&context), S_OK);

        const Answer answer = [&]() -> Answer {
            const unique_bstr empty = make_bstr(L"");
            const unique_bstr provider = make_bstr(L"CaoProv.hilscher.CIF32");
            const unique_bstr controller_option = make_bstr(Wide(row[0]));
            ComPtr<IDispatch> opened;
            Answer step = Take(context->AddController(empty.get(), provider.get(), empty.get(),
                                                      controller_option.get(), opened.GetAddressOf()));
            if (FAILED(step.status) || row[1].empty()) return step;
            ComPtr<CaoController> controller;
            EXPECT_EQ(opened.As(&controller), S_OK);
            const unique_bstr name = make_bstr(Wide(row[1]));
            const unique_bstr variable_option = make_bstr(Wide(row[2]));
            step = Take(controller->AddVariable(name.get(), variable_option.get(), opened.ReleaseAndGetAddressOf()));
            if (FAILED(step.status) || row[3].empty()) return step;
            ComPtr<CaoVariable> variable;
            EXPECT_EQ(opened.As(&variable), S_OK);
            unique_variant value;
            const Answer read = ToValue(row[3], value);
            EXPECT_EQ(read.status, S_OK) << Narrow(read.description);
            step = Take(variable->SetValue(value.get()));
            if (FAILED(step.status)) return step;
            EXPECT_EQ(variable->GetValue(value.put()), S_OK);
            std::wstring text;
            EXPECT_EQ(ToText(value.get(), text).status, S_OK);
            EXPECT_EQ(Narrow(text), row[3]) << "the value read back";
            return step;
        }();
        EXPECT_EQ(answer.status, StatusNamed(row[4])) << Narrow(answer.description);
        EXPECT_EQ(Narrow(answer.description), row[5]);
    }
}

}  // namespace
}  // namespace quenbrook
