#pragma once
// Between the grammar's portable values and the automation runtime's
// VARIANT and SAFEARRAY. Array data is copied through SafeArrayAccessData
// in one piece for numeric element types; nothing goes through the
// runtime's own conversions.

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

#include "base/com_owners.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

// The typed value text of what a VARIANT holds, references followed: the
// VARIANT is one that server::Argument let through (no null reference,
// nested no deeper than the grammar writes). Objects, null arrays and
// types with no text throw ConversionError (not_writable). Arrays of VT_BSTR and VT_VARIANT go
// from the SAFEARRAY to the text element by element, without a Value of
// the whole array.
std::u16string TypedValueText(const VARIANT& variant);

// Fills `out`, which must be empty; it stays empty when this throws.
void ToVariant(const Value& value, VARIANT& out);

// The characters of a BSTR in place; a null BSTR is the empty text.
std::u16string_view BstrView(BSTR text) noexcept;
// Throws std::bad_alloc when the runtime has no memory for it.
BSTR ToBstr(std::u16string_view text);

}  // namespace quenbrook::converter
