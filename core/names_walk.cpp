#include "core/names_walk.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/com_owners.h"
#include "base/variant_check.h"
#include "core/component_call.h"

namespace quenbrook {
namespace {

constexpr std::wstring_view kStep = L"the walk of the variable names";

failure CannotWalk(VARTYPE type) {
    return failure(DISP_E_TYPEMISMATCH,
                   L"The variable names cannot be listed: the names value (type " +
                       std::to_wstring(type) + L") is neither an array nor an enumerable object.",
                   std::wstring(kStep));
}

// A variant reached through a VT_BYREF | VT_VARIANT reference, else itself.
const VARIANT& ReadThrough(const VARIANT& value) {
    if (V_VT(&value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&value))
        return *V_VARIANTREF(&value);
    return value;
}

// Hands over one element's text: text unchanged, anything else through the
// standard conversion to VT_BSTR.
void AppendElement(const VARIANT& element, std::size_t index,
                   const std::function<void(std::wstring_view)>& append) {
    const VARIANT* value = &ReadThrough(element);
    if (V_VT(value) == VT_BSTR) {
        append(bstr_view(V_BSTR(value)));
        return;
    }
    // The standard conversion makes an empty text of an empty element; an
    // enumerator that reports slots it never wrote hands out nothing else,
    // up to the bound, so it is not asked.
    if (V_VT(value) == VT_EMPTY) {
        append({});
        return;
    }
    // An element of an array of decimals has had no check of its form.
    const DECIMAL* decimal = V_VT(value) == VT_DECIMAL              ? &V_DECIMAL(value)
                             : V_VT(value) == (VT_BYREF | VT_DECIMAL) ? V_DECIMALREF(value)
                                                                      : nullptr;
    if (decimal && !decimal_is_sound(*decimal)) {
        throw failure(DISP_E_OVERFLOW,
                      L"Variable name " + std::to_wstring(index + 1) + L" (type " + std::to_wstring(V_VT(value)) +
                          L") cannot be turned into text: it is no decimal (scale " +
                          std::to_wstring(decimal->scale) + L", sign " + std::to_wstring(decimal->sign) + L").",
                      std::wstring(kStep));
    }
    unique_variant converted;
    const HRESULT status =
        VariantChangeType(converted.addressof(), const_cast<VARIANT*>(value), 0, VT_BSTR);
    if (FAILED(status)) {
        throw failure(status,
                      L"Variable name " + std::to_wstring(index + 1) + L" (type " +
                          std::to_wstring(V_VT(value)) + L") cannot be turned into text.",
                      std::wstring(kStep));
    }
    append(bstr_view(V_BSTR(&converted.get())));
}

// Whether clearing the array would free its elements: texts or variants
// in an array of its own memory. Only then may they be freed early.
bool FreesElements(const SAFEARRAY* array, VARTYPE element_type) noexcept {
    const USHORT own = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
    const USHORT kind = element_type == VT_BSTR ? FADF_BSTR : element_type == VT_VARIANT ? FADF_VARIANT : 0;
    return kind && (array->fFeatures & kind) && !(array->fFeatures & own);
}

// Elements of every dimension, in storage order: the data is one block.
// The array keeps its elements (WalkOwnedArray frees them as it goes).
void WalkArray(SAFEARRAY* array, VARTYPE element_type, const std::function<void(std::wstring_view)>& append) {
    const std::size_t count = safearray_element_count(array);
    const safearray_data data(array);
    if (!data) {
        throw failure(data.status(), L"The array of variable names cannot be read.", std::wstring(kStep));
    }

    auto* bytes = data.data<unsigned char>();
    const ULONG size = array->cbElements;
    for (std::size_t i = 0; i < count; ++i) {
        void* at = bytes + i * size;
        if (element_type == VT_BSTR) {
            append(bstr_view(*static_cast<BSTR*>(at)));
        } else if (element_type == VT_VARIANT) {
            AppendElement(*static_cast<const VARIANT*>(at), i, append);
        } else if (element_type == VT_RECORD) {
            throw failure(DISP_E_TYPEMISMATCH,
                          L"The variable names cannot be listed: names that are records cannot be turned into text.",
                          std::wstring(kStep));
        } else {
            // Wrap the element in a VARIANT of its own type, by reference,
            // so that the standard conversion reads it in place.
            VARIANT element;
            VariantInit(&element);
            V_VT(&element) = static_cast<VARTYPE>(element_type | VT_BYREF);
            V_BYREF(&element) = at;
            AppendElement(element, i, append);
        }
    }
}

// Elements freed together. Freed one by one, each text's block is taken
// whole by the list's smaller copy of the next name and the rest of it is
// lost; freed side by side, the heap joins the blocks and the copies fill
// them (0.3 MB less for 100,000 names on 32-bit).
constexpr std::size_t kFreeBatch = 64;

// The last batch is this share of all the elements: about as many names
// as the list's copies of fit into the array's block once it is freed (a
// name's address takes 4 or 8 bytes there, the list's copy of a short name
// 32 or 48 bytes in the heap).
constexpr std::size_t kLastShare = 8;

// The texts of one batch of elements, read before the elements are freed
// and appended after.
class BatchTexts {
public:
    // Room for the texts of `count` elements from `first`, made once: grown
    // by doubling, the last batch's texts would need half as much again.
    void Reserve(const BSTR* first, std::size_t count) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < count; ++i) length += SysStringLen(first[i]);
        texts_.reserve(length);
        ends_.reserve(count);
    }
    void Reserve(const VARIANT*, std::size_t count) { ends_.reserve(count); }
    void Read(BSTR text, std::size_t) { Add(bstr_view(text)); }
    void Read(const VARIANT& value, std::size_t index) {
        AppendElement(value, index, [this](std::wstring_view text) { Add(text); });
    }
    // Appends the texts read and forgets them.
    void AppendTo(const std::function<void(std::wstring_view)>& append) {
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
            append(std::wstring_view(texts_).substr(begin, end - begin));
            begin = end;
        }
        texts_.clear();
        ends_.clear();
    }

