#pragma once
// Between the grammar and the automation runtime's VARIANT and SAFEARRAY:
// the reader puts what it reads straight into the VARIANT and its
// SAFEARRAY, the writer writes straight into the result BSTR, arrays go to
// the text from the SAFEARRAY element by element, and nothing goes
// through the runtime's own conversions.

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

#include "base/com_owners.h"
#include "servers/converter/grammar/value.h"

namespace quenbrook::converter {

// The typed value text of what a VARIANT holds, references followed,
// written straight into the BSTR returned: the VARIANT is one that
// server::Argument let through (its structure checked, no null reference,
// nested no deeper than the grammar writes). Objects, null arrays and
// types with no text throw ConversionError (not_writable). Arrays go from
// the SAFEARRAY to the text element by element, through the grammar's one
// array writer, without a Value of the whole array.
BSTR TypedValueText(const VARIANT& variant);

// The value that typed value text makes, read straight into `out`, which
// must be empty; it stays empty when this throws. An array is made at its
// size and its elements are read into it where they go.
void ReadVariant(std::u16string_view text, VARIANT& out);

// The characters of a BSTR in place; a null BSTR is the empty text.
std::u16string_view BstrView(BSTR text) noexcept;

}  // namespace quenbrook::converter
