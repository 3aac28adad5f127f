// std::bit_cast for every build: the C++ library of the browser build (libc++ 13) does
// not have it yet, while both compilers have the builtin it rests on.
#pragma once

#include <type_traits>

namespace portable {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bit_cast needs types of one size");
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>,
                "bit_cast needs trivially copyable types");
  return __builtin_bit_cast(To, from);
}

}  // namespace portable
