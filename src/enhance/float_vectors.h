// Vectors of floats for the library's hot loops, in the compilers' own vector types, so that one
// loop compiles for the baseline and, inside a function with the AVX2 target, for AVX2. Each
// operation is the IEEE operation of every lane: a loop that keeps its sums in order gives the same
// bytes at any width. The helpers are forced inline so that they take the instruction set of the
// function they are used in.
#pragma once

#include <cstdint>

namespace kz::enhance {

// L floats, or L 32-bit integers, in one vector (a vector_size on an alias template would be
// dropped).
template <int L>
struct VectorOf;
template <>
struct VectorOf<4> {
  typedef float Floats __attribute__((vector_size(16)));
  typedef std::int32_t Ints __attribute__((vector_size(16)));
};
template <>
struct VectorOf<8> {
  typedef float Floats __attribute__((vector_size(32)));
  typedef std::int32_t Ints __attribute__((vector_size(32)));
};
template <int L>
using Floats = typename VectorOf<L>::Floats;
template <int L>
using Ints = typename VectorOf<L>::Ints;

template <class V>
[[gnu::always_inline]] inline V Load(const float* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void Store(float* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Lane 0 everywhere: a shuffle, which both GCC and clang turn into one broadcast, where building
// the vector lane by lane can cost an instruction per lane.
template <class V>
[[gnu::always_inline]] inline V Splat(float s) {
  const V v{s};
  if constexpr (sizeof(V) == 4 * sizeof(float)) {
    return __builtin_shufflevector(v, v, 0, 0, 0, 0);
  } else {
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
  }
}

}  // namespace kz::enhance
