// frmQuenbrook on real controls under Wine, driven by code: its frame,
// every control's place, kind, state and text, the font, the type list
// filled at load, the load order, the wiring of each button, Close, the
// view's control operations, long values in the value boxes and the
// report box. A recorder stands in for the tester core.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/value_type_table.h"
#include "tests/support/screen_pixels.h"
#include "tests/window_support.h"

namespace quenbrook::testing {
namespace {

// Checks a live frmQuenbrook window against a table of expected controls, then exercises its
// loading, buttons, closing, DPI change and view. The table holds 96-DPI places relative to a
// control's group; ExpectedRect turns a row into client coordinates for the layout checks. Most
// tests use a LoadedForm, whose recorder logs the operations the form calls, while the load and
// loop tests build the form themselves so they can act during Startup or throw. Drawing is judged
// from pixels read back. The report test blocks inside a message box, so a timer callback inspects
// and answers it, sharing its findings through g_watch.
enum class Container { window, Frame1, Frame2 };

// Every control as the window must show it after load, in tab order.
struct Expected {
    // Used in failure messages; the lookup of the live control goes by `id`.
    const char* name;
    int id;
    const wchar_t* window_class;
    // Selects the offset added to `left` and `top` and the group box the control must stay inside.
    // It does not name the parent window: grouped controls are children of the main window too.
    Container in;
    const wchar_t* text;  // after load
    // In 96-DPI units, measured from the top left of the group box for a grouped control and from
    // the client area's otherwise.
    int left, top, width, height;
    // `focusable` needs both a tab stop and an enabled control. It also tells push buttons from
    // group boxes, which share the class "Button". `grey` is separate from `disabled`: txtGetVal
    // is enabled, yet read-only and grey.
    bool focusable, disabled, read_only, grey;
};

// clang-format off
const Expected kControls[] = {
    {"Frame1",      IDG_FRAME1,   L"Button",   Container::window, L"CaoController",                           6,   8,   381, 105, false, false, false, false},
    {"txtProvider", IDE_PROVIDER, L"Edit",     Container::Frame1, L"CaoProv.hilscher.CIF32",                  112, 24,  257, 20,  false, true,  true,  true},
    {"Label1(0)",   IDL_LABEL1_0, L"Static",   Container::Frame1, L"Provider Name : ",                        16,  26,  89,  17,  false, false, false, false},
    {"txtOpt",      IDE_OPT,      L"Edit",     Container::Frame1, L"Board=0, Timeout=10, ResetTimeout=10000", 112, 50,  257, 20,  true,  false, false, false},
    {"Label1(1)",   IDL_LABEL1_1, L"Static",   Container::Frame1, L"Option : ",                               16,  52,  89,  17,  false, false, false, false},
    {"cmdAdd",      IDB_ADD,      L"Button",   Container::Frame1, L"Add",                                     200, 76,  81,  20,  true,  false, false, false},
    {"cmdDel",      IDB_DEL,      L"Button",   Container::Frame1, L"Delete",                                  288, 76,  81,  20,  true,  false, false, false},
    {"Frame2",      IDG_FRAME2,   L"Button",   Container::window, L"CaoVariable",                             6,   118, 381, 209, false, false, false, false},
    {"cmbVarName",  IDC_VARNAME,  L"ComboBox", Container::Frame2, L"",                                        80,  24,  289, 20,  true,  false, false, false},
    {"Label1(2)",   IDL_LABEL1_2, L"Static",   Container::Frame2, L"Name : ",                                 16,  26,  57,  17,  false, false, false, false},
    {"txtVarOpt",   IDE_VAROPT,   L"Edit",     Container::Frame2, L"Offset=0, Size=1",                        80,  50,  289, 20,  true,  false, false, false},
    {"Label1(3)",   IDL_LABEL1_3, L"Static",   Container::Frame2, L"Option : ",                               16,  52,  57,  17,  false, false, false, false},
    {"cmdVarAdd",   IDB_VARADD,   L"Button",   Container::Frame2, L"Add",                                     200, 76,  81,  20,  true,  false, false, false},
    {"cmdVarDel",   IDB_VARDEL,   L"Button",   Container::Frame2, L"Delete",                                  288, 76,  81,  20,  true,  false, false, false},
    {"Label1(4)",   IDL_LABEL1_4, L"Static",   Container::Frame2, L"Type : ",                                 16,  104, 57,  17,  false, false, false, false},
    {"cmbVarType",  IDC_VARTYPE,  L"ComboBox", Container::Frame2, L"VT_BSTR",                                 80,  102, 289, 20,  true,  false, false, false},
    {"Label1(5)",   IDL_LABEL1_5, L"Static",   Container::Frame2, L"Value : ",                                16,  136, 57,  17,  false, false, false, false},
    {"txtPutVal",   IDE_PUTVAL,   L"Edit",     Container::Frame2, L"",                                        80,  128, 289, 20,  true,  false, false, false},
    {"txtGetVal",   IDE_GETVAL,   L"Edit",     Container::Frame2, L"",                                        80,  154, 289, 20,  true,  false, true,  true},
    {"cmdPut",      IDB_PUT,      L"Button",   Container::Frame2, L"Put",                                     200, 180, 81,  20,  true,  false, false, false},
    {"cmdGet",      IDB_GET,      L"Button",   Container::Frame2, L"Get",                                     288, 180, 81,  20,  true,  false, false, false},
    {"cmdClose",    IDB_CLOSE,    L"Button",   Container::window, L"Close",                                   296, 338, 81,  20,  true,  false, false, false},
};
// clang-format on

int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

// Where a control must be in client coordinates: the group's offset is
// added at 96 DPI, then each value is scaled and rounded once.
RECT ExpectedRect(const Expected& control, UINT dpi) {
    // For txtProvider at 144 DPI, left is 6 + 112 = 118, scaled to 177, and top is 8 + 24 = 32,
    // scaled to 48. The width 257 gives 385.5, which MulDiv rounds to 386, and the height becomes
    // 30, so the rectangle is (177, 48)-(563, 78).
    POINT origin{0, 0};
    if (control.in == Container::Frame1) origin = {6, 8};
    if (control.in == Container::Frame2) origin = {6, 118};
    const int left = Scale(origin.x + control.left, dpi);
    const int top = Scale(origin.y + control.top, dpi);
    // The size is scaled on its own and added to the scaled corner, so a control keeps the same
    // width wherever it stands.
    return {left, top, left + Scale(control.width, dpi), top + Scale(control.height, dpi)};
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// True for group boxes as well as push buttons, as both have the class "Button". Edit and combo
// boxes are left out, since their contents may be longer than the box.
bool IsCaptionKind(const Expected& control) {
    return std::wcscmp(control.window_class, L"Static") == 0 || std::wcscmp(control.window_class, L"Button") == 0;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = {};
    // The zeroed buffer turns a failed call into an empty name, which matches none of the expected
    // classes.
    GetClassNameW(window, name, 128);
    // Classes of the common controls version 6 may carry a version prefix.
    const wchar_t* bang = std::wcsrchr(name, L'!');
    // Takes what follows the last "!", so "prefix!Button" gives "Button"; a name without one is
    // returned whole.
    return bang ? bang + 1 : name;
}

// ---------------------------------------------------------------------------
// The frame, the layout, the font: at 96 DPI and at a forced 144 DPI.

class FormAtDpi : public ::testing::TestWithParam<UINT> {
protected:
    // Must stay the first member: members are initialised in the order they are declared, and
    // `main` below reads its handle from this one.
    LoadedForm loaded{GetParam()};
    HWND main = loaded.hwnd();
    UINT dpi = GetParam();
};

TEST_P(FormAtDpi, WindowIsAFixedSingleFrameWithTitleIconAndClientSize) {
    ASSERT_TRUE(main);
    EXPECT_EQ(loaded.form.dpi(), dpi);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(WindowText(main), L"Quenbrook");

    const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together. The masked value is compared
    // with the whole mask because a plain nonzero test would also accept a window with just a
    // border.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION) << "title bar";
    EXPECT_TRUE(style & WS_SYSMENU) << "icon and close box";
    EXPECT_FALSE(style & WS_THICKFRAME) << "sizable";
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_CHILD);

    // The client area's size is checked with the layout.

    // The program icon at the title bar's and the task switcher's sizes.
    const struct {
        WPARAM which;
        // At 144 DPI the expected sizes are 48 and 24 pixels, so an icon loaded for 96 DPI and
        // stretched later fails here.
        int size;
    } icons[] = {{ICON_BIG, Scale(32, dpi)}, {ICON_SMALL, Scale(16, dpi)}};
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon.which == ICON_BIG ? "big icon" : "small icon");
        const auto handle = reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, icon.which, 0));
        ASSERT_TRUE(handle);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(handle, &info));
        BITMAP bitmap{};
        // A monochrome icon has no colour bitmap, so its mask is measured instead. That mask
        // stacks two images and is twice as high, which is why the width is what gets compared.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, icon.size);
        // GetIconInfo makes new bitmaps that the caller must delete. The icon itself is still in
        // use by the window and is left alone.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

