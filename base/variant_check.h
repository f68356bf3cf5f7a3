#pragma once
// One check of a VARIANT's structure, made before anything copies, walks
// or reads it, and one count of an array's elements. The automation
// runtime's own copies (VariantCopy, VariantCopyInd, VariantClear) follow
// an array's features rather than the type the value declares, and trust
// every pointer: a value that lies about either takes the process down.
// The stand-in servers check every VARIANT parameter with it, and the tool
// every value a component returns.

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/vartype.h"

namespace quenbrook {

static_assert(vartype_detail::kVariant == sizeof(VARIANT));
static_assert(vartype_detail::kPointer == sizeof(BSTR));
static_assert(kFeatureRecord == FADF_RECORD && kFeatureBstr == FADF_BSTR && kFeatureUnknown == FADF_UNKNOWN &&
              kFeatureDispatch == FADF_DISPATCH && kFeatureVariant == FADF_VARIANT);
static_assert(kVtArray == VT_ARRAY && kVtByref == VT_BYREF && kVtTypeMask == VT_TYPEMASK);

// The most dimensions a SAFEARRAY may have.
inline constexpr USHORT kMaxArrayDimensions = 64;

// Elements of arrays of variants, and references, that one check visits
// across the whole value; an array shared under many elements is counted
// each time it is reached, so a small value cannot make a walk that never
// ends. Sixteen times the largest array the converter is measured with.
inline constexpr std::size_t kVariantVisitBudget = std::size_t{1} << 24;

// Arrays and references that one check visits across the whole value, each
// counted every time it is reached. Each costs every walk of the value a
// lock and a check, far more than an element: the element budget alone
// lets a few arrays shared under each other make a walk of seconds, this
// one keeps it well under a second.
inline constexpr std::size_t kVariantNestedBudget = std::size_t{1} << 12;

// Elements of the arrays held inside arrays of variants (numbers and texts
// as well as variants), that one check counts across the whole value, each
// array every time it is reached. The elements of the value's own array
// are not among them, so that a long flat array stays what a caller may
// give; below it, one array of numbers shared under a few thousand
// references would otherwise be copied and written millions of times over.
inline constexpr std::size_t kVariantInnerBudget = std::size_t{1} << 20;

// How many elements an array holds in all its dimensions, from each
// dimension's cElements (never from its bounds, which wrap for an empty
// dimension starting at the lowest 32-bit bound). None for a null array or
// one without dimensions; SIZE_MAX when the product does not fit a size_t.
inline std::size_t safearray_element_count(const SAFEARRAY* array) noexcept {
    if (!array || array->cDims == 0) return 0;
    std::size_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        const std::size_t elements = array->rgsabound[d].cElements;
        if (elements == 0) return 0;
        if (count > std::numeric_limits<std::size_t>::max() / elements) {
            // Saturated, unless a later dimension is empty.
            for (USHORT e = d; e < array->cDims; ++e) {
                if (array->rgsabound[e].cElements == 0) return 0;
            }
            return std::numeric_limits<std::size_t>::max();
        }
        count *= elements;
    }
    return count;
}

// The count of dimension `dimension` as SafeArrayGetLBound numbers them
// (1 is the leftmost, stored last); 0 for a dimension the array lacks.
inline ULONG safearray_dimension_count(const SAFEARRAY* array, UINT dimension) noexcept {
    if (!array || dimension == 0 || dimension > array->cDims) return 0;
    return array->rgsabound[array->cDims - dimension].cElements;
}

// Whether `decimal` has a decimal's form: a scale of at most 28 and no
// sign bit but the top one. The platform's conversions of one without it
// read outside their tables.
inline bool decimal_is_sound(const DECIMAL& decimal) noexcept {
    return decimal.scale <= 28 && !(decimal.sign & 0x7F);
}

// Why a value was refused: the status a method answers with and a
// description naming what the caller gave. An accepted value has S_OK.
struct variant_refusal {
    HRESULT status = S_OK;
    std::wstring description;
    explicit operator bool() const noexcept { return FAILED(status); }
};

// What one parameter takes beyond a sound structure.
struct variant_rules {
    // Whether the parameter takes a value of this type at the top; null
    // takes every type (the method then says what it makes of one).
    bool (*takes)(VARTYPE type) noexcept = nullptr;
    std::size_t visit_budget = kVariantVisitBudget;
    std::size_t nested_budget = kVariantNestedBudget;
    std::size_t inner_budget = kVariantInnerBudget;
    // Whether every type in the value, at any depth, must have a name. The
    // platform's own copy (a late-bound call's) refuses the others with a
    // bare status; a method that reads the value itself says what it makes
    // of them.
    bool named_types_only = false;
};

