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
//   kMaxVariantNesting levels deep, a value that holds itself through
//   references among them: DISP_E_TYPEMISMATCH, "The VT_ARRAY | VT_VARIANT
//   value nests more than 16 levels deep.";
// - one array held by value in two places or inside itself, and more
//   arrays and references than the check visits: DISP_E_TYPEMISMATCH (see
//   check_variant);
// - a VT_ARRAY | VT_VARIANT whose array does not hold VARIANTs:
//   DISP_E_BADVARTYPE, "The elements of the VT_ARRAY | VT_VARIANT value
//   are not of its type.".
// With `named_types_only`, a type with no name anywhere in the value is
// refused too: DISP_E_BADVARTYPE, "The type VT 999 is no type a value can
// have.".
const VARIANT& Argument(const VARIANT& given, bool named_types_only = false);

// A late-bound call of member `id`, checked before the type library's
// Invoke reads or copies anything of it, which the platform does as given:
// - no DISPPARAMS, or a non-zero count with a null list (rgvarg,
//   rgdispidNamedArgs): DISP_E_EXCEPTION, E_INVALIDARG, "The late-bound
//   call gives 1 named argument but no list of them (a null
//   rgdispidNamedArgs).";
// - more named arguments than arguments, or an argument count the member
//   does not take (its optional arguments included): DISP_E_BADPARAMCOUNT;
// - a named argument to a method, or one other than DISPID_PROPERTYPUT to
//   a property put: DISP_E_NONAMEDARGS, DISP_E_PARAMNOTFOUND;
// - an argument Argument() refuses, or one with a type that has no name
//   anywhere in it (which the platform's copy would refuse with no
//   description): DISP_E_EXCEPTION with its status and description, and
//   its position in `bad_argument`.
// A DISP_E_EXCEPTION fills `exception` (when given) with the status, the
// source and the description. A member the type information does not have,
// or not of the kind `flags` asks for, is DISP_E_MEMBERNOTFOUND before any
// argument is read.
HRESULT CheckInvoke(ITypeInfo* type, DISPID id, WORD flags, const DISPPARAMS* params,
                    EXCEPINFO* exception, UINT* bad_argument) noexcept;

}  // namespace quenbrook::server
