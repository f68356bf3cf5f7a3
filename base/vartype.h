#pragma once
// What the automation types are called in descriptions, and how deep
// arrays of variants may nest. Portable: the codes are the VARTYPE values,
// so the converter's grammar and the servers name a type the same way.

#include <cstdint>
#include <string>

namespace quenbrook {

// Arrays of variants (and references to variants) nest at most this many
// levels deep: the converter writes and reads no deeper, and the servers
// refuse deeper values before they copy anything.
inline constexpr int kMaxVariantNesting = 16;

// "VT_I4" for a base type code (below 0x1000); null for a code with no name.
inline const char* vartype_base_name(std::uint16_t base) noexcept {
    switch (base) {
    case 0: return "VT_EMPTY";
    case 1: return "VT_NULL";
    case 2: return "VT_I2";
    case 3: return "VT_I4";
    case 4: return "VT_R4";
    case 5: return "VT_R8";
    case 6: return "VT_CY";
    case 7: return "VT_DATE";
    case 8: return "VT_BSTR";
    case 9: return "VT_DISPATCH";
    case 10: return "VT_ERROR";
    case 11: return "VT_BOOL";
    case 12: return "VT_VARIANT";
    case 13: return "VT_UNKNOWN";
    case 14: return "VT_DECIMAL";
    case 16: return "VT_I1";
    case 17: return "VT_UI1";
    case 18: return "VT_UI2";
    case 19: return "VT_UI4";
    case 20: return "VT_I8";
    case 21: return "VT_UI8";
    case 22: return "VT_INT";
    case 23: return "VT_UINT";
    case 36: return "VT_RECORD";
    default: return nullptr;
    }
}

// Whether a code is a named base type with at most the VT_ARRAY (0x2000)
// and VT_BYREF (0x4000) flags.
inline bool vartype_has_name(std::uint16_t type) noexcept {
    return vartype_base_name(static_cast<std::uint16_t>(type & 0x0FFF)) && (type & ~0x6FFF) == 0;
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
    if (type & 0x4000) append("VT_BYREF | ");
    if (type & 0x2000) append("VT_ARRAY | ");
    append(vartype_base_name(static_cast<std::uint16_t>(type & 0x0FFF)));
    return name;
}

}  // namespace quenbrook