// Every control's rectangle, and the client area, against the layout at `dpi`.
void ExpectLayout(HWND main, UINT dpi) {
    RECT client{};
    GetClientRect(main, &client);
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height. At
    // 144 DPI they are 589.5 and 550.5 before rounding, thus 590 and 551.
    EXPECT_EQ(client.right, Scale(393, dpi));
    EXPECT_EQ(client.bottom, Scale(367, dpi));
    for (const Expected& control : kControls) {
        SCOPED_TRACE(control.name);
        const HWND window = GetDlgItem(main, control.id);
        // A failed assertion returns from this helper, not from the test that called it; the
        // remaining controls are then not compared.
        ASSERT_TRUE(window);
        EXPECT_EQ(GetParent(window), main) << "every control is a child of the main window";
        const RECT actual = RectInParent(window);
        const RECT expected = ExpectedRect(control, dpi);
        EXPECT_TRUE(EqualRect(&actual, &expected)) << "actual " << Describe(actual) << ", expected "
                                                    << Describe(expected);
    }
}

// Shares its check with the test of a live DPI change, so a window created at 144 DPI and one
// moved to it must end up alike.
TEST_P(FormAtDpi, EveryControlSitsWhereTheLayoutPutsIt) { ExpectLayout(main, dpi); }

TEST_P(FormAtDpi, NoTwoControlsOverlapAndEachGroupHoldsItsControls) {
    for (const Expected& a : kControls) {
        const RECT ra = RectInParent(loaded.item(a.id));
        if (a.in != Container::window) {
            const RECT group = RectInParent(loaded.item(a.in == Container::Frame1 ? IDG_FRAME1 : IDG_FRAME2));
            RECT inside{};
            // The intersection equals the control's own rectangle exactly when no part of the
            // control lies outside the group.
            IntersectRect(&inside, &ra, &group);
            EXPECT_TRUE(EqualRect(&inside, &ra)) << a.name << " leaves its group box";
        }
        for (const Expected& b : kControls) {
            // Comparing addresses within the array visits each pair once and skips a control
            // paired with itself: 22 rows give 231 pairs.
            if (&a >= &b) continue;
            // It is enough to test `a` as the group, because each frame's row stands before the
            // rows of its contents. Moving a grouped control above its frame in the table would
            // report the two as overlapping.
            const bool group_and_content = (a.id == IDG_FRAME1 && b.in == Container::Frame1) ||
                                           (a.id == IDG_FRAME2 && b.in == Container::Frame2);
            if (group_and_content) continue;
            const RECT rb = RectInParent(loaded.item(b.id));
            RECT common{};
            // IntersectRect returns zero for an empty result. Right and bottom edges are
            // exclusive, so controls that merely touch do not count as overlapping.
            EXPECT_FALSE(IntersectRect(&common, &ra, &rb)) << a.name << " overlaps " << b.name;
        }
    }
}

