#include "servers/cao/board.h"

#include <array>
#include <compare>
#include <limits>
#include <map>
#include <mutex>

#include "base/com_owners.h"
#include "base/variant_check.h"
#include "base/vartype.h"
#include "servers/cao/options.h"
#include "servers/common/server_kit.h"

namespace quenbrook::cao {
namespace {

using server::error;

// One variable of the board: a data area of many slots or a status item
// of one, and what it reads before anything was written to it.
struct BoardArea {
    std::wstring_view name;
    int slots;
    VARTYPE initial_type;  // VT_EMPTY, VT_BSTR or VT_I4
    const wchar_t* initial_text;
};

constexpr std::array<BoardArea, 5> kAreas{{
    {L"InputArea", 4096, VT_EMPTY, nullptr},
    {L"OutputArea", 4096, VT_EMPTY, nullptr},
    {L"DeviceStatus", 1, VT_BSTR, L"Running"},
    {L"ErrorCount", 1, VT_I4, nullptr},
    {L"Watchdog", 1, VT_I4, nullptr},
}};

// The generated tags that the option Names adds: one slot each, empty at
// first.
constexpr std::wstring_view kTagPrefix = L"Tag";
constexpr BoardArea kTag{L"", 1, VT_EMPTY, nullptr};

BoardSettings OpenBoard(std::wstring_view option);

constexpr std::array<Provider, 1> kProviders{{
    {L"CaoProv.hilscher.CIF32", &OpenBoard},
}};

std::vector<OptionValue> Parse(std::wstring_view option, std::span<const OptionKey> keys) {
    try {
        return ParseOptions(option, keys);
    } catch (const option_error& e) {
        throw error(E_INVALIDARG, e.description());
    }
}

BoardSettings OpenBoard(std::wstring_view option) {
    static constexpr OptionKey kKeys[] = {
        {L"Board", 0, 3, 0},
        {L"Timeout", 0, 60000, 10},
        {L"ResetTimeout", 0, 60000, 10000},
        {L"Names", 0, 1000000, 0},
    };
    const std::vector<OptionValue> values = Parse(option, kKeys);
    BoardSettings settings;
    settings.board = static_cast<int>(values[0].value);
    settings.timeout_ms = static_cast<int>(values[1].value);
    settings.reset_timeout_ms = static_cast<int>(values[2].value);
    settings.generated_names = static_cast<int>(values[3].value);
    return settings;
}

// "Tag" and the number, at least five digits: Tag00001.
std::wstring_view WriteTagName(int number, NameBuffer& buffer) noexcept {
    wchar_t digits[12];
    int length = 0;
    for (unsigned rest = static_cast<unsigned>(number); rest != 0 || length < 5; rest /= 10) {
        digits[length++] = static_cast<wchar_t>(L'0' + rest % 10);
    }
    std::size_t at = kTagPrefix.copy(buffer.data(), kTagPrefix.size());
    while (length > 0) buffer[at++] = digits[--length];
    return {buffer.data(), at};
}

std::wstring TagName(int number) {
    NameBuffer buffer;
    return std::wstring(WriteTagName(number, buffer));
}

std::wstring NameList(const BoardSettings& settings) {
    std::wstring list;
    for (const BoardArea& area : kAreas) {
        if (!list.empty()) list += L", ";
        list += area.name;
    }
    if (settings.generated_names > 0) {
        list += L", and " + TagName(1);
        if (settings.generated_names > 1) list += L" to " + TagName(settings.generated_names);
    }
    return list;
}

// The generated tag that `name` denotes under `settings`, or 0.
int TagNumber(const BoardSettings& settings, std::wstring_view name) {
    if (name.size() <= kTagPrefix.size() || !SameName(name.substr(0, kTagPrefix.size()), kTagPrefix)) {
        return 0;
    }
    long number = 0;
    for (wchar_t c : name.substr(kTagPrefix.size())) {
        if (c < L'0' || c > L'9') return 0;
        number = number * 10 + (c - L'0');
        if (number > settings.generated_names) return 0;
    }
    const int tag = static_cast<int>(number);
    return tag >= 1 && SameName(TagName(tag), name) ? tag : 0;
}

const BoardArea* FindArea(std::wstring_view name) noexcept {
    for (const BoardArea& area : kAreas) {
        if (SameName(area.name, name)) return &area;
    }
    return nullptr;
}

// The board's memory: one value per (board, variable, offset), for the
// life of the process (of this DLL, strictly: it goes when the DLL is
// unloaded, which COM does only when no object of it is left).
struct MemoryKey {
    int board;
    std::wstring name;
    int offset;
    auto operator<=>(const MemoryKey&) const = default;
};

class BoardMemory {
public:
    // Copies the value at `key` into `out`; false when nothing was written there.
    bool Read(const MemoryKey& key, VARIANT* out) {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end()) return false;
        const HRESULT status = VariantCopy(out, found->second.addressof());
        if (FAILED(status)) throw error(status, L"The kept value could not be copied.");
        return true;
    }
    void Write(const MemoryKey& key, unique_variant value) {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(key, std::move(value));
    }

private:
    std::mutex mutex_;
    std::map<MemoryKey, unique_variant> values_;
};

BoardMemory& Memory() {
    static BoardMemory memory;
    return memory;
}

// The plain data types a board keeps, alone or as array elements: what
// the type table calls data, with variants only as an array's elements.
bool IsPlainData(VARTYPE base, bool array) noexcept {
    const vartype_row* row = find_vartype(base);
    if (!row) return false;
    switch (row->kind) {
        case vartype_kind::nothing: return !array;
        case vartype_kind::variant: return array;
        case vartype_kind::number:
        case vartype_kind::text: return true;
        default: return false;
    }
}

// The elements of an array, which the structural check has already
// bounded; none for a null array.
std::int64_t ElementCount(const SAFEARRAY* array) noexcept {
    const std::size_t count = safearray_element_count(array);
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(count < most ? count : most);
}

// The number of slots a value takes: one for a value that is no array,
// one per element for an array (an element of a VT_VARIANT array takes one
// slot whatever it holds).
std::int64_t SlotsOf(const VARIANT& value) noexcept {
    return (V_VT(&value) & VT_ARRAY) ? ElementCount(V_ARRAY(&value)) : 1;
}

// Refuses what a board cannot keep: objects, records, references inside
// arrays, and types that are no plain data.
void CheckKeepable(const VARIANT& value, const std::wstring& name) {
    const VARTYPE type = V_VT(&value);
    const VARTYPE base = type & VT_TYPEMASK;
    if (type & VT_BYREF) {
        throw error(DISP_E_TYPEMISMATCH,
                    L"The variable " + name + L" cannot keep a reference (" + TypeText(type) +
                        L") inside an array: write the values themselves.");
    }
    if (base == VT_DISPATCH || base == VT_UNKNOWN) {
        throw error(DISP_E_TYPEMISMATCH, L"The variable " + name +
                                             L" keeps data, not objects: a value of " +
                                             TypeText(type) + L" cannot be written.");
    }
    const bool array = (type & VT_ARRAY) != 0;
    if ((type & ~(VT_ARRAY | VT_TYPEMASK)) || !IsPlainData(base, array)) {
        throw error(DISP_E_TYPEMISMATCH,
                    L"The variable " + name + L" cannot keep a value of " + TypeText(type) + L".");
    }
    if (!array || base != VT_VARIANT || !V_ARRAY(&value)) return;
    const safearray_data elements(V_ARRAY(&value));
    if (!elements) {
        throw error(DISP_E_TYPEMISMATCH,
                    L"The elements of the array written to " + name + L" cannot be read.");
    }
    const VARIANT* data = elements.data<VARIANT>();
    const std::int64_t count = ElementCount(V_ARRAY(&value));
    for (std::int64_t i = 0; i < count; ++i) CheckKeepable(data[i], name);
}

MemoryKey KeyOf(const VariablePlace& place) { return {place.board, place.name, place.offset}; }

const BoardArea* AreaOf(const VariablePlace& place) noexcept {
    const BoardArea* area = FindArea(place.name);
    return area ? area : &kTag;
}

}  // namespace

