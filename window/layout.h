#pragma once
// frmQuenbrook's controls, one row each, in tab order: the order they are
// made in, which is the z-order that dialog navigation follows. A row says
// what makes the control's window (its kind's class and style, its own
// style, the group box that holds it), where it sits in pixels at 96 DPI,
// its caption or initial text, and what the tester's operations see of
// it. Left and top count from the container: the client area, or the
// outer top-left corner of the group box that holds the control.
//
// The control ids, the rows and the view's controls all come from the one
// list below, so adding a control means adding its row.

#include <windows.h>

#include <array>

#include "core/operations.h"
#include "core/view.h"
#include "window/dpi.h"

namespace quenbrook {

// The window class and styles every control of a kind has. Group boxes
// come first in their group and so lie above their contents in z-order;
// they draw only their frame and caption, never their inside, and the main
// window has no WS_CLIPCHILDREN, so its background shows inside the frame.
// A control inside a group must not get WS_CLIPSIBLINGS: that would clip
// away the group box above it, whose rectangle covers the control, and
// hide it.
struct ControlKind {
    const wchar_t* window_class;
    DWORD style;
    DWORD ex_style;
};
inline constexpr ControlKind kGroupBox{L"BUTTON", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0};
inline constexpr ControlKind kTextBox{L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
                                      WS_EX_CLIENTEDGE};
inline constexpr ControlKind kCaption{L"STATIC", WS_CHILD | WS_VISIBLE, 0};
inline constexpr ControlKind kPushButton{L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};
inline constexpr ControlKind kComboBox{L"COMBOBOX", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL,
                                       0};

// A text box's background: the window colour, or the button face ("grey").
enum class Background { window, button_face };

// What the tester's operations see of a control: one of the view's text
// boxes or combo boxes, the operation that a push button's click runs, or
// the window's own Close. Group boxes and captions are nothing to them.
struct Role {
    enum class Is { nothing, text_box, combo_box, operation, close };
    Is is = Is::nothing;
    int view = 0;  // the TextBox or ComboBox
    void (TesterOperations::*operation)(TesterView&) = nullptr;