TEST_P(FormAtDpi, EveryCaptionFitsItsBoxOnOneLineInTheDialogFont) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const auto font = reinterpret_cast<HFONT>(SendMessageW(loaded.item(IDB_CLOSE), WM_GETFONT, 0, 0));
    // A control that was not given a font answers WM_GETFONT with null and draws in the system
    // font.
    ASSERT_TRUE(font) << "the controls carry no font of their own choosing";
    LOGFONTW chosen{};
    GetObjectW(font, sizeof chosen, &chosen);
    EXPECT_STREQ(chosen.lfFaceName, metrics.lfMessageFont.lfFaceName) << "the platform's dialog font";

    for (const Expected& control : kControls) {
        SCOPED_TRACE(control.name);
        const HWND window = loaded.item(control.id);
        // Compares handles, not font descriptions: all controls must share the one font object,
        // and an equal copy would fail.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), font) << "one font for all";
        if (!IsCaptionKind(control)) continue;
        const HDC dc = GetDC(window);
        // The device context does not come with the control's font, so the font is selected before
        // anything is measured.
        const HGDIOBJ previous = SelectObject(dc, font);
        RECT client{};
        GetClientRect(window, &client);
        const std::wstring text = WindowText(window);
        SIZE extent{};
        // The measured width includes the space that ends captions such as "Type : ".
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        EXPECT_LE(extent.cx, client.right) << "the caption is wider than its box";
        TEXTMETRICW metric{};
        GetTextMetricsW(dc, &metric);
        EXPECT_LE(metric.tmHeight, client.bottom) << "the caption is taller than its box";
        // What a static caption does with its box: right-aligned word-wrapped lines.
        RECT lines{0, 0, client.right, 0};
        // DT_CALCRECT draws nothing and sets the bottom of `lines` to the height of the wrapped
        // text. One line gives tmHeight; a caption broken into two gives twice that.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &lines, DT_CALCRECT | DT_WORDBREAK | DT_RIGHT);
        EXPECT_EQ(lines.bottom, metric.tmHeight) << "the caption wraps";
        SelectObject(dc, previous);
        ReleaseDC(window, dc);
    }
}

// How dark a control's text is drawn, as the screen shows it: the mean
// grey (0 black, 255 white) of its ink, the pixels darker than 220 inside
// its client area less `inset` pixels on each side (a push button's edges).
struct Ink {
    // White until ink is found, so a control that drew nothing reads as the lightest possible one.
    // Callers check `pixels` first to tell that case apart.
    double mean = 255;
    int pixels = 0;
};

Ink InkOf(HWND control, int inset) {
    // RDW_UPDATENOW repaints before the call returns; otherwise the screen could still show the
    // control's earlier state.
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    const ScreenPixels shown = PixelsOnScreen(control);
    double sum = 0;
    Ink ink;
    for (int y = inset; y < shown.height - inset; ++y) {
        for (int x = inset; x < shown.width - inset; ++x) {
            const COLORREF colour = shown.at(x, y);
            // A pixel of (90, 120, 150) has grey 120 and counts as ink, while (230, 230, 230) is
            // passed over as background. The cut at 220 also drops the faintest pixels of smoothed
            // glyph edges.
            const double grey = (GetRValue(colour) + GetGValue(colour) + GetBValue(colour)) / 3.0;
            if (grey >= 220) continue;
            sum += grey;
            ++ink.pixels;
        }
    }
    // Without any ink there is nothing to divide by, and the mean keeps its starting 255.
    if (ink.pixels) ink.mean = sum / ink.pixels;
    return ink;
}

// A caption drawn too small for its face's smoothing comes out as thin grey
// strokes, and an enabled button then reads as a disabled one: every
// enabled button's and caption's text must be about as dark as Delete's,
// and clearly darker than the disabled provider box's.
TEST_P(FormAtDpi, EveryEnabledCaptionIsDrawnAsDarkAsDeletes) {
    // InkOf reads the screen itself, so a window lying over the form would be measured in its
    // place. Topmost keeps the form in view; the flags leave its place, size and activation
    // unchanged.
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const int inset = Scale(3, dpi);
    const Ink reference = InkOf(loaded.item(IDB_DEL), inset);
    ASSERT_GT(reference.pixels, 0) << "Delete shows no caption";
    const Ink disabled = InkOf(loaded.item(IDE_PROVIDER), inset);
    ASSERT_GT(disabled.pixels, 0) << "the provider box shows no text";
    // Proves first that the measurement can tell disabled text from enabled text on this screen.
    // If Delete's mean is 100, the provider box must lie above 140, while the captions below may
    // reach 124.
    EXPECT_GT(disabled.mean, reference.mean + 40) << "the disabled box's text is drawn as dark as an enabled one's";
    for (const Expected& control : kControls) {
        // `focusable` leaves the group boxes out here, as their class is "Button" too.
        const bool button = std::wcscmp(control.window_class, L"Button") == 0 && control.focusable;
        if (!button && std::wcscmp(control.window_class, L"Static") != 0) continue;
        SCOPED_TRACE(control.name);
        // Static captions have no edges to keep out of the count, so they are measured over their
        // whole client area.
        const Ink ink = InkOf(loaded.item(control.id), button ? inset : 0);
        ASSERT_GT(ink.pixels, 0) << "the caption drew nothing";
        EXPECT_LE(ink.mean, reference.mean + 24) << "Delete's ink is " << reference.mean;
    }
}

// Runs every FormAtDpi test twice, with the DPI in the test's name, such as "dpi144".
INSTANTIATE_TEST_SUITE_P(Dpi, FormAtDpi, ::testing::Values(96u, 144u),
                         [](const ::testing::TestParamInfo<UINT>& param) { return "dpi" + std::to_string(param.param); });

// ---------------------------------------------------------------------------
// Kinds, states and texts after load.

class FormTest : public ::testing::Test {
protected:
    HWND item(int id) const { return loaded.item(id); }

    // Declared before `main`, which is initialised from it.
    LoadedForm loaded;
    HWND main = loaded.hwnd();
};

