#include "servers/common/argument.h"

#include "base/variant_check.h"
#include "base/vartype.h"
#include "servers/common/server_kit.h"

namespace quenbrook::server {

const VARIANT& Argument(const VARIANT& given) {
    const VARIANT* value = &given;
    if (V_VT(&given) == (VT_BYREF | VT_VARIANT)) {
        if (!V_VARIANTREF(&given)) {
            throw error(DISP_E_BADVARTYPE, L"The " + vartype_name<wchar_t>(V_VT(&given)) +
                                               L" value refers to nothing (a null reference).");
        }
        value = V_VARIANTREF(&given);
    }
    if (const variant_refusal refused = check_variant(*value)) throw error(refused.status, refused.description);
    return *value;
}

HRESULT CheckInvokeArguments(const DISPPARAMS* params, EXCEPINFO* exception,
                             UINT* bad_argument) noexcept {
    if (!params || !params->rgvarg) return S_OK;
    for (UINT i = 0; i < params->cArgs; ++i) {
        try {
            Argument(params->rgvarg[i]);
        } catch (const error& refused) {
            if (bad_argument) *bad_argument = i;
            if (exception) {
                *exception = EXCEPINFO{};
                exception->scode = refused.status();
                exception->bstrSource = SysAllocString(kErrorSource);
                exception->bstrDescription = SysAllocStringLen(
                    refused.description().data(), static_cast<UINT>(refused.description().size()));
            }
            return DISP_E_EXCEPTION;
        } catch (...) {
            return E_OUTOFMEMORY;  // the descriptions' texts are all that can fail
        }
    }
    return S_OK;
}

}  // namespace quenbrook::server
