#include "servers/common/argument.h"

#include <cstddef>

#include "base/com_owners.h"
#include "base/vartype.h"
#include "servers/common/server_kit.h"

namespace quenbrook::server {
namespace {

std::wstring TypeName(VARTYPE type) { return vartype_name<wchar_t>(type); }

void CheckReference(const VARIANT& value) {
    if ((V_VT(&value) & VT_BYREF) && !V_BYREF(&value)) {
        throw error(DISP_E_BADVARTYPE, L"The " + TypeName(V_VT(&value)) +
                                           L" value refers to nothing (a null reference).");
    }
}

// Walks a value's references and arrays of variants without copying
// anything, at most kMaxVariantNesting levels below the value given.
class ShapeCheck {
public:
    explicit ShapeCheck(VARTYPE given) : given_(given) {}

    void Value(const VARIANT& value, int depth) const {
        if (depth > kMaxVariantNesting) {
            throw error(DISP_E_TYPEMISMATCH, L"The " + TypeName(given_) + L" value nests more than " +
                                                 std::to_wstring(kMaxVariantNesting) +
                                                 L" levels deep.");
        }
        const VARTYPE type = V_VT(&value);
        CheckReference(value);
        if (type & VT_BYREF) {
            const VARTYPE base = type & ~VT_BYREF;
            if (base == VT_VARIANT) Value(*V_VARIANTREF(&value), depth + 1);
            if (base == (VT_ARRAY | VT_VARIANT)) Elements(*V_ARRAYREF(&value), base, depth);
        } else if (type == (VT_ARRAY | VT_VARIANT)) {
            Elements(V_ARRAY(&value), type, depth);
        }
    }

private:
    // The elements of an array of variants, one level below it. A null
    // array holds nothing to walk; each server says what it makes of one.
    void Elements(SAFEARRAY* array, VARTYPE type, int depth) const {
        if (!array) return;
        if (!(array->fFeatures & FADF_VARIANT) || array->cbElements != sizeof(VARIANT)) {
            throw error(DISP_E_BADVARTYPE,
                        L"The elements of the " + TypeName(type) + L" value are not of its type.");
        }
        const safearray_data data(array);
        if (!data) {
            throw error(DISP_E_BADVARTYPE,
                        L"The data of the " + TypeName(type) + L" value cannot be reached.");
        }
        const std::size_t count = safearray_count(array);
        const VARIANT* elements = data.data<VARIANT>();
        const bool deepest = depth + 1 > kMaxVariantNesting;
        for (std::size_t i = 0; i < count; ++i) {
            // Only references and arrays of variants hold anything to walk;
            // any other element can only lie too deep.
            const VARTYPE held = V_VT(&elements[i]);
            if (deepest || (held & VT_BYREF) || held == (VT_ARRAY | VT_VARIANT)) Value(elements[i], depth + 1);
        }
    }

    VARTYPE given_;
};

}  // namespace

const VARIANT& Argument(const VARIANT& given) {
    const VARIANT* value = &given;
    if (V_VT(&given) == (VT_BYREF | VT_VARIANT)) {
        CheckReference(given);
        value = V_VARIANTREF(&given);
    }
    ShapeCheck(V_VT(value)).Value(*value, 0);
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