private:
    void Add(std::wstring_view text) {
        texts_ += text;
        ends_.push_back(texts_.size());
    }
    std::wstring texts_;
    std::vector<std::size_t> ends_;
};

void FreeOwned(BSTR& text) noexcept {
    SysFreeString(text);
    text = nullptr;
}
void FreeOwned(VARIANT& value) noexcept { VariantClear(&value); }

// The elements of an array that the names value holds itself, its texts or
// variants, which the walk frees as it goes, a batch at a time. A batch's
// texts are read and its elements freed one batch ahead of appending them,
// so that the list's copies, and the list's own table while it is small,
// always find freed blocks to take: a copy made at the heap's free end
// would keep the memory freed below it from going back to the system. The
// last batch is the last eighth of the elements, and the array goes as
// well before they are appended: their copies take the array's block,
// which would otherwise stay empty in the heap, and the texts freed at the
// heap's end go back to the system (0.5 MB less in the working set and in
// private bytes after 100,000 names, on both bitnesses). A failure while a
// batch is read appends the names read before it and leaves the elements
// not yet freed to the array.
template <typename Element>
void WalkOwnedArray(VARIANT& names, const std::function<void(std::wstring_view)>& append) {
    SAFEARRAY* array = V_ARRAY(&names);
    const std::size_t count = safearray_element_count(array);
    const std::size_t last_batch = count - count / kLastShare;
    // The batch read and freed last, appended once the next one is freed too.
    BatchTexts ready;
    BatchTexts reading;
    {
        const safearray_data data(array);
        if (!data) {
            throw failure(data.status(), L"The array of variable names cannot be read.", std::wstring(kStep));
        }
        Element* elements = data.data<Element>();
        for (std::size_t first = 0; first < count;) {
            const std::size_t end = first < last_batch ? std::min(first + kFreeBatch, last_batch) : count;
            try {
                reading.Reserve(elements + first, end - first);
                for (std::size_t i = first; i < end; ++i) reading.Read(elements[i], i);
            } catch (...) {
                ready.AppendTo(append);
                reading.AppendTo(append);
                throw;
            }
            for (std::size_t i = first; i < end; ++i) FreeOwned(elements[i]);
            ready.AppendTo(append);
            std::swap(ready, reading);
            first = end;
        }
    }
    VariantClear(&names);  // its elements are all freed
    ready.AppendTo(append);
}

// Elements asked of an enumerator at a time: one call per element costs a
// call through the interface per name.
constexpr ULONG kBatch = 256;

failure EnumeratorFailure(HRESULT status, std::wstring description) {
    return failure(status, L"The variable names cannot be listed: " + description,
                   std::wstring(kStep));
}

