#pragma once
// The automation types: one table of the VARTYPE codes, their names and
// what an array of each must look like, and how deep arrays of variants
// may nest. Portable (no Windows types): the converter's grammar is also
// built for the host, and the servers and the tool read the same rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quenbrook {

// Arrays of variants (and references to variants) nest at most this many
// levels deep: the converter writes and reads no deeper, and the servers
// refuse deeper values before they copy anything.
inline constexpr int kMaxVariantNesting = 16;

// The flags a type code may carry above its base type.
inline constexpr std::uint16_t kVtArray = 0x2000;
inline constexpr std::uint16_t kVtByref = 0x4000;
inline constexpr std::uint16_t kVtTypeMask = 0x0FFF;

// The SAFEARRAY features that say what kind of element an array holds
// (the values of FADF_RECORD, FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH and
// FADF_VARIANT); an array carries the one of its element type, or none.
inline constexpr std::uint16_t kFeatureRecord = 0x0020;
inline constexpr std::uint16_t kFeatureBstr = 0x0100;
inline constexpr std::uint16_t kFeatureUnknown = 0x0200;
inline constexpr std::uint16_t kFeatureDispatch = 0x0400;
inline constexpr std::uint16_t kFeatureVariant = 0x0800;
inline constexpr std::uint16_t kElementFeatures =
    kFeatureRecord | kFeatureBstr | kFeatureUnknown | kFeatureDispatch | kFeatureVariant;

// What a value of a base type holds, as far as copying and walking it go.
enum class vartype_kind : std::uint8_t {
    nothing,  // VT_EMPTY, VT_NULL: no data, so neither arrays nor references of them
    number,   // plain data kept in the value itself
    text,     // a BSTR
    object,   // an interface pointer
    variant,  // VT_VARIANT: only as an array's element or behind a reference
    record,   // a user-defined type described by its IRecordInfo
};

// One base type. `element_size` is what an array's cbElements must be
// (0: any, for records, whose size their record information tells).
struct vartype_row {
    std::uint16_t code;
    const char* name;
    vartype_kind kind;
    std::size_t element_size;
    std::uint16_t feature;  // the kind feature an array of this type carries
};

namespace vartype_detail {
inline constexpr std::size_t kPointer = sizeof(void*);
// A VARIANT: type and three reserved words, then a union as wide as two
// pointers (a record's data and its information) or 8 bytes.
inline constexpr std::size_t kVariant = 8 + (2 * kPointer > 8 ? 2 * kPointer : 8);
}  // namespace vartype_detail

inline constexpr vartype_row kVartypes[] = {
    {0, "VT_EMPTY", vartype_kind::nothing, 0, 0},
    {1, "VT_NULL", vartype_kind::nothing, 0, 0},
    {2, "VT_I2", vartype_kind::number, 2, 0},
    {3, "VT_I4", vartype_kind::number, 4, 0},
    {4, "VT_R4", vartype_kind::number, 4, 0},
    {5, "VT_R8", vartype_kind::number, 8, 0},
    {6, "VT_CY", vartype_kind::number, 8, 0},
    {7, "VT_DATE", vartype_kind::number, 8, 0},
    {8, "VT_BSTR", vartype_kind::text, vartype_detail::kPointer, kFeatureBstr},
    {9, "VT_DISPATCH", vartype_kind::object, vartype_detail::kPointer, kFeatureDispatch},
    {10, "VT_ERROR", vartype_kind::number, 4, 0},
    {11, "VT_BOOL", vartype_kind::number, 2, 0},
    {12, "VT_VARIANT", vartype_kind::variant, vartype_detail::kVariant, kFeatureVariant},
    {13, "VT_UNKNOWN", vartype_kind::object, vartype_detail::kPointer, kFeatureUnknown},
    {14, "VT_DECIMAL", vartype_kind::number, 16, 0},
    {16, "VT_I1", vartype_kind::number, 1, 0},
    {17, "VT_UI1", vartype_kind::number, 1, 0},
    {18, "VT_UI2", vartype_kind::number, 2, 0},
    {19, "VT_UI4", vartype_kind::number, 4, 0},
    {20, "VT_I8", vartype_kind::number, 8, 0},
    {21, "VT_UI8", vartype_kind::number, 8, 0},
    {22, "VT_INT", vartype_kind::number, 4, 0},
    {23, "VT_UINT", vartype_kind::number, 4, 0},
    {36, "VT_RECORD", vartype_kind::record, 0, kFeatureRecord},
};

namespace vartype_detail {
inline constexpr std::size_t kLastCode = 36;
// Position in kVartypes by code, or -1: a value's type is looked up once
// per element of an array of variants.
inline constexpr auto kByCode = [] {
    std::array<signed char, kLastCode + 1> positions{};
    for (auto& position : positions) position = -1;
    signed char position = 0;
    for (const vartype_row& row : kVartypes) positions[row.code] = position++;
    return positions;
}();
}  // namespace vartype_detail

// The row of a base type code (below 0x1000); null for a code with no row.
constexpr const vartype_row* find_vartype(std::uint16_t base) noexcept {
    if (base > vartype_detail::kLastCode) return nullptr;
    const int position = vartype_detail::kByCode[base];
    return position < 0 ? nullptr : &kVartypes[position];
}

// "VT_I4" for a base type code; null for a code with no name.
constexpr const char* vartype_base_name(std::uint16_t base) noexcept {
    const vartype_row* row = find_vartype(base);
    return row ? row->name : nullptr;
}

// Whether a code is a named base type with at most the VT_ARRAY (0x2000)
// and VT_BYREF (0x4000) flags.
constexpr bool vartype_has_name(std::uint16_t type) noexcept {
    return find_vartype(static_cast<std::uint16_t>(type & kVtTypeMask)) &&
           (type & ~(kVtTypeMask | kVtArray | kVtByref)) == 0;
}

// "VT_BYREF | VT_ARRAY | VT_I4" for a code with a name, "VT 999" for any
// other.
template <typename Char>
std::basic_string<Char> vartype_name(std::uint16_t type) {
    std::basic_string<Char> name;
    const auto append = [&](const char* ascii) {
        for (; *ascii; ++ascii) name.push_back(static_cast<Char>(*ascii));
    };
    if (!vartype_has_name(type)) {
        append("VT ");
        append(std::to_string(type).c_str());
        return name;
    }
    if (type & kVtByref) append("VT_BYREF | ");
    if (type & kVtArray) append("VT_ARRAY | ");
    append(vartype_base_name(static_cast<std::uint16_t>(type & kVtTypeMask)));
    return name;
}

}  // namespace quenbrook
