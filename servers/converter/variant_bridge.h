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

// The value a VARIANT holds, references followed. Its texts are borrowed
// from the VARIANT's BSTRs: the VARIANT must outlive the value. Objects,
// null arrays or references, and types with no text throw
// ConversionError (not_writable).
Value FromVariant(const VARIANT& variant);

// The typed value text of what a VARIANT holds, as WriteTypedValueText
// writes it for FromVariant's value, written straight into the BSTR
// returned. Arrays of numbers, texts and variants go from the SAFEARRAY
// to the text element by element, without a Value of the whole array.
BSTR TypedValueText(const VARIANT& variant);

// The value that typed value text makes, read straight into `out`, which
// must be empty; it stays empty when this throws. An array is made at its
// size and its elements are read into it where they go.
void ReadVariant(std::u16string_view text, VARIANT& out);

// A scalar value (no array) into `out`, which must be empty; it stays
// empty when this throws.
void ToVariant(const Value& value, VARIANT& out);

// The characters of a BSTR in place; a null BSTR is the empty text.
std::u16string_view BstrView(BSTR text) noexcept;
TextValue BorrowBstr(BSTR text);
// Throws std::bad_alloc when the runtime has no memory for it.
BSTR ToBstr(std::u16string_view text);

}  // namespace quenbrook::converter