// Checks `value` and everything it refers to, without copying, without
// locking and without recursion (an explicit stack, as deep as the
// nesting limit). Refused, naming the type at the point of the fault:
// - a type the parameter does not take: DISP_E_BADVARTYPE, "The method
//   takes no value of VT_ARRAY | VT_I4.";
// - a reference or array of a type that has none (VT_BYREF | VT_EMPTY,
//   VT_ARRAY | VT 99, or flags other than those two), and with
//   named_types_only any type without a name: DISP_E_BADVARTYPE, "The type
//   VT_BYREF | VT_EMPTY is no type a value can have.";
// - a reference to nothing: DISP_E_BADVARTYPE, "The VT_BYREF | VT_I4 value
//   refers to nothing (a null reference).";
// - a record, or an array of records, with no record information:
//   DISP_E_BADVARTYPE, "The VT_RECORD value has no record information." /
//   "The VT_ARRAY | VT_RECORD value's array has no record information.";
// - a decimal, alone, by reference or as an element of an array of
//   variants, with a scale above 28 or sign bits other than the top one:
//   DISP_E_BADVARTYPE, "The VT_DECIMAL value is no decimal (scale 29, sign
//   0): a decimal has a scale of at most 28 and a sign of 0 or 128.";
// - an array without dimensions or with more than 64: DISP_E_BADVARTYPE,
//   "The VT_ARRAY | VT_I4 value's array has no dimensions." / "... has 65
//   dimensions; an array has at most 64.";
// - an array whose cbElements, element features (FADF_BSTR, FADF_VARIANT,
//   FADF_UNKNOWN, FADF_DISPATCH, FADF_RECORD) or stored type
//   (FADF_HAVEVARTYPE) disagree with the declared element type, an array
//   of records that claims a stored type or an interface id, and an array
//   of anything but interfaces that claims an interface id (FADF_HAVEIID):
//   DISP_E_BADVARTYPE, "The elements of the VT_ARRAY | VT_I4 value are not
//   of its type.";
// - an array whose counts multiply past what memory can address:
//   DISP_E_BADVARTYPE, "The VT_ARRAY | VT_I4 value's array claims more
//   elements than memory can hold.";
// - elements but no data: DISP_E_BADVARTYPE, "The data of the VT_ARRAY |
//   VT_VARIANT value cannot be reached.";
// - arrays of variants and references to variants nested more than
//   kMaxVariantNesting levels deep, or holding themselves through
//   references:
//   DISP_E_TYPEMISMATCH, "The VT_ARRAY | VT_VARIANT value nests more than
//   16 levels deep." (the type of the value given);
// - more elements visited than the budget: DISP_E_TYPEMISMATCH, "The
//   VT_ARRAY | VT_VARIANT value holds more than 16777216 elements in its
//   arrays of variants and references." (the type of the value given);
// - more arrays and references visited than their budget:
//   DISP_E_TYPEMISMATCH, "The VT_ARRAY | VT_VARIANT value holds more than
//   4096 arrays and references." (the type of the value given);
// - more elements in the arrays inside arrays of variants than their
//   budget: DISP_E_TYPEMISMATCH, "The VT_ARRAY | VT_VARIANT value holds
//   more than 1048576 elements in the arrays inside its arrays of
//   variants." (the type of the value given);
// - one array held by value (not through VT_BYREF) in two places, which
//   clearing the value would destroy twice, or inside itself:
//   DISP_E_TYPEMISMATCH, "The VT_ARRAY | VT_VARIANT value holds one array
//   in more than one place." / "The VT_ARRAY | VT_VARIANT value holds an
//   array inside itself." (the type of the value given). References may
//   share an array, and refer to one that is also held by value.
// A null array (VT_ARRAY with a null SAFEARRAY) is accepted: it holds
// nothing, and each method says what it makes of one. Throws only
// bad_alloc, for a description.
variant_refusal check_variant(const VARIANT& value, const variant_rules& rules = {});

// ---------------------------------------------------------------------------