// The elements an enumerator put into `batch`, each checked before it is
// read; the ones the check refuses are given up unfreed, as CheckedResult
// gives up a refused result.
class Batch {
public:
    Batch() {
        for (VARIANT& slot : slots_) VariantInit(&slot);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { Clear(); }
    VARIANT* data() noexcept { return slots_; }
    // Checks and frees every slot: an enumerator may have written more than
    // it reported.
    void Clear() noexcept {
        for (VARIANT& slot : slots_) {
            if (!check_variant(slot)) VariantClear(&slot);
            VariantInit(&slot);
        }
    }
    const VARIANT& Checked(ULONG i, std::size_t index) {
        const variant_refusal refused = check_variant(slots_[i]);
        if (refused) {
            VariantInit(&slots_[i]);
            throw EnumeratorFailure(refused.status, L"name " + std::to_wstring(index + 1) +
                                                        L" cannot be read: " + refused.description);
        }
        return slots_[i];
    }

private:
    VARIANT slots_[kBatch];
};

void WalkEnumerator(IUnknown* object, const std::function<void(std::wstring_view)>& append) {
    ComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(dispatch.GetAddressOf()))) || !dispatch) {
        throw failure(E_NOINTERFACE,
                      L"The variable names cannot be listed: the names object offers no "
                      L"IDispatch for its enumerator.",
                      std::wstring(kStep));
    }
    DISPPARAMS none{};
    VARIANT raw;
    VariantInit(&raw);
    SetErrorInfo(0, nullptr);
    HRESULT status = dispatch->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &raw, nullptr, nullptr);
    if (FAILED(status)) throw ComponentFailure(status, dispatch.Get(), IID_IDispatch, L"_NewEnum");
    const unique_variant result = CheckedResult(raw, L"_NewEnum");
    const VARIANT& got = result.get();
    IUnknown* unknown = (V_VT(&got) == VT_UNKNOWN || V_VT(&got) == VT_DISPATCH) ? V_UNKNOWN(&got)
                                                                               : nullptr;
    ComPtr<IEnumVARIANT> enumerator;
    if (!unknown || FAILED(unknown->QueryInterface(IID_PPV_ARGS(enumerator.GetAddressOf()))) ||
        !enumerator) {
        throw failure(E_NOINTERFACE,
                      L"The variable names cannot be listed: the names object's _NewEnum gave "
                      L"no IEnumVARIANT.",
                      std::wstring(kStep));
    }
    Batch batch;
    for (std::size_t index = 0;;) {
        ULONG fetched = 0;
        SetErrorInfo(0, nullptr);
        status = enumerator->Next(kBatch, batch.data(), &fetched);
        if (FAILED(status)) {
            throw ComponentFailure(status, enumerator.Get(), IID_IEnumVARIANT, L"IEnumVARIANT::Next");
        }
        if (status != S_OK && status != S_FALSE) {
            throw EnumeratorFailure(E_UNEXPECTED, L"the enumerator's Next answered " + StatusText(status) +
                                                      L", which is neither S_OK nor S_FALSE.");
        }
        if (fetched > kBatch) {
            throw EnumeratorFailure(E_UNEXPECTED, L"the enumerator reported " + std::to_wstring(fetched) +
                                                      L" names fetched when asked for " +
                                                      std::to_wstring(kBatch) + L".");
        }
        for (ULONG i = 0; i < fetched; ++i, ++index) {
            if (index == kMaxEnumeratedNames) {
                throw EnumeratorFailure(E_UNEXPECTED, L"the enumerator was still going after " +
                                                          std::to_wstring(kMaxEnumeratedNames) +
                                                          L" names; the list stops there.");
            }
            AppendElement(batch.Checked(i, index), index, append);
        }
        batch.Clear();
        if (status == S_FALSE || fetched == 0) return;
    }
}

SAFEARRAY* ArrayOf(const VARIANT& value) {
    if (!(V_VT(&value) & VT_ARRAY)) return nullptr;
    return (V_VT(&value) & VT_BYREF) ? (V_ARRAYREF(&value) ? *V_ARRAYREF(&value) : nullptr)
                                     : V_ARRAY(&value);
}

}  // namespace

std::size_t CountNames(const VARIANT& names) noexcept {
    const SAFEARRAY* array = ArrayOf(ReadThrough(names));
    return array ? safearray_element_count(array) : 0;
}

void WalkNames(VARIANT& names, const std::function<void(std::wstring_view)>& append) {
    const VARIANT& value = ReadThrough(names);
    const VARTYPE type = V_VT(&value);
    if (type & VT_ARRAY) {
        SAFEARRAY* array = ArrayOf(value);
        if (!array) return;  // an absent array has no elements
        const VARTYPE element_type = static_cast<VARTYPE>(type & VT_TYPEMASK);
        // An array reached through a reference is not the value's own.
        if (&value == &names && !(type & VT_BYREF) && FreesElements(array, element_type)) {
            if (element_type == VT_BSTR) WalkOwnedArray<BSTR>(names, append);
            else WalkOwnedArray<VARIANT>(names, append);
            return;
        }
        WalkArray(array, element_type, append);
        return;
    }
    const VARTYPE base = static_cast<VARTYPE>(type & ~VT_BYREF);
    if (base == VT_DISPATCH || base == VT_UNKNOWN) {
        IUnknown* object = (type & VT_BYREF) ? (V_UNKNOWNREF(&value) ? *V_UNKNOWNREF(&value) : nullptr)
                                             : V_UNKNOWN(&value);
        if (!object) throw CannotWalk(type);
        WalkEnumerator(object, append);
        return;
    }
    throw CannotWalk(type);
}

}  // namespace quenbrook
