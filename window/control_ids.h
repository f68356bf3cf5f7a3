#pragma once
// The ids of frmQuenbrook's controls, prefixed by kind: IDG_ group box,
// IDE_ text box, IDL_ caption (the Label1 array), IDC_ combo box, IDB_
// push button. They start above IDOK (1) and IDCANCEL (2), the ids that
// dialog navigation sends for Enter and Esc, so those never reach a button.

namespace quenbrook {

enum ControlId : int {
    IDG_FRAME1 = 100,
    IDE_PROVIDER,
    IDL_LABEL1_0,
    IDE_OPT,
    IDL_LABEL1_1,
    IDB_ADD,
    IDB_DEL,
    IDG_FRAME2,
    IDC_VARNAME,
    IDL_LABEL1_2,
    IDE_VAROPT,
    IDL_LABEL1_3,
    IDB_VARADD,
    IDB_VARDEL,
    IDL_LABEL1_4,
    IDC_VARTYPE,
    IDL_LABEL1_5,
    IDE_PUTVAL,
    IDE_GETVAL,
    IDB_PUT,
    IDB_GET,
    IDB_CLOSE,
};

}  // namespace quenbrook
