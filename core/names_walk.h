#pragma once
// Walks a names value element by element, handing each element's text to
// `append`: an array in storage order, an object through its standard
// enumerator. Anything else cannot be walked and fails before the first
// element.

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace quenbrook {

// The number of elements when it is known up front (arrays), else 0.
std::size_t CountNames(const VARIANT& names) noexcept;

void WalkNames(const VARIANT& names, const std::function<void(std::wstring_view)>& append);

}  // namespace quenbrook