    constexpr bool operator==(TextBox box) const { return is == Is::text_box && view == static_cast<int>(box); }
    constexpr bool operator==(ComboBox combo) const {
        return is == Is::combo_box && view == static_cast<int>(combo);
    }
};
constexpr Role Shows(TextBox box) { return {Role::Is::text_box, static_cast<int>(box), nullptr}; }
constexpr Role Shows(ComboBox combo) { return {Role::Is::combo_box, static_cast<int>(combo), nullptr}; }
constexpr Role Runs(void (TesterOperations::*operation)(TesterView&)) { return {Role::Is::operation, 0, operation}; }
inline constexpr Role kClosesTheWindow{Role::Is::close, 0, nullptr};
inline constexpr Role kNoRole{};

// The controls. Styles beyond the kind's: WS_DISABLED cannot take the focus
// and draws greyed; ES_READONLY lets the user select and copy but not type;
// SS_RIGHT puts a caption against its field; CBS_DROPDOWN is an editable
// field over a list kept in the order added (no CBS_SORT). A drop-down
// combo box's window height includes its list: the list column, beyond
// the field's height.
//
// The two value boxes keep ES_NOHIDESEL. Wine's text analysis
// (ScriptStringAnalyse) refuses a line of more than 254 runs (each number
// and each comma of "0,1,2,..." is a run of its own), and without it
// Wine's edit control draws its line only while it shows its selection:
// a box without the focus and without ES_NOHIDESEL stays blank. With it,
// the box shows the start of such a text, and keeps showing it while End
// and the arrow keys move the caret along; on Windows it only keeps the
// selection shown.
// clang-format off
#define QUENBROOK_CONTROLS(ROW) \
/*  id            name            kind          style                       background   container    caption or initial text                    left top  width height list  role */ \
ROW(IDG_FRAME1,   L"Frame1",      kGroupBox,    0,                          window,      kClientArea, L"CaoController",                           6,   8,   381, 105,   0,   kNoRole) \
ROW(IDE_PROVIDER, L"txtProvider", kTextBox,     WS_DISABLED | ES_READONLY,  button_face, IDG_FRAME1,  L"CaoProv.hilscher.CIF32",                  112, 24,  257, 20,    0,   Shows(TextBox::txtProvider)) \
ROW(IDL_LABEL1_0, L"Label1(0)",   kCaption,     SS_RIGHT,                   window,      IDG_FRAME1,  L"Provider Name : ",                        16,  26,  89,  17,    0,   kNoRole) \
ROW(IDE_OPT,      L"txtOpt",      kTextBox,     0,                          window,      IDG_FRAME1,  L"Board=0, Timeout=10, ResetTimeout=10000", 112, 50,  257, 20,    0,   Shows(TextBox::txtOpt)) \
ROW(IDL_LABEL1_1, L"Label1(1)",   kCaption,     SS_RIGHT,                   window,      IDG_FRAME1,  L"Option : ",                               16,  52,  89,  17,    0,   kNoRole) \
ROW(IDB_ADD,      L"cmdAdd",      kPushButton,  0,                          window,      IDG_FRAME1,  L"Add",                                     200, 76,  81,  20,    0,   Runs(&TesterOperations::OpenController)) \
ROW(IDB_DEL,      L"cmdDel",      kPushButton,  0,                          window,      IDG_FRAME1,  L"Delete",                                  288, 76,  81,  20,    0,   Runs(&TesterOperations::RemoveController)) \
ROW(IDG_FRAME2,   L"Frame2",      kGroupBox,    0,                          window,      kClientArea, L"CaoVariable",                             6,   118, 381, 209,   0,   kNoRole) \
ROW(IDC_VARNAME,  L"cmbVarName",  kComboBox,    CBS_DROPDOWN,               window,      IDG_FRAME2,  L"",                                        80,  24,  289, 20,  160,   Shows(ComboBox::cmbVarName)) \
ROW(IDL_LABEL1_2, L"Label1(2)",   kCaption,     SS_RIGHT,                   window,      IDG_FRAME2,  L"Name : ",                                 16,  26,  57,  17,    0,   kNoRole) \
ROW(IDE_VAROPT,   L"txtVarOpt",   kTextBox,     0,                          window,      IDG_FRAME2,  L"Offset=0, Size=1",                        80,  50,  289, 20,    0,   Shows(TextBox::txtVarOpt)) \
ROW(IDL_LABEL1_3, L"Label1(3)",   kCaption,     SS_RIGHT,                   window,      IDG_FRAME2,  L"Option : ",                               16,  52,  57,  17,    0,   kNoRole) \
ROW(IDB_VARADD,   L"cmdVarAdd",   kPushButton,  0,                          window,      IDG_FRAME2,  L"Add",                                     200, 76,  81,  20,    0,   Runs(&TesterOperations::OpenVariable)) \
ROW(IDB_VARDEL,   L"cmdVarDel",   kPushButton,  0,                          window,      IDG_FRAME2,  L"Delete",                                  288, 76,  81,  20,    0,   Runs(&TesterOperations::RemoveVariable)) \
ROW(IDL_LABEL1_4, L"Label1(4)",   kCaption,     SS_RIGHT,                   window,      IDG_FRAME2,  L"Type : ",                                 16,  104, 57,  17,    0,   kNoRole) \
ROW(IDC_VARTYPE,  L"cmbVarType",  kComboBox,    CBS_DROPDOWN,               window,      IDG_FRAME2,  L"",                                        80,  102, 289, 20,  160,   Shows(ComboBox::cmbVarType)) \
ROW(IDL_LABEL1_5, L"Label1(5)",   kCaption,     SS_RIGHT,                   window,      IDG_FRAME2,  L"Value : ",                                16,  136, 57,  17,    0,   kNoRole) \
ROW(IDE_PUTVAL,   L"txtPutVal",   kTextBox,     ES_NOHIDESEL,               window,      IDG_FRAME2,  L"",                                        80,  128, 289, 20,    0,   Shows(TextBox::txtPutVal)) \
ROW(IDE_GETVAL,   L"txtGetVal",   kTextBox,     ES_NOHIDESEL | ES_READONLY, button_face, IDG_FRAME2,  L"",                                        80,  154, 289, 20,    0,   Shows(TextBox::txtGetVal)) \
ROW(IDB_PUT,      L"cmdPut",      kPushButton,  0,                          window,      IDG_FRAME2,  L"Put",                                     200, 180, 81,  20,    0,   Runs(&TesterOperations::WriteValue)) \
ROW(IDB_GET,      L"cmdGet",      kPushButton,  0,                          window,      IDG_FRAME2,  L"Get",                                     288, 180, 81,  20,    0,   Runs(&TesterOperations::ReadValue)) \
ROW(IDB_CLOSE,    L"cmdClose",    kPushButton,  0,                          window,      kClientArea, L"Close",                                   296, 338, 81,  20,    0,   kClosesTheWindow)
// clang-format on

// The control ids, prefixed by kind: IDG_ group box, IDE_ text box, IDL_
// caption (the Label1 array), IDC_ combo box, IDB_ push button. They start
// above IDOK (1) and IDCANCEL (2), the ids that dialog navigation sends for
// Enter and Esc, so those never reach a button.
enum ControlId : int {
    kClientArea = 0,  // the container of what no group box holds
    kBeforeTheFirstControl = 99,
#define QUENBROOK_CONTROL_ID(id, ...) id,
    QUENBROOK_CONTROLS(QUENBROOK_CONTROL_ID)
#undef QUENBROOK_CONTROL_ID
};

struct LayoutRow {
    ControlId id;
    const wchar_t* name;
    const ControlKind* kind;
    DWORD style;  // beyond the kind's
    Background background;
    ControlId container;
    const wchar_t* text;  // caption or initial text
    int left, top, width, height;
    int list_height;  // a drop-down combo box's list, beyond its field
    Role role;