const Provider& FindProvider(std::wstring_view name) {
    std::wstring offered;
    for (const Provider& provider : kProviders) {
        if (SameName(provider.name, name)) return provider;
        if (!offered.empty()) offered += L", ";
        offered += Quoted(provider.name);
    }
    throw error(E_INVALIDARG,
                L"The provider " + Quoted(name) + L" is not known; this server offers " + offered + L".");
}

std::size_t VariableNameCount(const BoardSettings& settings) noexcept {
    return kAreas.size() + static_cast<std::size_t>(settings.generated_names);
}

std::wstring_view VariableName(std::size_t position, NameBuffer& buffer) noexcept {
    if (position < kAreas.size()) return kAreas[position].name;
    return WriteTagName(static_cast<int>(position - kAreas.size() + 1), buffer);
}

VariablePlace OpenVariable(const BoardSettings& settings, std::wstring_view name,
                           std::wstring_view option) {
    VariablePlace place;
    place.board = settings.board;
    int slots = 0;
    if (const BoardArea* area = FindArea(name)) {
        place.name = area->name;
        slots = area->slots;
    } else if (const int tag = TagNumber(settings, name)) {
        place.name = TagName(tag);
        slots = kTag.slots;
    } else {
        throw error(E_INVALIDARG, L"The board has no variable " + Quoted(name) +
                                      L"; its variables are " + NameList(settings) + L".");
    }
    const OptionKey keys[] = {
        {L"Offset", 0, slots - 1, 0},
        {L"Size", 1, slots, 1},
    };
    const std::vector<OptionValue> values = Parse(option, keys);
    place.offset = static_cast<int>(values[0].value);
    place.size = static_cast<int>(values[1].value);
    if (place.offset + place.size > slots) {
        const int left = slots - place.offset;
        throw error(E_INVALIDARG,
                    L"The value " + Quoted(values[1].text) + L" of the option Size is out of range: " +
                        place.name + L" has " + std::to_wstring(slots) + L" slots, so from Offset " +
                        std::to_wstring(place.offset) + L" Size must be from 1 to " +
                        std::to_wstring(left) + L".");
    }
    return place;
}

