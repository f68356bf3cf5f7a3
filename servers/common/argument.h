#pragma once
// The one way both servers take a VARIANT parameter: read through the
// reference a script passes, and refused, before anything copies or reads
// it, when its shape could take the process down.

#include <windows.h>
#include <oleauto.h>

namespace quenbrook::server {

// The value a VARIANT parameter stands for. An argument of VT_BYREF |
// VT_VARIANT (a script's variable) is read as the VARIANT it refers to,
// any other argument as itself; a reference inside the value stays a
// reference. Refused with a server::error naming what the caller gave:
// - a reference (VT_BYREF) that refers to nothing, anywhere in the value:
//   DISP_E_BADVARTYPE, "The VT_BYREF | VT_I4 value refers to nothing (a
//   null reference).";
// - arrays of variants and references to variants nested more than
//   kMaxVariantNesting levels deep, a value that holds itself among them:
//   DISP_E_TYPEMISMATCH, "The VT_ARRAY | VT_VARIANT value nests more than
//   16 levels deep.";
// - a VT_ARRAY | VT_VARIANT whose array does not hold VARIANTs:
//   DISP_E_BADVARTYPE, "The elements of the VT_ARRAY | VT_VARIANT value
//   are not of its type.".
const VARIANT& Argument(const VARIANT& given);

// The same checks for every argument of a late-bound call, made before the
// type library's Invoke copies any of them: S_OK, or DISP_E_EXCEPTION with
// the refusal's status and description in `exception` and the argument's
// position in `bad_argument` (both may be null).
HRESULT CheckInvokeArguments(const DISPPARAMS* params, EXCEPINFO* exception,
                             UINT* bad_argument) noexcept;

}  // namespace quenbrook::server
