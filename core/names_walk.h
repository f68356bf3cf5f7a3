#pragma once
// Walks a names value element by element, handing each element's text to
// `append`: an array in storage order, an object through its standard
// enumerator. Anything else cannot be walked and fails before the first
// element. The value has passed the structural check (CheckedResult);
// what an enumerator hands out is checked element by element.
//
// The value belongs to the caller, who clears it afterwards; an array of
// texts or variants that it holds itself gives up its elements a few dozen
// at a time, each batch read and freed just before its names are appended,
// and the array itself before the last eighth of them. The texts are then
// freed while they are still in the cache, and side by side, so that the
// heap joins their blocks and a list that copies them can reuse that
// memory whole: a long list does not need room for every name twice. The
// value is empty (VT_EMPTY) after such a walk has gone through.

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace quenbrook {

// An enumerator that has not ended after this many names is stopped with a
// report: the names listed so far stay.
inline constexpr std::size_t kMaxEnumeratedNames = 1000000;

// The number of elements when it is known up front (arrays), else 0.
std::size_t CountNames(const VARIANT& names) noexcept;

void WalkNames(VARIANT& names, const std::function<void(std::wstring_view)>& append);

}  // namespace quenbrook
