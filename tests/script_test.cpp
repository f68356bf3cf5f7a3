// The README's VBScript example and its JScript twin (tests/script), run by
// the platform's own script host of this test's bitness against the
// stand-ins as the test script registered them: created by ProgID, a
// controller opened, its names listed, values written and read back through
// the converter, a refused option's description shown. Their output is
// checked line by line; and what they say when a stand-in cannot be created.

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/helpers.h"
#include "tests/support/run_program.h"

namespace quenbrook::testing {
namespace {

std::string ReadText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The README's example: the vbscript block of its "From a script" section.
std::string ReadmeExample() {
    const std::string readme = ReadText(WindowsPath(L"" QUENBROOK_README));
    const std::size_t section = readme.find("\n## From a script");
    const std::string fence = "```vbscript\n";
    const std::size_t begin = readme.find(fence, section);
    if (section == std::string::npos || begin == std::string::npos) return {};
    const std::size_t end = readme.find("\n```", begin + fence.size());
    return readme.substr(begin + fence.size(), end - begin - fence.size() + 1);
}

std::string JScriptExample() { return ReadText(WindowsPath(L"" QUENBROOK_JSCRIPT)); }

// The script host of this test's bitness, run on `source` written to a
// scratch file with the language's extension.
ProgramRun RunScript(const std::string& source, const wchar_t* extension) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring script = std::wstring(folder) + L"QuenbrookExample" +
                                std::to_wstring(GetCurrentProcessId()) + extension;
    std::ofstream(script.c_str(), std::ios::binary) << source;
    ProgramRun run = RunProgram(SystemProgram(L"cscript.exe") + L" //nologo \"" + script + L"\"");
    DeleteFileW(script.c_str());
    return run;
}

// What both examples print, line by line.
struct Line {
    const char* label;
    const char* text;
};
constexpr Line kOutput[] = {
    {"the board's names and the option's two tags",
     "Names: InputArea OutputArea DeviceStatus ErrorCount Watchdog Tag00001 Tag00002"},
    {"a VT_I4", "3,-42 -> 3,-42"},
    {"a VT_R8's shortest text", "5,0.30000000000000004 -> 5,0.30000000000000004"},
    {"a VT_BSTR with a comma and a blank", "8,a, b -> 8,a, b"},
    {"a VT_DATE", "7,2024-05-01T13:45:30.250 -> 7,2024-05-01T13:45:30.250"},
    {"a VT_ARRAY | VT_I4", "8195,1,-2,3 -> 8195,1,-2,3"},
    {"the refused option's description",
     "Refused: The value \"7\" of the option Board is out of range: it must be from 0 to 3."},
};

struct Example {
    const char* language;
    std::string (*source)();
    const wchar_t* extension;
};

class ScriptExample : public ::testing::TestWithParam<Example> {};

TEST_P(ScriptExample, DrivesBothStandInsByProgId) {
    const std::string source = GetParam().source();
    ASSERT_FALSE(source.empty()) << "the example was not found";
    const ProgramRun run = RunScript(source, GetParam().extension);
    ASSERT_TRUE(run.started) << "cannot start the script host, error " << GetLastError();

    // Wine's script host exits with 0 even when the script stopped at an
    // error: what it printed is the measure.
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(run.wow64, wow64) << "the script host is not of this test's bitness";
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), std::size(kOutput)) << "the output was:\n" << run.output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(kOutput[i].label);
        EXPECT_EQ(lines[i], kOutput[i].text);
    }
}

// A script host that finds no stand-in of its bitness (as the 32-bit one
// after only scripts/run, which builds and registers the 64-bit ones):
// the example says which one it cannot create and why, and stops there
// with exit code 1. A ProgID that nothing registers stands for it.
TEST_P(ScriptExample, SaysWhyWhenItCannotCreateAStandIn) {
    std::string source = GetParam().source();
    const std::string progid = "\"Quenbrook.CaoSim\"";
    const std::size_t at = source.find(progid);
    ASSERT_NE(at, std::string::npos) << "the example does not create the root by its ProgID";
    source.replace(at, progid.size(), "\"Quenbrook.CaoSim.NotRegistered\"");
    const ProgramRun run = RunScript(source, GetParam().extension);
    ASSERT_TRUE(run.started) << "cannot start the script host, error " << GetLastError();
    EXPECT_EQ(run.exit_code, 1u) << run.output;
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 1u) << "the output was:\n" << run.output;
    EXPECT_EQ(lines[0].rfind("Cannot create Quenbrook.CaoSim.NotRegistered (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("): the stand-ins of this script host's bitness are not registered in this Wine prefix"),
              std::string::npos)
        << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptExample,
                         ::testing::Values(Example{"VBScript", &ReadmeExample, L".vbs"},
                                           Example{"JScript", &JScriptExample, L".js"}),
                         [](const auto& row) { return std::string(row.param.language); });

}  // namespace
}  // namespace quenbrook::testing