namespace variant_check_detail {

inline std::wstring TypeName(VARTYPE type) { return vartype_name<wchar_t>(type); }

inline variant_refusal Refuse(HRESULT status, std::wstring description) {
    return {status, std::move(description)};
}

// The refusal of an array's shape, or none; `count` is its element count.
inline variant_refusal CheckArray(const SAFEARRAY* array, VARTYPE type, const vartype_row& element,
                                  std::size_t& count) {
    count = 0;
    if (array->cDims == 0) {
        return Refuse(DISP_E_BADVARTYPE, L"The " + TypeName(type) + L" value's array has no dimensions.");
    }
    if (array->cDims > kMaxArrayDimensions) {
        return Refuse(DISP_E_BADVARTYPE, L"The " + TypeName(type) + L" value's array has " +
                                             std::to_wstring(array->cDims) + L" dimensions; an array has at most " +
                                             std::to_wstring(kMaxArrayDimensions) + L".");
    }
    const bool sized = element.element_size == 0 ? array->cbElements != 0
                                                 : array->cbElements == element.element_size;
    bool agrees = sized && (array->fFeatures & kElementFeatures) == element.feature;
    // An array of records keeps its record information where another keeps
    // its stored type or interface id: a record array with either lies.
    if (element.kind == vartype_kind::record && (array->fFeatures & (FADF_HAVEVARTYPE | FADF_HAVEIID))) agrees = false;
    // An interface id belongs to an array of interfaces: the platform's copy
    // of another array that claims one gives its elements a pointer's size
    // over data of the old size, and the next copy reads past it.
    if (element.kind != vartype_kind::object && (array->fFeatures & FADF_HAVEIID)) agrees = false;
    if (agrees && (array->fFeatures & FADF_HAVEVARTYPE)) {
        VARTYPE stored = VT_EMPTY;
        agrees = SUCCEEDED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(array), &stored)) &&
                 stored == element.code;
    }
    if (!agrees) {
        return Refuse(DISP_E_BADVARTYPE, L"The elements of the " + TypeName(type) + L" value are not of its type.");
    }
    if (element.kind == vartype_kind::record) {
        // Copying and clearing records goes through the array's record
        // information, which nothing else vouches for.
        IRecordInfo* information = nullptr;
        if (FAILED(SafeArrayGetRecordInfo(const_cast<SAFEARRAY*>(array), &information)) || !information) {
            return Refuse(DISP_E_BADVARTYPE, L"The " + TypeName(type) + L" value's array has no record information.");
        }
        information->Release();
    }
    count = safearray_element_count(array);
    if (count > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / array->cbElements) {
        return Refuse(DISP_E_BADVARTYPE,
                      L"The " + TypeName(type) + L" value's array claims more elements than memory can hold.");
    }
    if (count && !array->pvData) {
        return Refuse(DISP_E_BADVARTYPE, L"The data of the " + TypeName(type) + L" value cannot be reached.");
    }
    return {};
}

}  // namespace variant_check_detail

