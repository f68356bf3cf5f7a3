#include "window/frm_quenbrook.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/failure.h"
#include "core/value_type_table.h"
#include "window/dpi.h"
#include "window/layout.h"
#include "window/resource.h"
#include "window/title.h"

namespace quenbrook {
namespace {

constexpr wchar_t kClassName[] = L"frmQuenbrook";

class ScreenDc {
public:
    ScreenDc() noexcept : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// Whether every caption of a group box, caption or push button is as
// narrow as its box, so that no right-aligned caption wraps.
bool CaptionsFit(HDC dc, HFONT font, UINT dpi) {
    const HGDIOBJ previous = SelectObject(dc, font);
    bool fit = true;
    for (const LayoutRow& row : kLayout) {
        if (row.kind == &kTextBox || row.kind == &kComboBox) continue;  // fields scroll their text
        SIZE extent{};
        GetTextExtentPoint32W(dc, row.text, lstrlenW(row.text), &extent);
        if (extent.cx > dpi::Scale(row.width, dpi)) fit = false;
    }
    SelectObject(dc, previous);
    return fit;
}

// The platform's dialog font at `dpi`. The layout's boxes were measured
// for a narrower face than some platforms have (Wine's substitute is
// wider), so where a caption would not fit on one line the size is
// reduced a pixel at a time, down to two thirds, until all fit. Wine's
// own Tahoma fits at full size; the substitute it takes without it
// (DejaVu Sans) draws its smoothed strokes light grey once reduced.
unique_font DialogFont(UINT dpi) {
    LOGFONTW font = dpi::MessageFont(dpi);
    const ScreenDc screen;
    const int sign = font.lfHeight < 0 ? -1 : 1;
    const int start = std::abs(font.lfHeight);
    const int smallest = std::max(1, start * 2 / 3);
    unique_font chosen;
    for (int size = start;; --size) {
        font.lfHeight = sign * size;
        chosen.reset(CreateFontIndirectW(&font));
        if (!chosen) throw failure(LastStatus(), L"The dialog font could not be created.", L"Form_Load");
        if (size <= smallest || !screen.get() || CaptionsFit(screen.get(), chosen.get(), dpi)) break;
    }
    return chosen;
}

// A drop-down combo box sizes its field from its font; its item height
// of -1, the field's, is set so the field is the layout's height. Wine
// answers CB_GETITEMHEIGHT with two pixels more than it was set to, so
// the height is corrected by what the field comes out as, a few times.
void FitComboField(HWND combo, int height) {
    LRESULT item = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (item == CB_ERR) return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT rect{};
        GetWindowRect(combo, &rect);
        const int actual = rect.bottom - rect.top;
        if (actual == height || item + height - actual < 1) return;
        item += height - actual;
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
    }
}

// Gives a control `font` without redrawing it; a combo box's field then
// takes the height of its row's box again, which the font changed.
void SetControlFont(HWND control, const LayoutRow& row, const Box& box, HFONT font) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (row.kind == &kComboBox) FitComboField(control, box.height);
}

// The window's outer size for the layout at `layout_dpi` in a frame drawn at `frame_dpi`.
SIZE OuterSizeAt(UINT layout_dpi, UINT frame_dpi) noexcept {
    const SIZE client{dpi::Scale(kClientWidth, layout_dpi), dpi::Scale(kClientHeight, layout_dpi)};
    return dpi::OuterSize(client, kMainWindowStyle, kMainWindowExStyle, frame_dpi);
}

// The program icon at the size of a pair of system metrics for `dpi`.
unique_icon LoadProgramIcon(HINSTANCE instance, int width_metric, int height_metric, UINT dpi) {
    const HANDLE icon =
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_QUENBROOK), IMAGE_ICON, dpi::SystemMetric(width_metric, dpi),
                   dpi::SystemMetric(height_metric, dpi), LR_DEFAULTCOLOR);
    if (!icon) throw failure(LastStatus(), L"The program icon could not be loaded.", L"Form_Load");
    return unique_icon(static_cast<HICON>(icon));
}

// The class carries the program icon at the screen's DPI, so that a window
// at that DPI needs no icon of its own: the platform prepares a window's
// icons for the title bar and the task switcher when the window is made,
// and again at every WM_SETICON.
void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    if (GetClassInfoExW(instance, kClassName, &window_class)) return;
    // Kept for the class's life, which is the process's.
    static unique_icon big, small;
    const UINT screen_dpi = dpi::ForWindow(nullptr);
    big = LoadProgramIcon(instance, SM_CXICON, SM_CYICON, screen_dpi);
    small = LoadProgramIcon(instance, SM_CXSMICON, SM_CYSMICON, screen_dpi);
    window_class.hIcon = big.get();
    window_class.hIconSm = small.get();
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    if (!RegisterClassExW(&window_class)) {
        throw failure(LastStatus(), L"The main window's class could not be registered.", L"Form_Load");
    }
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

}  // namespace

frmQuenbrook::frmQuenbrook(HINSTANCE instance, TesterOperations& operations, UINT forced_dpi)
    : instance_(instance), operations_(operations), forced_dpi_(forced_dpi) {}

