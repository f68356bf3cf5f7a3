#pragma once
// VT_DATE values and their ISO 8601 text.
//
// A date value counts days from 1899-12-30 00:00. Its whole part is the
// day, counted backwards for negative values; its fraction is always the
// time of day as a positive part (-1.25 is 1899-12-29 06:00). The range is
// 0100-01-01 to 9999-12-31, the proleptic Gregorian calendar throughout.
//
// Text: "YYYY-MM-DDThh:mm:ss.fff". Reading also takes "YYYY-MM-DD",
// "YYYY-MM-DDThh:mm", "...:ss" and any number of fraction digits, a blank
// in place of the T, and a lower-case t. The value read is the date value
// nearest to the exact moment written. Writing gives at least the
// milliseconds, and more fraction digits only for a value that lies
// between milliseconds, as many as it takes to read back the same value.
// Values between -1 and 0 (and negative zero) name the same moments as
// their positive counterparts and read back as those.

#include <string>
#include <string_view>

#include "servers/converter/grammar/text_buffer.h"

namespace quenbrook::converter {

inline constexpr double kEndOfDates = 2958466.0;        // 10000-01-01, just past the last
inline constexpr double kBeforeFirstDate = -657435.0;   // 0099-12-31, just before the first

enum class DateRead { ok, syntax, no_such_date, out_of_range };

DateRead ReadDate(std::u16string_view text, double& value);

// False when the value is no date of the range (NaN and infinities too);
// nothing is written then.
bool WriteDate(double value, TextBuffer& out);

}  // namespace quenbrook::converter
