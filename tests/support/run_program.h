#pragma once
// Runs a Windows program of the platform or of the build to its end, its
// standard output and standard error captured together, for the tests that
// check what a program prints (the script host, regsvr32, the registering
// program).

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace quenbrook::testing {

struct ProgramRun {
    bool started = false;
    DWORD exit_code = ~0u;
    std::string output;
    BOOL wow64 = FALSE;  // whether the program ran under WOW64

    // The output's lines, without their line ends.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
};

// `command` is a whole command line; the program gets no window and no
// input, and is waited for up to a minute.
inline ProgramRun RunProgram(std::wstring command) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return run;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION process{};
    run.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &process) != FALSE;
    CloseHandle(write);
    if (run.started) {
        // Read while the program runs, and stop when it has ended, not at the
        // pipe's end: a process it starts (Wine's desktop process, started
        // by the first program that needs it) may hold the pipe for good.
        const auto drain = [&] {
            char buffer[4096];
            DWORD available = 0;
            DWORD got = 0;
            while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
                   ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                run.output.append(buffer, got);
            }
        };
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT &&
               GetTickCount64() < deadline) {
            drain();
        }
        drain();
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        IsWow64Process(process.hProcess, &run.wow64);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read);
    return run;
}

// The platform's program `name` of this process's bitness: a 32-bit
// process is redirected from system32 to the 32-bit programs.
inline std::wstring SystemProgram(const wchar_t* name) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return L"\"" + std::wstring(system) + L"\\" + name + L"\"";
}

}  // namespace quenbrook::testing
