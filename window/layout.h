#pragma once
// frmQuenbrook's layout: one row per control, in tab order, in pixels at
// 96 DPI. A control's left and top count from its container: the client
// area, or the outer top-left corner of the group box that holds it.

#include <array>

#include "window/control_ids.h"

namespace quenbrook {

enum class Kind { group_box, text_box, caption, push_button, combo_box };
enum class In { window, Frame1, Frame2 };

// The "Other" column.
enum Other : unsigned {
    none = 0,
    disabled = 1u << 0,       // cannot take the focus, text drawn greyed
    read_only = 1u << 1,      // the user cannot change the text; the program can
    grey = 1u << 2,           // button-face background instead of the window colour
    right_aligned = 1u << 3,  // caption text against the right edge
    drop_down = 1u << 4,      // editable drop-down, list kept in the order added
};
constexpr Other operator|(Other a, Other b) { return static_cast<Other>(unsigned(a) | unsigned(b)); }

struct LayoutRow {
    const wchar_t* name;
    ControlId id;
    Kind kind;
    In in;
    const wchar_t* text;  // caption or initial text
    int left, top, width, height;
    int tab;
    Other other;
};

constexpr int kClientWidth = 393;
constexpr int kClientHeight = 367;

// clang-format off
inline constexpr std::array<LayoutRow, 22> kLayout{{
//   control        id            kind               in          caption or initial text                      left  top width height tab other
    {L"Frame1",      IDG_FRAME1,   Kind::group_box,   In::window, L"CaoController",                            6,    8,  381, 105,    0, none},
    {L"txtProvider", IDE_PROVIDER, Kind::text_box,    In::Frame1, L"CaoProv.hilscher.CIF32",                   112,  24, 257, 20,     1, disabled | read_only | grey},
    {L"Label1(0)",   IDL_LABEL1_0, Kind::caption,     In::Frame1, L"Provider Name : ",                         16,   26, 89,  17,     2, right_aligned},
    {L"txtOpt",      IDE_OPT,      Kind::text_box,    In::Frame1, L"Board=0, Timeout=10, ResetTimeout=10000",  112,  50, 257, 20,     3, none},
    {L"Label1(1)",   IDL_LABEL1_1, Kind::caption,     In::Frame1, L"Option : ",                                16,   52, 89,  17,     4, right_aligned},
    {L"cmdAdd",      IDB_ADD,      Kind::push_button, In::Frame1, L"Add",                                      200,  76, 81,  20,     5, none},
    {L"cmdDel",      IDB_DEL,      Kind::push_button, In::Frame1, L"Delete",                                   288,  76, 81,  20,     6, none},
    {L"Frame2",      IDG_FRAME2,   Kind::group_box,   In::window, L"CaoVariable",                              6,    118, 381, 209,   7, none},
    {L"cmbVarName",  IDC_VARNAME,  Kind::combo_box,   In::Frame2, L"",                                         80,   24, 289, 20,     8, drop_down},
    {L"Label1(2)",   IDL_LABEL1_2, Kind::caption,     In::Frame2, L"Name : ",                                  16,   26, 57,  17,     9, right_aligned},
    {L"txtVarOpt",   IDE_VAROPT,   Kind::text_box,    In::Frame2, L"Offset=0, Size=1",                         80,   50, 289, 20,    10, none},
    {L"Label1(3)",   IDL_LABEL1_3, Kind::caption,     In::Frame2, L"Option : ",                                16,   52, 57,  17,    11, right_aligned},
    {L"cmdVarAdd",   IDB_VARADD,   Kind::push_button, In::Frame2, L"Add",                                      200,  76, 81,  20,    12, none},
    {L"cmdVarDel",   IDB_VARDEL,   Kind::push_button, In::Frame2, L"Delete",                                   288,  76, 81,  20,    13, none},
    {L"Label1(4)",   IDL_LABEL1_4, Kind::caption,     In::Frame2, L"Type : ",                                  16,   104, 57, 17,    14, right_aligned},
    {L"cmbVarType",  IDC_VARTYPE,  Kind::combo_box,   In::Frame2, L"",                                         80,   102, 289, 20,   15, drop_down},
    {L"Label1(5)",   IDL_LABEL1_5, Kind::caption,     In::Frame2, L"Value : ",                                 16,   136, 57, 17,    16, right_aligned},
    {L"txtPutVal",   IDE_PUTVAL,   Kind::text_box,    In::Frame2, L"",                                         80,   128, 289, 20,   17, none},
    {L"txtGetVal",   IDE_GETVAL,   Kind::text_box,    In::Frame2, L"",                                         80,   154, 289, 20,   18, read_only | grey},
    {L"cmdPut",      IDB_PUT,      Kind::push_button, In::Frame2, L"Put",                                      200,  180, 81, 20,    19, none},
    {L"cmdGet",      IDB_GET,      Kind::push_button, In::Frame2, L"Get",                                      288,  180, 81, 20,    20, none},
    {L"cmdClose",    IDB_CLOSE,    Kind::push_button, In::window, L"Close",                                    296,  338, 81, 20,    21, none},
}};
// clang-format on

// Creation order is z-order is tab order: the rows must come in tab order.
constexpr bool InTabOrder() {
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
        if (kLayout[i].tab != static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(InTabOrder(), "kLayout rows must be listed in tab order");

// The row of a control; nullptr for an id that is not in the layout.
constexpr const LayoutRow* FindRow(int id) {
    for (const LayoutRow& row : kLayout) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

}  // namespace quenbrook
