// Start-up through real COM activation of the registered stand-in servers,
// and the report of a start-up that cannot create the root object.

#include <gtest/gtest.h>

#include "cao.h"
#include "base/com_owners.h"
#include "tests/support/helpers.h"
#include "tests/support/quenbrook_app.h"

namespace quenbrook::testing {
namespace {

TEST(Startup, OpensTheWindowOnTheRegisteredServersAndCloseEndsTheProgram) {
    QuenbrookApp app;
    ASSERT_TRUE(app.window());
    wchar_t title[64] = {};
    GetWindowTextW(app.window(), title, 64);
    EXPECT_STREQ(title, L"Quenbrook");
    EXPECT_EQ(app.Text(IDC_VARTYPE), L"VT_BSTR");
    EXPECT_EQ(app.Selected(IDC_VARTYPE), 6);
    EXPECT_EQ(app.List(IDC_VARTYPE).size(), 22u);
    EXPECT_TRUE(app.AnswerAllMessageBoxes(300).empty());
    app.ClickControl(IDB_CLOSE);
    EXPECT_EQ(app.WaitForExit(), 0u);
}

// Points the root class's registration at a file that does not exist for
// the life of the fixture, and puts it back afterwards.
class RootClassUnavailable : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t clsid[40];
        StringFromGUID2(CLSID_CaoRootClass, clsid, 40);
        key_ = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
        wchar_t path[1024] = {};
        DWORD size = sizeof path;
        ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                               path, &size),
                  ERROR_SUCCESS)
            << "the stand-in controller-access server is not registered";
        saved_ = path;
        Write(L"Z:\\nonexistent\\missing-root-server.dll");
    }
    void TearDown() override {
        if (!saved_.empty()) Write(saved_);
    }
    void Write(const std::wstring& value) {
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    std::wstring key_, saved_;
};

// The report says that the program cannot start, then the step with the
// class id, the status and its meaning.
TEST_F(RootClassUnavailable, SaysQuenbrookCannotStartAndExitsWithoutAWindow) {
    QuenbrookApp app(false);
    const HWND box = app.WaitForMessageBox(20000);
    ASSERT_TRUE(box) << "no failure report";
    EXPECT_FALSE(GetWindow(box, GW_OWNER)) << "the report has no main window to belong to";
    const std::wstring text = app.MessageBoxText(box);
    wchar_t clsid[40];
    StringFromGUID2(CLSID_CaoRootClass, clsid, 40);
    const std::wstring start = std::wstring(L"Quenbrook cannot start: Creating the controller-access root object "
                                            L"(class ") +
                               clsid + L") failed with status 0x80040154: ";
    EXPECT_EQ(text.substr(0, start.size()), start) << Narrow(text);
    EXPECT_GT(text.size(), start.size() + 1) << "the status's meaning is missing";
    app.AnswerMessageBox(box);
    const DWORD code = app.WaitForExit();
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, STILL_ACTIVE);
    EXPECT_FALSE(app.window());
}

}  // namespace
}  // namespace quenbrook::testing
