#include "servers/common/argument.h"

#include "base/variant_check.h"
#include "base/vartype.h"
#include "servers/common/server_kit.h"

namespace quenbrook::server {

const VARIANT& Argument(const VARIANT& given, bool named_types_only) {
    const VARIANT* value = &given;
    if (V_VT(&given) == (VT_BYREF | VT_VARIANT)) {
        if (!V_VARIANTREF(&given)) {
            throw error(DISP_E_BADVARTYPE, L"The " + vartype_name<wchar_t>(V_VT(&given)) +
                                               L" value refers to nothing (a null reference).");
        }
        value = V_VARIANTREF(&given);
    }
    variant_rules rules;
    rules.named_types_only = named_types_only;
    if (const variant_refusal refused = check_variant(*value, rules)) {
        throw error(refused.status, refused.description);
    }
    return *value;
}

namespace {

// A refused late-bound call, as DISP_E_EXCEPTION with the refusal in the
// EXCEPINFO.
HRESULT Excepted(HRESULT status, const std::wstring& description, EXCEPINFO* exception) noexcept {
    if (exception) {
        *exception = EXCEPINFO{};
        exception->scode = status;
        exception->bstrSource = SysAllocString(kErrorSource);
        exception->bstrDescription =
            SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
    }
    return DISP_E_EXCEPTION;
}

// How many arguments a member takes: at least `fewest`, at most `most`.
struct ArgumentCounts {
    bool found = false;
    bool put = false;  // a property put, which takes its value as DISPID_PROPERTYPUT
    UINT fewest = 0;
    UINT most = 0;
};

// Read from the member's FUNCDESC of the kind `flags` asks for; a result
// (retval) or locale (lcid) parameter is no argument of the call.
ArgumentCounts CountsOf(ITypeInfo* type, DISPID id, WORD flags) noexcept {
    ArgumentCounts counts;
    TYPEATTR* attributes = nullptr;
    if (FAILED(type->GetTypeAttr(&attributes))) return counts;
    const WORD functions = attributes->cFuncs;
    type->ReleaseTypeAttr(attributes);
    for (WORD i = 0; i < functions && !counts.found; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(type->GetFuncDesc(i, &function))) continue;
        if (function->memid == id && (function->invkind & flags)) {
            counts.found = true;
            counts.put = (function->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
            for (SHORT p = 0; p < function->cParams; ++p) {
                const USHORT param = function->lprgelemdescParam[p].paramdesc.wParamFlags;
                if (param & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) continue;
                ++counts.most;
                if (!(param & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT))) ++counts.fewest;
            }
            if (function->cParamsOpt == -1) counts.most = ~0u;  // a vararg list takes any number
        }
        type->ReleaseFuncDesc(function);
    }
    return counts;
}

std::wstring Arguments(UINT count, const wchar_t* kind) {
    return std::to_wstring(count) + L" " + kind + (count == 1 ? L"argument" : L"arguments");
}

}  // namespace

HRESULT CheckInvoke(ITypeInfo* type, DISPID id, WORD flags, const DISPPARAMS* params,
                    EXCEPINFO* exception, UINT* bad_argument) noexcept {
    try {
        if (!params) return Excepted(E_INVALIDARG, L"The late-bound call gives no DISPPARAMS (a null pointer).", exception);
        if (params->cArgs && !params->rgvarg) {
            return Excepted(E_INVALIDARG,
                            L"The late-bound call gives " + Arguments(params->cArgs, L"") +
                                L" but no list of them (a null rgvarg).",
                            exception);
        }
        if (params->cNamedArgs && !params->rgdispidNamedArgs) {
            return Excepted(E_INVALIDARG,
                            L"The late-bound call gives " + Arguments(params->cNamedArgs, L"named ") +
                                L" but no list of them (a null rgdispidNamedArgs).",
                            exception);
        }
        if (params->cNamedArgs > params->cArgs) return DISP_E_BADPARAMCOUNT;
        // Without the member's counts nothing says how many of the arguments
        // are really there: an unknown member reads none of them.
        const ArgumentCounts counts = CountsOf(type, id, flags);
        if (!counts.found) return DISP_E_MEMBERNOTFOUND;
        if (params->cNamedArgs) {
            if (!counts.put) return DISP_E_NONAMEDARGS;
            for (UINT n = 0; n < params->cNamedArgs; ++n) {
                if (params->rgdispidNamedArgs[n] != DISPID_PROPERTYPUT || n > 0) {
                    if (bad_argument) *bad_argument = n;
                    return DISP_E_PARAMNOTFOUND;
                }
            }
        }
        if (params->cArgs < counts.fewest || params->cArgs > counts.most) return DISP_E_BADPARAMCOUNT;
        for (UINT i = 0; i < params->cArgs; ++i) {
            try {
                Argument(params->rgvarg[i], true);
            } catch (const error& refused) {
                if (bad_argument) *bad_argument = i;
                return Excepted(refused.status(), refused.description(), exception);
            }
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;  // the descriptions' texts are all that can fail
    }
}

}  // namespace quenbrook::server