inline variant_refusal check_variant(const VARIANT& value, const variant_rules& rules) {
    using namespace variant_check_detail;
    const VARTYPE given = V_VT(&value);
    if (rules.takes && !rules.takes(given)) {
        return Refuse(DISP_E_BADVARTYPE, L"The method takes no value of " + TypeName(given) + L".");
    }
    const auto too_deep = [&] {
        return Refuse(DISP_E_TYPEMISMATCH, L"The " + TypeName(given) + L" value nests more than " +
                                               std::to_wstring(kMaxVariantNesting) + L" levels deep.");
    };

    // The arrays of variants being walked, one per level at most.
    struct Level {
        const SAFEARRAY* array;
        const VARIANT* next;
        const VARIANT* end;
        int depth;  // of the elements
    };
    std::array<Level, kMaxVariantNesting + 1> levels;
    std::size_t open = 0;
    std::size_t visits = 0;
    std::size_t nested = 0;
    std::size_t inner = 0;
    // The arrays held by value so far, each of which the value's owner
    // destroys once; no more of them than the nested budget.
    std::vector<const SAFEARRAY*> owned;
    const auto too_many = [&] {
        return Refuse(DISP_E_TYPEMISMATCH, L"The " + TypeName(given) + L" value holds more than " +
                                               std::to_wstring(rules.nested_budget) + L" arrays and references.");
    };

    const VARIANT* current = &value;
    int depth = 0;
    for (;;) {
        if (current) {
            if (depth > kMaxVariantNesting) return too_deep();
            const VARTYPE type = V_VT(current);
            const VARTYPE base = type & VT_TYPEMASK;
            const vartype_row* row = find_vartype(base);
            const bool byref = (type & VT_BYREF) != 0;
            const bool array = (type & VT_ARRAY) != 0;
            const VARIANT* next = nullptr;
            if (rules.named_types_only && !vartype_has_name(type)) {
                return Refuse(DISP_E_BADVARTYPE, L"The type " + TypeName(type) + L" is no type a value can have.");
            }
            if (byref || array) {
                if (!row || row->kind == vartype_kind::nothing || (type & ~(VT_TYPEMASK | VT_BYREF | VT_ARRAY))) {
                    return Refuse(DISP_E_BADVARTYPE,
                                  L"The type " + TypeName(type) + L" is no type a value can have.");
                }
                if (byref && !V_BYREF(current)) {
                    return Refuse(DISP_E_BADVARTYPE,
                                  L"The " + TypeName(type) + L" value refers to nothing (a null reference).");
                }
                if (byref && ++visits > rules.visit_budget) break;
                if (byref && ++nested > rules.nested_budget) return too_many();
                if (array) {
                    const SAFEARRAY* held = byref ? *V_ARRAYREF(current) : V_ARRAY(current);
                    if (held) {
                        if (!byref && ++nested > rules.nested_budget) return too_many();
                        if (!byref) {
                            for (std::size_t l = 0; l < open; ++l) {
                                if (levels[l].array == held) {
                                    return Refuse(DISP_E_TYPEMISMATCH,
                                                  L"The " + TypeName(given) + L" value holds an array inside itself.");
                                }
                            }
                            if (std::find(owned.begin(), owned.end(), held) != owned.end()) {
                                return Refuse(DISP_E_TYPEMISMATCH, L"The " + TypeName(given) +
                                                                       L" value holds one array in more than one place.");
                            }
                            owned.push_back(held);
                        }
                        std::size_t count = 0;
                        variant_refusal refused = CheckArray(held, type, *row, count);
                        if (refused) return refused;
                        // An array reached from an element of an array of
                        // variants (open levels) lies inside one.
                        if (open && count > rules.inner_budget - inner) {
                            return Refuse(DISP_E_TYPEMISMATCH,
                                          L"The " + TypeName(given) + L" value holds more than " +
                                              std::to_wstring(rules.inner_budget) +
                                              L" elements in the arrays inside its arrays of variants.");
                        }
                        if (open) inner += count;
                        if (row->kind == vartype_kind::variant && count) {
                            if (depth + 1 > kMaxVariantNesting) return too_deep();
                            if (count > rules.visit_budget - visits) break;
                            visits += count;
                            const auto* elements = static_cast<const VARIANT*>(held->pvData);
                            levels[open++] = {held, elements, elements + count, depth + 1};
                        }
                    }
                } else if (base == VT_VARIANT) {
                    next = V_VARIANTREF(current);
                } else if (base == VT_RECORD && !V_RECORDINFO(current)) {
                    return Refuse(DISP_E_BADVARTYPE,
                                  L"The " + TypeName(type) + L" value has no record information.");
                }
            } else if (base == VT_RECORD && !V_RECORDINFO(current)) {
                return Refuse(DISP_E_BADVARTYPE, L"The " + TypeName(type) + L" value has no record information.");
            }
            if (base == VT_DECIMAL && !array) {
                const DECIMAL& decimal = byref ? *V_DECIMALREF(current) : V_DECIMAL(current);
                if (!decimal_is_sound(decimal)) {
                    return Refuse(DISP_E_BADVARTYPE,
                                  L"The " + TypeName(type) + L" value is no decimal (scale " +
                                      std::to_wstring(decimal.scale) + L", sign " + std::to_wstring(decimal.sign) +
                                      L"): a decimal has a scale of at most 28 and a sign of 0 or 128.");
                }
            }
            if (next) {
                current = next;
                ++depth;
                continue;
            }
        }
        // The next element that holds anything to walk: a plain scalar
        // holds nothing, so the common array of numbers and texts costs
        // one test per element.
        current = nullptr;
        while (open) {
            Level& level = levels[open - 1];
            while (level.next != level.end) {
                const VARIANT* element = level.next++;
                const VARTYPE type = V_VT(element);
                if ((type & ~VT_TYPEMASK) || type == VT_RECORD || type == VT_DECIMAL ||
                    (rules.named_types_only && !find_vartype(type))) {
                    current = element;
                    break;
                }
            }
            if (current) {
                depth = level.depth;
                break;
            }
            --open;
        }
        if (!current) return {};
    }
    return Refuse(DISP_E_TYPEMISMATCH, L"The " + TypeName(given) + L" value holds more than " +
                                           std::to_wstring(rules.visit_budget) +
                                           L" elements in its arrays of variants and references.");
}

}  // namespace quenbrook
