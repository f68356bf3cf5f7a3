#pragma once
// Exact conversion between decimal text and the two binary floating-point
// types of VT_R4 and VT_R8.
//
// The converter reads numbers itself because the platform's readers are
// not exact on every bitness it is built for: the 32-bit (i686)
// std::from_chars of MinGW-w64's libstdc++ misreads about one shortest
// double text in a million (the 64-bit one reads them all), and Wine's
// wcstod about 73 in a million. The same text must give the same value on
// both bitnesses.
//
// Reading gives the value nearest to the decimal number the text denotes
// (an exact half going to the even neighbour), on every platform and in
// every floating-point mode: it works on integers only. Most texts take a
// fast path (a 64-bit digit value times a 128-bit power of five, with a
// proven error bound); texts the fast path cannot decide take an exact
// big-integer path.
//
// Writing gives the text of the fewest significant digits that reads back
// to the same value (a plain whole number padded with zeros).

#include <cstdint>
#include <string>
#include <string_view>

namespace quenbrook::converter {

enum class NumberRead { ok, syntax, out_of_range };

// Accepted: an optional sign, digits with an optional point (at least one
// digit), an optional exponent (e or E, optional sign, digits); or "inf",
// "infinity", "nan" in any case, with an optional sign. No blanks. A
// finite number beyond the type's largest value is out of range; a number
// too small for the type rounds to a subnormal or to zero, keeping its sign.
// Read from the start of `text`, like std::from_chars: `length` receives
// how many characters the number took; what follows is left.
NumberRead ReadDoublePrefix(std::u16string_view text, double& value, std::size_t& length);
NumberRead ReadFloatPrefix(std::u16string_view text, float& value, std::size_t& length);

// Shortest round-trip text: "0.1", "-0", "1e+300", "8435687216474221000",
// "inf", "-inf", "nan", "-nan" (NaN payloads are not kept). Appended to `out`, or written to
// `out`, which has room for kNumberTextRoom units, all of which the writer
// may fill (the units past the text with what they will), giving the length.
inline constexpr std::size_t kNumberTextRoom = 32;
void WriteDouble(double value, std::u16string& out);
void WriteFloat(float value, std::u16string& out);
std::size_t WriteDouble(double value, char16_t* out);
std::size_t WriteFloat(float value, char16_t* out);

}  // namespace quenbrook::converter