TEST_F(FormTest, ControlsHaveTheirKindStatesAndTextsInTabOrder) {
    std::vector<int> z_order;
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it. The whole list is
    // compared, so a child window that is not in the table fails the test as well.
    for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        z_order.push_back(GetDlgCtrlID(child));
    }
    std::vector<int> tab_order;
    for (const Expected& control : kControls) tab_order.push_back(control.id);
    EXPECT_EQ(z_order, tab_order) << "creation order is the tab order dialog navigation follows";

    for (const Expected& control : kControls) {
        SCOPED_TRACE(control.name);
        const HWND window = item(control.id);
        ASSERT_TRUE(window);
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
        EXPECT_EQ(ClassOf(window), control.window_class);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(!IsWindowEnabled(window), control.disabled);
        // Tab skips a disabled control even if it has the tab-stop style, so both halves are
        // needed to decide whether it can be reached.
        EXPECT_EQ((style & WS_TABSTOP) && IsWindowEnabled(window), control.focusable) << "takes the focus by Tab";
        const std::wstring text = WindowText(window);
        EXPECT_EQ(text, control.text);
        EXPECT_EQ(text.find(L'&'), std::wstring::npos) << "no access key";

        const std::wstring kind = control.window_class;
        if (kind == L"Edit") {
            EXPECT_EQ((style & ES_READONLY) != 0, control.read_only);
            EXPECT_FALSE(style & ES_MULTILINE);
            EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), 0) << "left-aligned";
            EXPECT_TRUE(ex_style & WS_EX_CLIENTEDGE) << "three-dimensional border";
            // 0x7FFFFFFE is the limit a single-line edit control takes when EM_SETLIMITTEXT is
            // sent with 0. The unsigned cast lets an answer of -1 count as a huge limit, not as a
            // negative one.
            EXPECT_GE(static_cast<unsigned long long>(SendMessageW(window, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEull)
                << "no length limit of its own";
        } else if (kind == L"ComboBox") {
            // The low two bits hold a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and
            // CBS_DROPDOWNLIST 3. Testing the CBS_DROPDOWN bit alone would also accept the list
            // that cannot be typed into.
            EXPECT_EQ(style & 3, CBS_DROPDOWN) << "editable drop-down";
            EXPECT_FALSE(style & CBS_SORT) << "keeps the order entries were added in";
        } else if (kind == L"Static") {
            EXPECT_EQ(style & SS_TYPEMASK, SS_RIGHT);
        } else if (control.focusable) {
            // The button type is a number under a mask as well: BS_PUSHBUTTON is 0, so it can be
            // recognised only by comparing the masked value.
            EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << "not the default button";
            EXPECT_FALSE(SendMessageW(window, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
        } else {
            EXPECT_EQ(style & BS_TYPEMASK, BS_GROUPBOX);
        }
    }
}

// The colour a text box paints at the far end of its inside, where no text is.
COLORREF BackgroundOf(HWND box) {
    RECT client{};
    GetClientRect(box, &client);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    // The box paints into a memory bitmap, so the result does not depend on whether another window
    // covers it.
    SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    const COLORREF colour = GetPixel(memory, client.right - 3, client.bottom / 2);
    // A bitmap cannot be deleted while it is selected into a device context, so the earlier one is
    // put back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colour;
}

TEST_F(FormTest, GreyTextBoxesHaveTheButtonFaceBackground) {
    // If both system colours were equal, a box with the wrong background would pass unnoticed.
    ASSERT_NE(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOW)) << "the platform's colours tell nothing";
    for (const Expected& control : kControls) {
        if (std::wcscmp(control.window_class, L"Edit") != 0) continue;
        SCOPED_TRACE(control.name);
        EXPECT_EQ(BackgroundOf(item(control.id)), GetSysColor(control.grey ? COLOR_BTNFACE : COLOR_WINDOW));
    }
}