frmQuenbrook::~frmQuenbrook() {
    if (hwnd_) {
        quit_on_destroy_ = false;
        DestroyWindow(hwnd_);
    }
}

void frmQuenbrook::Load(int show) {
    RegisterWindowClass(instance_, &frmQuenbrook::WindowProc);
    // Made at its size for the DPI a new window gets, the screen's, so that
    // SizeWindow has nothing to change unless the system chose another:
    // resizing the window before it is shown costs as much as making it.
    const UINT screen_dpi = dpi::ForWindow(nullptr);
    const SIZE outer = OuterSizeAt(forced_dpi_ ? forced_dpi_ : screen_dpi, screen_dpi);
    if (!CreateWindowExW(kMainWindowExStyle, kClassName, kTitle, kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                         outer.cx, outer.cy, nullptr, nullptr, instance_, this)) {
        throw failure(LastStatus(), L"The main window could not be created.", L"Form_Load");
    }
    try {
        dpi_ = forced_dpi_ ? forced_dpi_ : dpi::ForWindow(hwnd_);
        font_ = DialogFont(dpi_);
        CreateControls(font_.get());
        SetIcons();
        SizeWindow();
        Form_Load();
    } catch (...) {
        DestroyWindow(hwnd_);
        throw;
    }
    quit_on_destroy_ = true;
    ShowWindow(hwnd_, show);
    UpdateWindow(hwnd_);
}

int frmQuenbrook::RunMessageLoop() {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) throw failure(LastStatus(), L"The message loop failed.", L"GetMessage");
        Dispatch(message);
    }
}

void frmQuenbrook::Dispatch(MSG& message) {
    if (!hwnd_ || !IsDialogMessageW(hwnd_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}

LRESULT CALLBACK frmQuenbrook::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // The first message: the object that CreateWindowExW was given.
        auto* self = static_cast<frmQuenbrook*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->hwnd_ = window;
        self->view_.Attach(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<frmQuenbrook*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The last message: the object no longer has a window.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->view_.Attach(nullptr);
        self->focus_ = nullptr;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        return self->HandleMessage(message, wparam, lparam);
    } catch (...) {
        self->pending_ = std::current_exception();
        return 0;
    }
}

LRESULT frmQuenbrook::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND: return OnCommand(wparam, lparam);
        case DM_GETDEFID: return OnGetDefId();
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: return OnCtlColor(message, wparam, lparam);
        case WM_ACTIVATE: return OnActivate(wparam, lparam);
        case WM_DPICHANGED: return OnDpiChanged(wparam, lparam);
        case WM_GETICON: return OnGetIcon(wparam, lparam);
        case WM_ENDSESSION: return OnEndSession(wparam);
        case WM_DESTROY: return OnDestroy();
        default: return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

// Runs the operation of the button that was clicked (its layout row's
// role: cmdAdd runs OpenController, ...) or cmdClose_Click;
// nothing else (Enter and Esc arrive as IDOK and IDCANCEL, which no
// control has).
LRESULT frmQuenbrook::OnCommand(WPARAM wparam, LPARAM lparam) {
    if (HIWORD(wparam) != BN_CLICKED || !lparam) return 0;
    const int id = LOWORD(wparam);
    const LayoutRow* row = FindRow(id);
    // Only the window's own button with that id: asked of the sender, since
    // GetDlgItem lists every child, a trip to the window server under Wine.
    const HWND sender = reinterpret_cast<HWND>(lparam);
    if (!row || GetDlgCtrlID(sender) != id || GetAncestor(sender, GA_PARENT) != hwnd_) return 0;
    if (row->role.is == Role::Is::operation) (operations_.*row->role.operation)(view_);
    if (row->role.is == Role::Is::close) cmdClose_Click();
    return 0;
}

// Tells dialog navigation that no button is the default, so Enter presses none.
LRESULT frmQuenbrook::OnGetDefId() { return 0; }

// Gives the grey text boxes the button-face background; every other
// control keeps the platform's colours.
LRESULT frmQuenbrook::OnCtlColor(UINT message, WPARAM wparam, LPARAM lparam) {
    const LayoutRow* row = FindRow(GetDlgCtrlID(reinterpret_cast<HWND>(lparam)));
    if (!row || row->background != Background::button_face) return DefWindowProcW(hwnd_, message, wparam, lparam);
    const HDC dc = reinterpret_cast<HDC>(wparam);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Keeps the keyboard focus on a control as a dialog does: remembered when
// the window goes inactive, given back when it is active again, and the
// first time given to the first control in tab order that can take it.
LRESULT frmQuenbrook::OnActivate(WPARAM wparam, LPARAM) {
    if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) focus_ = focus;
    } else if (!HIWORD(wparam)) {
        const bool usable = focus_ && IsChild(hwnd_, focus_) && IsWindowEnabled(focus_) && IsWindowVisible(focus_);
        const HWND target = usable ? focus_ : FirstTabStop();
        if (target) SetFocus(target);
    }
    return 0;
}