    constexpr DWORD WindowStyle() const { return kind->style | style; }
};

// The main window: a fixed single border, a caption with the icon and the
// close box, no sizing frame, no minimize or maximize box.
constexpr DWORD kMainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER;
constexpr DWORD kMainWindowExStyle = 0;
constexpr int kClientWidth = 393;
constexpr int kClientHeight = 367;

#define QUENBROOK_LAYOUT_ROW(id, name, kind, style, background, container, text, left, top, width, height, list, \
                             role)                                                                                 \
    LayoutRow{id,  name, &kind, static_cast<DWORD>(style), Background::background, container, text, left, top, width, \
              height, list, role},
inline constexpr std::array kLayout{QUENBROOK_CONTROLS(QUENBROOK_LAYOUT_ROW)};
#undef QUENBROOK_LAYOUT_ROW

// The row of a control; nullptr for an id that is not in the layout.
constexpr const LayoutRow* FindRow(int id) {
    for (const LayoutRow& row : kLayout) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// The row the view means by `control`; every view control has one.
template <typename ViewControl>
constexpr const LayoutRow& RowOf(ViewControl control) {
    for (const LayoutRow& row : kLayout) {
        if (row.role == control) return row;
    }
    throw "the view control has no row";  // a compile error where it is a constant
}

struct Box {
    int left, top, width, height;
};

// A row's rectangle in client coordinates at `dpi`: the container's
// offset is added at 96 DPI, then left, top, width and height are each
// scaled once.
inline Box ClientBox(const LayoutRow& row, UINT dpi) noexcept {
    int left = row.left;
    int top = row.top;
    if (const LayoutRow* group = FindRow(row.container)) {
        left += group->left;
        top += group->top;
    }
    return {dpi::Scale(left, dpi), dpi::Scale(top, dpi), dpi::Scale(row.width, dpi), dpi::Scale(row.height, dpi)};
}

// The height of a row's window at `dpi`: a drop-down combo box's includes its list.
inline int WindowHeight(const LayoutRow& row, UINT dpi) noexcept {
    return dpi::Scale(row.height, dpi) + dpi::Scale(row.list_height, dpi);
}

}  // namespace quenbrook