TEST_F(FormTest, ControlsStayVisibleInsideTheirGroupBoxes) {
    // A group box repaints itself above its contents in z-order; what shows
    // inside it must still be the text boxes' own background.
    for (int group : {IDG_FRAME1, IDG_FRAME2}) {
        RedrawWindow(item(group), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    // Carries out any painting still pending in the main window, so the pixels below are read
    // after the group boxes have redrawn.
    UpdateWindow(main);
    const HDC dc = GetDC(main);
    const struct {
        const char* name;
        int id;
    } boxes[] = {{"txtOpt", IDE_OPT}, {"txtVarOpt", IDE_VAROPT}, {"txtPutVal", IDE_PUTVAL}};
    for (const auto& [name, id] : boxes) {
        SCOPED_TRACE(name);
        const RECT box = RectInParent(item(id));
        // Read through the main window's device context, whose coordinates are those of
        // RectInParent. The point lies five pixels in from the right edge, past the border and
        // away from the left-aligned text.
        EXPECT_EQ(GetPixel(dc, box.right - 5, (box.top + box.bottom) / 2), GetSysColor(COLOR_WINDOW));
    }
    ReleaseDC(main, dc);
}

TEST_F(FormTest, LoadFillsTheTypeListInTableOrderAndSelectsVtBstr) {
    const HWND types = item(IDC_VARTYPE);
    const auto& rows = ValueTypeTable::Rows();
    ASSERT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 22);
    for (int i = 0; i < 22; ++i) {
        SCOPED_TRACE("position " + std::to_string(i));
        wchar_t entry[64] = {};
        // CB_GETLBTEXT is given no buffer size and copies the entry whole. The reported length
        // leaves out the terminating null, so it must be below 64 for the entry to fit.
        ASSERT_LT(SendMessageW(types, CB_GETLBTEXTLEN, i, 0), 64);
        SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        EXPECT_EQ(std::wstring_view(entry), rows[static_cast<std::size_t>(i)].label);
    }
    EXPECT_EQ(SendMessageW(types, CB_GETCURSEL, 0, 0), 6);
    EXPECT_EQ(WindowText(types), L"VT_BSTR");
    // Spot checks against the labels as the list must show them, unsorted.
    wchar_t entry[64] = {};
    SendMessageW(types, CB_GETLBTEXT, 10, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, L"VT_ARRAY | VT_UI");
    SendMessageW(types, CB_GETLBTEXT, 21, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, L"(Unknown)");

    // The name list starts with no entries and no selection; names come in later through the view.
    EXPECT_EQ(SendMessageW(item(IDC_VARNAME), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(item(IDC_VARNAME), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(loaded.recorder.calls, std::vector<std::string>{"Startup"}) << "load runs nothing else";
}

TEST_F(FormTest, ProcessRunsWithTheProgramsManifest) {
    // The window tests carry Quenbrook.exe's resources, manifest included.
    using GetThreadContextFn = DPI_AWARENESS_CONTEXT WINAPI();
    using AwarenessFn = int WINAPI(DPI_AWARENESS_CONTEXT);
    // Looked up at run time, so the test program does not depend on user32 exporting these
    // functions in order to start; a missing one fails the assertion below. The module handle is
    // borrowed and needs no release.
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto context = reinterpret_cast<GetThreadContextFn*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext"));
    const auto awareness = reinterpret_cast<AwarenessFn*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext"));
    ASSERT_TRUE(context && awareness);
    EXPECT_EQ(awareness(context()), 2) << "per-monitor DPI aware";

    // Only version 6 of the common controls knows BCM_GETIDEALSIZE.
    SIZE ideal{};
    // A button class that does not know the message passes it on and answers 0, which fails here.
    EXPECT_TRUE(SendMessageW(item(IDB_ADD), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
}

// ---------------------------------------------------------------------------
// Load: Startup first, while hidden; a failing Startup leaves no window.

TEST(FormLoad, StartupRunsFirstWhileTheWindowIsHiddenAndTheListEmpty) {
    Recorder recorder;
    frmQuenbrook form(GetModuleHandleW(nullptr), recorder);
    HWND during = nullptr;
    // `visible` and `entries` start with values that fail the checks below, so they cannot pass if
    // the callback did not run.
    bool visible = true;
    LRESULT entries = -1;
    // Set before Load, since Startup runs inside it. The callback captures locals by reference,
    // which stay alive until the end of the test.
    recorder.on_startup = [&] {
        during = form.hwnd();
        visible = IsWindowVisible(during);
        entries = SendMessageW(GetDlgItem(during, IDC_VARTYPE), CB_GETCOUNT, 0, 0);
    };
    form.Load(SW_SHOWNORMAL);
    ASSERT_TRUE(during) << "the window exists while Startup runs";
    EXPECT_FALSE(visible);
    EXPECT_EQ(entries, 0) << "the type list is filled after Startup";
    EXPECT_TRUE(IsWindowVisible(form.hwnd()));
}

TEST(FormLoad, FailingStartupDestroysTheUnshownWindowAndPropagates) {
    Recorder recorder;
    frmQuenbrook form(GetModuleHandleW(nullptr), recorder);
    HWND during = nullptr;
    recorder.on_startup = [&] {
        during = form.hwnd();
        throw failure(static_cast<HRESULT>(0x8004DEAD), L"sentinel start-up failure", L"Startup");
    };
    try {
        form.Load(SW_SHOWNORMAL);
        ADD_FAILURE() << "Load returned";
    } catch (const failure& error) {
        EXPECT_EQ(error.status(), static_cast<HRESULT>(0x8004DEAD));
        EXPECT_EQ(error.description(), L"sentinel start-up failure");
    }
    // The handle was saved during Startup because the form's own is null by now; IsWindow on the
    // saved one shows that the window is really gone, not just forgotten.
    ASSERT_TRUE(during);
    EXPECT_FALSE(IsWindow(during));
    EXPECT_FALSE(form.hwnd());
    MSG quit{};
    // PM_REMOVE also takes a stray WM_QUIT out of the thread's queue, so it cannot end the message
    // loop of a later test.
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "a pending WM_QUIT would close the program's failure report at once";
}

// ---------------------------------------------------------------------------
// Wiring: each button runs its operation; Close and the close box end the loop.

TEST_F(FormTest, EachButtonRunsItsOperationWithTheWindowsView) {
    const struct {
        const char* button;
        int id;
        const char* operation;
    } rows[] = {
        {"cmdAdd", IDB_ADD, "OpenController"},       {"cmdDel", IDB_DEL, "RemoveController"},
        {"cmdVarAdd", IDB_VARADD, "OpenVariable"},   {"cmdVarDel", IDB_VARDEL, "RemoveVariable"},
        {"cmdPut", IDB_PUT, "WriteValue"},           {"cmdGet", IDB_GET, "ReadValue"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        Recorder& recorder = loaded.recorder;
        // Drops the "Startup" entry of the load and what the previous button recorded, so exactly
        // one call is expected per row.
        recorder.calls.clear();
        recorder.views.clear();
        // BM_CLICK is sent, not posted: the button notifies its parent before the call returns, so
        // the recorder can be checked straight away.
        SendMessageW(item(row.id), BM_CLICK, 0, 0);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{row.operation}) << Joined(recorder.calls);
        ASSERT_EQ(recorder.views.size(), 1u);
        // Compares addresses: the operation must receive the form's own view, not another object
        // of the same type.
        EXPECT_EQ(recorder.views[0], &loaded.form.view());
        EXPECT_TRUE(IsWindowVisible(main));
    }
}

TEST_F(FormTest, EnterAndEscapeCommandsRunNoOperation) {
    // A window that does not handle DM_GETDEFID answers 0, whose high word is not DC_HASDEFID
    // either, so that counts as having no default button.
    EXPECT_NE(HIWORD(SendMessageW(main, DM_GETDEFID, 0, 0)), DC_HASDEFID) << "no default button";
    // Dialog navigation turns Enter and Escape into these two commands. They are sent with a null
    // sender, as no control in the table has either id.
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(loaded.recorder.calls, std::vector<std::string>{"Startup"}) << Joined(loaded.recorder.calls);
}

TEST_F(FormTest, ClickNotificationsOfAnyOtherWindowRunNoOperation) {
    // A child of HWND_MESSAGE is a message-only window: it is not shown, and it serves here merely
    // as a parent outside the form.
    const HWND elsewhere = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control id, hence the cast through INT_PTR.
    const HWND same_id = CreateWindowExW(0, L"BUTTON", L"Add", WS_CHILD, 0, 0, 0, 0, elsewhere,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDB_ADD)), nullptr, nullptr);
    ASSERT_TRUE(same_id);
    const struct {
        const char* label;
        HWND sender;
    } rows[] = {
        {"another button of the window", item(IDB_DEL)},
        {"another window's button with the same id", same_id},
        {"the window itself", main},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Every row sends Add's own id, so an id check alone would run OpenController. The form
        // has to compare the sender's handle as well.
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDB_ADD, BN_CLICKED), reinterpret_cast<LPARAM>(row.sender));
        EXPECT_EQ(loaded.recorder.calls, std::vector<std::string>{"Startup"}) << Joined(loaded.recorder.calls);
    }
    DestroyWindow(elsewhere);
}

TEST(FormClose, CloseAndTheCloseBoxEndTheLoopRunningNoOperation) {
    const struct {
        const char* way;
        bool button;
    } rows[] = {{"cmdClose", true}, {"title bar close box", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        // Each way of closing ends its form for good, so every row loads a new one.
        LoadedForm loaded;
        if (row.button) {
            // Posted so that it waits in the queue and is handled inside RunMessageLoop, as a
            // user's click would be.
            PostMessageW(loaded.item(IDB_CLOSE), BM_CLICK, 0, 0);
        } else {
            PostMessageW(loaded.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        EXPECT_EQ(loaded.form.RunMessageLoop(), 0);
        EXPECT_FALSE(loaded.form.hwnd());
        EXPECT_EQ(loaded.recorder.calls, std::vector<std::string>{"Startup"}) << Joined(loaded.recorder.calls);
        EXPECT_THROW(loaded.form.view().GetText(TextBox::txtOpt), failure) << "the view has no window left";
    }
}

TEST_F(FormTest, MovingToAScreenOfAnotherDpiLaysTheWindowOutAgain) {
    const auto font_height = [&] {
        LOGFONTW font{};
        // lfHeight is negative when it gives the character height, so the absolute value is what
        // can be compared.
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(item(IDE_OPT), WM_GETFONT, 0, 0)), sizeof font, &font);
        return std::abs(font.lfHeight);
    };
    const long before = font_height();
    RECT proposed{};
    GetWindowRect(main, &proposed);
    // Simulates the move without a second screen: the low and high words carry the new DPI for x
    // and y. The rectangle passed is the window's present one, so the larger client area that
    // ExpectLayout wants must come from the form's own layout.
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(loaded.form.dpi(), 144u);
    ExpectLayout(main, 144);
    EXPECT_GT(font_height(), before);
    EXPECT_EQ(WindowText(item(IDC_VARTYPE)), L"VT_BSTR") << "texts stay";
}

// Operations of which one throws something it does not trap.
class Throwing final : public TesterOperations {
public:
    // Returns normally so that Load completes and the message loop is reached; the failure is kept
    // for ReadValue.
    void Startup() override {}
    void OpenController(TesterView&) override {}
    void RemoveController(TesterView&) override {}
    void OpenVariable(TesterView&) override {}
    void RemoveVariable(TesterView&) override {}
    void WriteValue(TesterView&) override {}
    void ReadValue(TesterView&) override {
        throw failure(static_cast<HRESULT>(0x8004BEEF), L"sentinel untrapped failure", L"ReadValue");
    }
};

TEST(FormLoop, AnUntrappedThrowLeavesTheMessageLoopNotTheWindowProcedure) {
    Throwing operations;
    frmQuenbrook form(GetModuleHandleW(nullptr), operations);
    form.Load(SW_SHOWNORMAL);
    // Posted, so ReadValue throws while RunMessageLoop is dispatching the click, not during a
    // direct call from the test.
    PostMessageW(GetDlgItem(form.hwnd(), IDB_GET), BM_CLICK, 0, 0);
    try {
        // The throw starts beneath a window procedure that the system called, and C++ exceptions
        // cannot be relied on to cross such a callback. The failure must still come out of this
        // call, with its status unchanged.
        form.RunMessageLoop();
        ADD_FAILURE() << "the loop ended normally";
    } catch (const failure& error) {
        EXPECT_EQ(error.status(), static_cast<HRESULT>(0x8004BEEF));
    }
}

// ---------------------------------------------------------------------------
// The view on the real controls.

TEST_F(FormTest, TextBoxesGetAndSetTheirOwnTextsOfAnyLength) {
    const struct {
        TextBox box;
        int id;
        const char* name;
    } boxes[] = {
        {TextBox::txtProvider, IDE_PROVIDER, "txtProvider"}, {TextBox::txtOpt, IDE_OPT, "txtOpt"},
        {TextBox::txtVarOpt, IDE_VAROPT, "txtVarOpt"},       {TextBox::txtPutVal, IDE_PUTVAL, "txtPutVal"},
        {TextBox::txtGetVal, IDE_GETVAL, "txtGetVal"},
    };
    // The empty text checks that a box can be emptied; the other holds characters outside ASCII,
    // which a trip through a narrow code page could lose.
    const std::wstring samples[] = {L"", L"Offset=0, Size=1 \u00e9\u65e5\u672c"};
    TesterView& view = loaded.form.view();
    for (const auto& box : boxes) {
        for (const std::wstring& sample : samples) {
            SCOPED_TRACE(std::string(box.name) + ", " + std::to_string(sample.size()) + " characters");
            view.SetText(box.box, sample);
            // Read from the control itself: a view that mapped a box to the wrong control for both
            // setting and getting would otherwise agree with itself.
            EXPECT_EQ(WindowText(item(box.id)), sample) << "set on the box's own control";
            EXPECT_EQ(view.GetText(box.box), sample);
        }
    }
    // Past 30,000 characters, an edit control's own default limit, on the
    // box that shows values read back (every box's limit is checked with the styles;
    // Wine's edit control is slow with long texts).
    const std::wstring long_text = std::wstring(30000, L'7') + L"end";
    // The text has 30,003 characters, and its last three differ from the rest, so a cut at 30,000
    // loses "end".
    view.SetText(TextBox::txtGetVal, long_text);
    EXPECT_EQ(view.GetText(TextBox::txtGetVal), long_text);
}

TEST_F(FormTest, ComboBoxesClearAppendInOrderAndSelect) {
    const struct {
        ComboBox combo;
        int id;
        const char* name;
    } combos[] = {{ComboBox::cmbVarName, IDC_VARNAME, "cmbVarName"}, {ComboBox::cmbVarType, IDC_VARTYPE, "cmbVarType"}};
    TesterView& view = loaded.form.view();
    for (const auto& combo : combos) {
        SCOPED_TRACE(combo.name);
        const HWND window = item(combo.id);
        // Puts text in the edit field that belongs to no list entry, so Clear has something to
        // remove there even when the list is empty.
        SetWindowTextW(window, L"typed");
        view.Clear(combo.combo);
        EXPECT_EQ(SendMessageW(window, CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(view.GetText(combo.combo), L"") << "Clear empties the field too";
        EXPECT_EQ(view.GetPosition(combo.combo), -1);

        // A sorted list would put "alpha" first, so "Zeta" at position 0 shows that the order of
        // adding is kept.
        for (const wchar_t* entry : {L"Zeta", L"alpha", L"Mu"}) view.Append(combo.combo, entry);
        wchar_t first[16] = {};
        SendMessageW(window, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        EXPECT_STREQ(first, L"Zeta") << "unsorted";
        view.SetPosition(combo.combo, 1);
        EXPECT_EQ(view.GetPosition(combo.combo), 1);
        EXPECT_EQ(view.GetText(combo.combo), L"alpha") << "the field shows the selected entry";
        // -1 is a valid position and means that nothing is selected.
        view.SetPosition(combo.combo, -1);
        EXPECT_EQ(view.GetPosition(combo.combo), -1);

        // With three entries the accepted positions run from -1 to 2. The last one is selected
        // first, so the two refused values just outside the range can be shown to leave it alone.
        view.SetPosition(combo.combo, 2);
        EXPECT_THROW(view.SetPosition(combo.combo, 3), failure) << "past the end";
        EXPECT_THROW(view.SetPosition(combo.combo, -2), failure);
        EXPECT_EQ(view.GetPosition(combo.combo), 2) << "a refused position changes nothing";
    }
}

// A combo box that refuses every entry with `answer`.
LRESULT CALLBACK Refusing(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR answer) {
    // The answer is given without passing the message on, so nothing is added. It arrives as the
    // subclass's reference data, which lets one procedure serve both error codes.
    if (message == CB_ADDSTRING) return static_cast<LRESULT>(answer);
    return DefSubclassProc(window, message, wparam, lparam);
}

TEST_F(FormTest, AppendThatTheListRefusesThrows) {
    const struct {
        LRESULT answer;
        HRESULT status;
        const wchar_t* description;
        const char* name;
    } rows[] = {
        {CB_ERRSPACE, E_OUTOFMEMORY, L"The list of cmbVarName has no room for another entry.", "CB_ERRSPACE"},
        {CB_ERR, E_FAIL, L"The list of cmbVarName did not take the entry.", "CB_ERR"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HWND names = item(IDC_VARNAME);
        ASSERT_TRUE(SetWindowSubclass(names, Refusing, 1, static_cast<DWORD_PTR>(row.answer)));
        try {
            loaded.form.view().Append(ComboBox::cmbVarName, L"Var1");
            ADD_FAILURE() << "Append returned";
        } catch (const failure& error) {
            EXPECT_EQ(error.status(), row.status);
            EXPECT_EQ(error.description(), row.description);
        }
        // Reached after a caught failure too, so the combo box gets its normal behaviour back
        // before the next row. The procedure and the id 1 together identify the subclass to
        // remove.
        RemoveWindowSubclass(names, Refusing, 1);
    }
}

TEST_F(FormTest, LongRunsOfAppendsArriveWholeAndPositionsBeyond16BitsThrow) {
    TesterView& view = loaded.form.view();
    const HWND names = item(IDC_VARNAME);
    constexpr int kCount = 32770;
    // 32,770 entries give positions 0 to 32,769, two beyond the largest signed 16-bit number.
    // BeginAppend is told the count before the run, and EndAppend closes it.
    view.BeginAppend(ComboBox::cmbVarName, kCount);
    for (int i = 0; i < kCount; ++i) view.Append(ComboBox::cmbVarName, L"Var" + std::to_wstring(i));
    view.EndAppend(ComboBox::cmbVarName);
    ASSERT_EQ(SendMessageW(names, CB_GETCOUNT, 0, 0), kCount);
    wchar_t last[16] = {};
    SendMessageW(names, CB_GETLBTEXT, kCount - 1, reinterpret_cast<LPARAM>(last));
    EXPECT_STREQ(last, L"Var32769");
    // A window whose drawing was switched off with WM_SETREDRAW counts as not visible, so this
    // notices a run that did not switch it back on.
    EXPECT_TRUE(IsWindowVisible(names));

    // 32,767 is the last position that fits and must still work in both directions.
    view.SetPosition(ComboBox::cmbVarName, 32767);
    EXPECT_EQ(view.GetPosition(ComboBox::cmbVarName), 32767);
    // Selected by message, bypassing the view. Cut to 16 bits, 32,768 would read as -32,768, so
    // GetPosition has to refuse it.
    SendMessageW(names, CB_SETCURSEL, 32768, 0);
    EXPECT_THROW(view.GetPosition(ComboBox::cmbVarName), failure) << "32768 does not fit a 16-bit position";
}

// What a control shows: the pixels of its client area, as drawn now.
std::vector<COLORREF> Pixels(HWND control) {
    // Carries out pending painting first; without it the pixels could belong to the text shown
    // before.
    UpdateWindow(control);
    RECT client{};
    GetClientRect(control, &client);
    const HDC dc = GetDC(control);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y) {
        // Row by row from the top left. Two results can be compared only while the control keeps
        // its size.
        for (int x = 0; x < client.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(control, dc);
    return pixels;
}

// "0,1,2,...": from 128 elements on (255 runs), more runs of digits and
// commas than Wine's text analysis takes on one line, and wider than 2,000
// pixels.
std::wstring ManyShortRuns(int elements) {
    // Three elements give "0,1,2", which is five runs: n numbers and n - 1 commas between them.
    std::wstring text;
    for (int i = 0; i < elements; ++i) text += (i ? L"," : L"") + std::to_wstring(i);
    return text;
}

TEST_F(FormTest, ValueBoxesShowTheStartOfALongTextOfManyShortRuns) {
    const struct {
        const char* name;
        TextBox box;
        int id;
    } boxes[] = {{"txtPutVal", TextBox::txtPutVal, IDE_PUTVAL}, {"txtGetVal", TextBox::txtGetVal, IDE_GETVAL}};
    const std::wstring text = ManyShortRuns(130);
    // 10 one-digit, 90 two-digit and 30 three-digit numbers make 280 digits, and 129 commas bring
    // the text to 409 characters. With 259 runs it is past the limit of 254 mentioned below.
    ASSERT_EQ(text.size(), 409u);
    TesterView& view = loaded.form.view();
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.name);
        const HWND control = item(box.id);
        ASSERT_NE(GetFocus(), control) << "a box with the focus is drawn either way";
        view.SetText(box.box, L"");
        // The empty box is kept for comparison, so that two equally blank pictures cannot pass as
        // the same start of a text.
        const std::vector<COLORREF> blank = Pixels(control);
        // The first 128 elements show what its start must look like. Beyond
        // 254 runs the edit control lays its line out without the text
        // analysis, glyphs a little further apart than with it (in Wine's
        // Tahoma), so the start is drawn from a text that is as long.
        view.SetText(box.box, ManyShortRuns(128));
        const std::vector<COLORREF> start = Pixels(control);
        // The comparison stands inside ASSERT_TRUE so that a failure prints the message and not
        // the contents of two pixel lists.
        ASSERT_TRUE(start != blank) << "the start drew nothing";
        view.SetText(box.box, text);
        // Both texts begin alike and differ only from element 128 on, far past the right edge of
        // the box, so the visible pixels must match.
        EXPECT_TRUE(Pixels(control) == start) << "the box does not show the text's start";
        EXPECT_EQ(view.GetText(box.box), text);
    }
}

// What the report box looked like while it was open.
struct ReportBox {
    // Set by FindReportBox; it also tells LookForReport to stop its timer.
    bool found = false;
    HWND owner = nullptr;
    std::wstring title;
    int buttons = 0;
    int icons = 0;
    bool shows_text = false;
    bool main_enabled = true;
};

// What the callbacks need, the main window and the text to look for, together with what they
// found.
struct ReportWatch {
    HWND main;
    std::wstring text;
    ReportBox box;
};
// Global because a timer procedure has no parameter for the caller's data. It points at a local of
// the report test and is set just while that test waits in Report. The callbacks run on the same
// thread, so no lock is needed.
ReportWatch* g_watch = nullptr;

BOOL CALLBACK InspectChild(HWND child, LPARAM context) {
    auto& box = *reinterpret_cast<ReportBox*>(context);
    // Hidden children do not count as buttons, icons or text. Returning TRUE goes on to the next
    // child.
    if (!IsWindowVisible(child)) return TRUE;
    const std::wstring kind = ClassOf(child);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (kind == L"Button") ++box.buttons;
    // An icon-type static counts only if it really holds an icon; an empty one shows nothing.
    if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON && SendMessageW(child, STM_GETICON, 0, 0)) ++box.icons;
    if (kind == L"Static" && WindowText(child) == g_watch->text) box.shows_text = true;
    return TRUE;
}

BOOL CALLBACK FindReportBox(HWND window, LPARAM) {
    // "#32770" is the system's class for dialog boxes, message boxes included.
    if (ClassOf(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    ReportBox& box = g_watch->box;
    box.found = true;
    box.owner = GetWindow(window, GW_OWNER);
    box.title = WindowText(window);
    // Read while the box is still open, since the main window is enabled again once it closes.
    box.main_enabled = IsWindowEnabled(g_watch->main);
    EnumChildWindows(window, InspectChild, reinterpret_cast<LPARAM>(&box));
    // Answer it through its one button, as the user would.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // Posted, so the click is handled by the box's own loop after this callback has returned,
        // not in the middle of the enumeration.
        if (ClassOf(child) == L"Button" && IsWindowVisible(child)) PostMessageW(child, BM_CLICK, 0, 0);
    }
    // Stops the enumeration at the first box found, so its details are not overwritten by another
    // window's.
    return FALSE;
}

void CALLBACK LookForReport(HWND, UINT, UINT_PTR timer, DWORD) {
    // The box belongs to the thread that called Report, so looking through this thread's windows
    // is enough and leaves other programs' dialogs out.
    EnumThreadWindows(GetCurrentThreadId(), FindReportBox, 0);
    // Until the box is visible the timer keeps firing every 100 milliseconds. Ending it here keeps
    // it from running on after g_watch has been cleared.
    if (g_watch->box.found) KillTimer(nullptr, timer);
}

TEST_F(FormTest, ReportIsAModalBoxOwnedByTheWindowWithOneButtonAndNoIcon) {
    ReportWatch watch{main, L"Sentinel report, line one\nline two", {}};
    g_watch = &watch;
    // The box's own message loop runs this thread's timer.
    SetTimer(nullptr, 0, 100, LookForReport);
    // Does not return until the box is answered, so by the next line the timer callback has
    // already filled in `watch.box`.
    loaded.form.view().Report(watch.text);
    g_watch = nullptr;

    const ReportBox& box = watch.box;
    ASSERT_TRUE(box.found) << "no report box came";
    EXPECT_EQ(box.owner, main);
    EXPECT_EQ(box.title, L"Quenbrook");
    EXPECT_EQ(box.buttons, 1) << "OK only";
    EXPECT_EQ(box.icons, 0);
    EXPECT_TRUE(box.shows_text);
    EXPECT_FALSE(box.main_enabled) << "modal: the window takes no input meanwhile";
    // The box has closed by now, and the window must take input again.
    EXPECT_TRUE(IsWindowEnabled(main));
}

}  // namespace
}  // namespace quenbrook::testing
