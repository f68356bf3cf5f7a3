// The README's VBScript example and its JScript twin (tests/script), run by
// the platform's own script host of this test's bitness against the
// stand-ins as the test script registered them: created by ProgID, a
// controller opened, its names listed, values written and read back through
// the converter, a refused option's description shown. Their output is
// checked line by line.

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/helpers.h"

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

// A finished script host: its exit code, its output (standard output and
// standard error together) in lines, and whether it ran under WOW64.
struct HostRun {
    DWORD exit_code = ~0u;
    std::vector<std::string> lines;
    BOOL wow64 = FALSE;
};

HostRun RunScript(const std::string& source, const wchar_t* extension) {
    HostRun run;
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring script = std::wstring(folder) + L"QuenbrookExample" +
                                std::to_wstring(GetCurrentProcessId()) + extension;
    std::ofstream(script.c_str(), std::ios::binary) << source;

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return run;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = write;
    // system32 of this process's bitness: a 32-bit process is redirected to
    // the 32-bit host.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(system) + L"\\cscript.exe\" //nologo \"" + script + L"\"";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(write);
    if (started) {
        std::string output;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        IsWow64Process(process.hProcess, &run.wow64);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run.lines.push_back(line);
        }
    } else {
        ADD_FAILURE() << "cannot start the script host, error " << GetLastError();
    }
    CloseHandle(read);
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
    const HostRun run = RunScript(source, GetParam().extension);

    std::string all;
    for (const std::string& line : run.lines) all += "  " + line + "\n";
    EXPECT_EQ(run.exit_code, 0u) << all;
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(run.wow64, wow64) << "the script host is not of this test's bitness";
    ASSERT_EQ(run.lines.size(), std::size(kOutput)) << "the output was:\n" << all;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        SCOPED_TRACE(kOutput[i].label);
        EXPECT_EQ(run.lines[i], kOutput[i].text);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptExample,
                         ::testing::Values(Example{"VBScript", &ReadmeExample, L".vbs"},
                                           Example{"JScript", &JScriptExample, L".js"}),
                         [](const auto& row) { return std::string(row.param.language); });

}  // namespace
}  // namespace quenbrook::testing