void ReadValue(const VariablePlace& place, VARIANT* value) {
    VariantInit(value);
    if (Memory().Read(KeyOf(place), value)) return;
    const BoardArea* area = AreaOf(place);
    if (area->initial_type == VT_BSTR) {
        V_BSTR(value) = SysAllocString(area->initial_text);
        if (!V_BSTR(value)) throw std::bad_alloc();
        V_VT(value) = VT_BSTR;
    } else if (area->initial_type == VT_I4) {
        V_VT(value) = VT_I4;
        V_I4(value) = 0;
    }
}

void WriteValue(const VariablePlace& place, const VARIANT& value) {
    unique_variant copy;
    // A reference is read through: the board keeps the value it refers to.
    // (VariantCopyInd does not change its source; it is only not declared
    // const.)
    const HRESULT status = VariantCopyInd(copy.addressof(), const_cast<VARIANT*>(&value));
    if (FAILED(status)) {
        throw error(DISP_E_TYPEMISMATCH, L"The value of " + TypeText(V_VT(&value)) +
                                             L" written to " + place.name +
                                             L" cannot be read.");
    }
    CheckKeepable(copy.get(), place.name);
    const std::int64_t slots = SlotsOf(copy.get());
    if (slots > place.size) {
        throw error(DISP_E_OVERFLOW,
                    L"The value does not fit: it takes " + std::to_wstring(slots) +
                        L" slots (one per array element), but the variable " + place.name +
                        L", opened at Offset " + std::to_wstring(place.offset) + L" with Size " +
                        std::to_wstring(place.size) + L", has " + std::to_wstring(place.size) +
                        L".");
    }
    Memory().Write(KeyOf(place), std::move(copy));
}

std::wstring TypeText(VARTYPE type) {
    std::wstring text = L"type " + std::to_wstring(type);
    if (vartype_has_name(type)) text += L" (" + vartype_name<wchar_t>(type) + L")";
    return text;
}

}  // namespace quenbrook::cao