// Lays the window out again for the resolution of the screen it moved to,
// in the rectangle the system proposes.
LRESULT frmQuenbrook::OnDpiChanged(WPARAM wparam, LPARAM lparam) {
    const RECT& proposed = *reinterpret_cast<const RECT*>(lparam);
    SetWindowPos(hwnd_, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!forced_dpi_) dpi_ = HIWORD(wparam);
    ApplyDpi();
    return 0;
}

// Answers with the class's icon while the window has none of its own.
LRESULT frmQuenbrook::OnGetIcon(WPARAM wparam, LPARAM lparam) {
    if (const LRESULT own = DefWindowProcW(hwnd_, WM_GETICON, wparam, lparam)) return own;
    return static_cast<LRESULT>(GetClassLongPtrW(hwnd_, wparam == ICON_BIG ? GCLP_HICON : GCLP_HICONSM));
}

// Closes the window as Close does when the user logs off or the system
// shuts down, also while a report is up, so that the program ends on its own.
LRESULT frmQuenbrook::OnEndSession(WPARAM ending) {
    if (ending) DestroyWindow(hwnd_);
    return 0;
}

// Ends the message loop once the loaded window is gone, so the program ends.
LRESULT frmQuenbrook::OnDestroy() {
    if (quit_on_destroy_) PostQuitMessage(0);
    return 0;
}

void frmQuenbrook::Form_Load() {
    operations_.Startup();
    view_.Clear(ComboBox::cmbVarType);
    for (const ValueTypeRow& row : ValueTypeTable::Rows()) view_.Append(ComboBox::cmbVarType, row.label);
    view_.SetPosition(ComboBox::cmbVarType, ValueTypeTable::kStartPosition);
}

void frmQuenbrook::cmdClose_Click() { DestroyWindow(hwnd_); }

// Makes the controls in their places for dpi_, with `font`, in the table's
// order, which is the z-order and so the tab order that dialog navigation
// follows.
void frmQuenbrook::CreateControls(HFONT font) {
    for (const LayoutRow& row : kLayout) {
        const Box box = ClientBox(row, dpi_);
        const HWND control = CreateWindowExW(row.kind->ex_style, row.kind->window_class, row.text, row.WindowStyle(),
                                             box.left, box.top, box.width, WindowHeight(row, dpi_), hwnd_,
                                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance_, nullptr);
        if (!control) {
            throw failure(LastStatus(), std::wstring(L"The control ") + row.name + L" could not be created.",
                          L"Form_Load");
        }
        // Text boxes and combo fields have no length limit of their own.
        if (row.kind == &kTextBox) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        if (row.kind == &kComboBox) SendMessageW(control, CB_LIMITTEXT, 0, 0);
        SetControlFont(control, row, box, font);
    }
}

// Moves the controls there are to their places for a new dpi_, with `font`.
void frmQuenbrook::MoveControls(HFONT font) {
    for (const LayoutRow& row : kLayout) {
        const HWND control = GetDlgItem(hwnd_, row.id);
        if (!control) continue;
        const Box box = ClientBox(row, dpi_);
        SetWindowPos(control, nullptr, box.left, box.top, box.width, WindowHeight(row, dpi_),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SetControlFont(control, row, box, font);
    }
}

// Font, control rectangles, icons and window size for a new dpi_.
void frmQuenbrook::ApplyDpi() {
    unique_font font = DialogFont(dpi_);
    MoveControls(font.get());
    font_ = std::move(font);
    SetIcons();
    SizeWindow();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void frmQuenbrook::SizeWindow() {
    const SIZE client{dpi::Scale(kClientWidth, dpi_), dpi::Scale(kClientHeight, dpi_)};
    const SIZE outer = OuterSizeAt(dpi_, dpi::ForWindow(hwnd_));
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    RECT window{};
    GetWindowRect(hwnd_, &window);
    if (window.right - window.left != outer.cx || window.bottom - window.top != outer.cy) {
        SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, flags);
    }
    // The frame the system draws may differ from the computed one (a DPI
    // forced for a test, a theme): correct by what the client came out as.
    RECT actual{};
    GetClientRect(hwnd_, &actual);
    if (actual.right != client.cx || actual.bottom != client.cy) {
        SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx + client.cx - actual.right, outer.cy + client.cy - actual.bottom,
                     flags);
    }
}

// The program icon at the title bar's and the task switcher's sizes for
// dpi_: the class's while the window has only ever had the screen's DPI,
// else icons of the window's own.
void frmQuenbrook::SetIcons() {
    if (!big_icon_ && dpi_ == dpi::ForWindow(nullptr)) return;
    unique_icon big = LoadProgramIcon(instance_, SM_CXICON, SM_CYICON, dpi_);
    unique_icon small = LoadProgramIcon(instance_, SM_CXSMICON, SM_CYSMICON, dpi_);
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    big_icon_ = std::move(big);
    small_icon_ = std::move(small);
}

HWND frmQuenbrook::FirstTabStop() const noexcept {
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
    }
    return nullptr;
}

}  // namespace quenbrook
