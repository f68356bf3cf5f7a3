// Quenbrook.exe in its own process when something outside goes wrong: the
// root class registered to a file that cannot serve it, and the window
// closed from outside while a report is up.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "cao.h"
#include "tests/support/helpers.h"
#include "tests/support/quenbrook_app.h"

namespace quenbrook::testing {
namespace {

// ---------------------------------------------------------------------------
// The window closed while a report is up.

// How something outside the program ends it.
struct OutsideEnd {
    const char* label;
    void (*end)(HWND window);
};

void PostClose(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

// What the system sends each top-level window when the user logs off or
// the system shuts down.
void LogOff(HWND window) {
    DWORD_PTR agreed = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &agreed));
    EXPECT_TRUE(agreed) << "the program refused to let the system log off";
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

class ClosedWhileAReportIsUp : public ::testing::TestWithParam<OutsideEnd> {};

TEST_P(ClosedWhileAReportIsUp, EndsAsCloseDoesWithStatusZeroAndNoFurtherBox) {
    QuenbrookApp app;
    ASSERT_TRUE(app.window());
    // Get with no variable attached fails and reports it.
    app.ClickControl(IDB_GET);
    const HWND box = app.WaitForMessageBox();
    ASSERT_TRUE(box) << "no report came up";
    ASSERT_EQ(GetWindow(box, GW_OWNER), app.window());

    GetParam().end(app.window());

    const DWORD code = app.WaitForExit(10000);
    if (code == STILL_ACTIVE) {
        const HWND left = app.WaitForMessageBox(100);
        ADD_FAILURE() << "the program did not end"
                      << (left ? ", it shows: " + Narrow(QuenbrookApp::MessageBoxText(left)) : std::string());
        if (left) app.AnswerMessageBox(left);
        app.WaitForExit(5000);
    } else {
        EXPECT_EQ(code, 0u) << std::hex << "exit status 0x" << code;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ClosedWhileAReportIsUp,
                         ::testing::Values(OutsideEnd{"CloseFromOutside", PostClose},
                                           OutsideEnd{"SystemLogsOff", LogOff}),
                         [](const auto& row) { return std::string(row.param.label); });

// ---------------------------------------------------------------------------
// The root class registered to a file that cannot serve it.

std::wstring ClassIdText(REFCLSID clsid) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

// A file in the temporary folder holding `bytes`, removed with the object.
class TemporaryFile {
public:
    TemporaryFile(const wchar_t* name, const std::string& bytes) {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + name;
        const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ~TemporaryFile() { DeleteFileW(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::wstring& path() const noexcept { return path_; }

private:
    std::wstring path_;
};

// Points the root class's in-process server at another file for the
// life of the object, and puts the registered one back afterwards.
class RootServerSwapped {
public:
    explicit RootServerSwapped(const std::wstring& file)
        : key_(L"CLSID\\" + ClassIdText(CLSID_CaoRootClass) + L"\\InprocServer32") {
        wchar_t path[1024] = {};
        DWORD size = sizeof path;
        if (RegGetValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) ==
            ERROR_SUCCESS) {
            saved_ = path;
            Write(file);
        }
    }
    ~RootServerSwapped() {
        if (!saved_.empty()) Write(saved_);
    }
    RootServerSwapped(const RootServerSwapped&) = delete;
    RootServerSwapped& operator=(const RootServerSwapped&) = delete;
    bool was_registered() const noexcept { return !saved_.empty(); }

private:
    void Write(const std::wstring& value) {
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    std::wstring key_, saved_;
};

struct BrokenServer {
    const char* label;
    std::wstring (*file)();  // the file the class is registered to
};

std::wstring Missing() { return L"Z:\\nonexistent\\missing-root-server.dll"; }
std::wstring Damaged() {
    static TemporaryFile file(L"quenbrook-damaged-server.dll", "MZ, and then nothing a loader can read");
    return file.path();
}
// A DLL of the platform, of the other bitness than this build.
std::wstring OtherBitness() {
    return sizeof(void*) == 8 ? L"C:\\windows\\syswow64\\scrrun.dll" : L"C:\\windows\\sysnative\\scrrun.dll";
}
// A DLL of the platform that is no COM server.
std::wstring NotAComServer() { return L"C:\\windows\\system32\\version.dll"; }

class RootClassCannotBeServed : public ::testing::TestWithParam<BrokenServer> {};

TEST_P(RootClassCannotBeServed, ReportsTheStepTheClassIdTheStatusAndItsMeaningOnce) {
    const RootServerSwapped swapped(GetParam().file());
    ASSERT_TRUE(swapped.was_registered()) << "the stand-in controller-access server is not registered";
    QuenbrookApp app(false);
    const HWND box = app.WaitForMessageBox(20000);
    ASSERT_TRUE(box) << "no failure report";
    const std::wstring text = QuenbrookApp::MessageBoxText(box);
    app.AnswerMessageBox(box);
    EXPECT_NE(app.WaitForExit(), 0u);
    EXPECT_FALSE(app.window());

    // Under Wine every one of these creations fails as not registered.
    const std::wstring failed = L"Creating the controller-access root object (class " +
                                ClassIdText(CLSID_CaoRootClass) + L") failed with status 0x80040154: ";
    const auto at = text.find(failed);
    ASSERT_NE(at, std::wstring::npos) << Narrow(text);
    EXPECT_GT(text.size(), at + failed.size() + 1) << "the status's meaning is missing: " << Narrow(text);
    EXPECT_EQ(text.find(L"0x80040154", at + failed.size()), std::wstring::npos)
        << "the status is given twice: " << Narrow(text);
}

INSTANTIATE_TEST_SUITE_P(Files, RootClassCannotBeServed,
                         ::testing::Values(BrokenServer{"Missing", Missing}, BrokenServer{"Damaged", Damaged},
                                           BrokenServer{"OtherBitness", OtherBitness},
                                           BrokenServer{"NotAComServer", NotAComServer}),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace quenbrook::testing
