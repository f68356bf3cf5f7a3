#pragma once
// Between the grammar's portable values and the automation runtime's
// VARIANT and SAFEARRAY. Array data is copied through SafeArrayAccessData
// in one piece for numeric element types; nothing goes through the
// runtime's own conversions.

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

// The value a VARIANT holds, references followed. Objects, null arrays or
// references, and types with no text throw ConversionError (not_writable).
Value FromVariant(const VARIANT& variant);

// Fills `out`, which must be empty; it stays empty when this throws.
void ToVariant(const Value& value, VARIANT& out);

std::u16string FromBstr(BSTR text);  // a null text is the empty text
// Throws std::bad_alloc when the runtime has no memory for it.
BSTR ToBstr(std::u16string_view text);

}  // namespace quenbrook::converter
