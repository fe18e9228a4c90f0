// The horizontal pass runs the middle of a 2x enlargement in vectors over the interleaved source
// row: there each output of one parity reads the same weights as its neighbour of that parity,
// one source pixel further on. Everywhere else, and for other factors, it sums one value at a
// time. The vertical pass reads whole rows and runs in vectors everywhere. Either way each value is
// the same sum in the same order as the plain loops give, so the vectors change no byte.
#include "enhance/lanczos_kernel.h"

#include <emmintrin.h>

#include <cstring>

#include "enhance/float_vectors.h"

namespace kz::enhance {
namespace {

float Sum(const LanczosTaps& taps, int at, const float* source, int ch, int c) {
  const int* index = taps.index.data() + static_cast<std::size_t>(at) * taps.count;
  const float* weight = taps.weight.data() + static_cast<std::size_t>(at) * taps.count;
  float acc = 0.0f;
  for (int k = 0; k < taps.count; ++k) acc += weight[k] * source[index[k] * ch + c];
  return acc;
}

// Finds the pairs of taps (size outputs) that the horizontal pass may run in vectors.
void FindPairs(LanczosTaps& taps, int size) {
  taps.pair_first = taps.pair_end = 0;
  const int n = taps.count, pairs = size / 2;
  if (pairs == 0 || n == 0) return;
  const auto first = [&](int x) { return taps.index[static_cast<std::size_t>(x) * n]; };
  const auto matches = [&](int x, int ref) {
    const std::size_t at = static_cast<std::size_t>(x) * n,
                      ref_at = static_cast<std::size_t>(ref) * n;
    for (int k = 0; k < n; ++k) {
      if (taps.index[at + k] != first(x) + k) return false;
    }
    return first(x) - first(ref) == (x - ref) / 2 &&
           std::memcmp(&taps.weight[at], &taps.weight[ref_at], n * sizeof(float)) == 0;
  };
  const int ref = pairs / 2;
  const auto fits = [&](int p) {
    return matches(2 * p, 2 * ref) && matches(2 * p + 1, 2 * ref + 1);
  };
  if (!fits(ref)) return;
  int lo = ref, hi = ref + 1;
  while (lo > 0 && fits(lo - 1)) --lo;
  while (hi < pairs && fits(hi)) ++hi;
  taps.pair_first = lo;
  taps.pair_end = hi;
}

}  // namespace

LanczosTaps MakeLanczosTaps(double start, double size, int lo, int hi, int dst_size) {
  const double scale = dst_size / size;
  // Shrinking widens the kernel so that it also filters out what the smaller grid cannot hold.
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = kLanczosLobes * stretch;
  LanczosTaps taps;
  taps.count = static_cast<int>(std::ceil(support * 2.0)) + 1;
  taps.index.resize(static_cast<std::size_t>(dst_size) * taps.count);
  taps.weight.resize(taps.index.size());
  std::vector<double> w(taps.count);
  for (int x = 0; x < dst_size; ++x) {
    const double centre = start + (x + 0.5) / scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)) + 1;
    double sum = 0.0;
    for (int k = 0; k < taps.count; ++k) {
      w[k] = LanczosWeight((first + k - centre) / stretch);
      sum += w[k];
    }
    for (int k = 0; k < taps.count; ++k) {
      const std::size_t at = static_cast<std::size_t>(x) * taps.count + k;
      int i = first + k;
      if (i < lo) i = 2 * lo - 1 - i;
      if (i > hi) i = 2 * hi + 1 - i;
      taps.index[at] = std::clamp(i, lo, hi);  // a span of 1-2 pixels mirrors too far
      taps.weight[at] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
    }
  }
  FindPairs(taps, dst_size);
  return taps;
}

namespace {

template <int L>
[[gnu::always_inline]] inline void FilterRowWith(const std::uint8_t* in, int source_width, int ch,
                                                 const LanczosTaps& taps, int width,
                                                 FilterScratch& scratch, float* out) {
  using V = Floats<L>;
  const std::size_t length = static_cast<std::size_t>(source_width) * ch;
  scratch.source.resize(length);
  float* source = scratch.source.data();
  for (std::size_t i = 0; i < length; ++i) source[i] = in[i];
  constexpr int kMaxChannels = 4;
  // L pairs per step: ch vectors of each parity.
  int vector_first = taps.pair_first, vector_end = taps.pair_first;
  if (ch <= kMaxChannels) vector_end += (taps.pair_end - taps.pair_first) / L * L;
  for (int x = 0; x < width; ++x) {
    if (x == 2 * vector_first && vector_first < vector_end) x = 2 * vector_end;
    if (x >= width) break;
    for (int c = 0; c < ch; ++c) out[x * ch + c] = Sum(taps, x, source, ch, c);
  }
  if (vector_first == vector_end) return;
  const int n = taps.count;
  const std::size_t even = static_cast<std::size_t>(2 * vector_first) * n, odd = even + n;
  // From the interleaved position of (pixel, channel) to that of its first tap.
  const std::ptrdiff_t even_shift =
      (static_cast<std::ptrdiff_t>(taps.index[even]) - vector_first) * ch;
  const std::ptrdiff_t odd_shift =
      (static_cast<std::ptrdiff_t>(taps.index[odd]) - vector_first) * ch;
  const float* even_weight = taps.weight.data() + even;
  const float* odd_weight = taps.weight.data() + odd;
  for (int p = vector_first; p < vector_end; p += L) {
    float sums[2][L * kMaxChannels];
    for (int q = 0; q < ch; ++q) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(p) * ch + q * L;
      V e{}, o{};
      for (int k = 0; k < n; ++k) {
        e += Splat<V>(even_weight[k]) * Load<V>(source + at + even_shift + k * ch);
        o += Splat<V>(odd_weight[k]) * Load<V>(source + at + odd_shift + k * ch);
      }
      Store(&sums[0][q * L], e);
      Store(&sums[1][q * L], o);
    }
    for (int i = 0; i < L; ++i) {
      float* dst = out + static_cast<std::size_t>(2 * (p + i)) * ch;
      std::memcpy(dst, &sums[0][i * ch], ch * sizeof(float));
      std::memcpy(dst + ch, &sums[1][i * ch], ch * sizeof(float));
    }
  }
}

void FilterRowBaseline(const std::uint8_t* in, int source_width, int ch, const LanczosTaps& taps,
                       int width, FilterScratch& scratch, float* out) {
  FilterRowWith<4>(in, source_width, ch, taps, width, scratch, out);
}

[[gnu::target("avx2")]] void FilterRowAvx2(const std::uint8_t* in, int source_width, int ch,
                                           const LanczosTaps& taps, int width,
                                           FilterScratch& scratch, float* out) {
  FilterRowWith<8>(in, source_width, ch, taps, width, scratch, out);
}

}  // namespace

void FilterRow(const std::uint8_t* in, int source_width, int ch, const LanczosTaps& taps, int width,
               FilterScratch& scratch, float* out, SimdLevel level) {
  if (level == SimdLevel::kAvx2) {
    FilterRowAvx2(in, source_width, ch, taps, width, scratch, out);
  } else {
    FilterRowBaseline(in, source_width, ch, taps, width, scratch, out);
  }
}

namespace {

template <Rounding kRounding>
std::uint8_t RoundOne(float v) {
  v = std::clamp(v, 0.0f, 255.0f);
  if constexpr (kRounding == Rounding::kClampedHalfUp) {
    return static_cast<std::uint8_t>(v + 0.5f);
  } else {
    // Rounding is monotone and keeps 0 and 255, so clamping first changes nothing; the
    // fraction of a value that is not negative is exact.
    const int whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
  }
}

template <Rounding kRounding, int L>
[[gnu::always_inline]] inline Ints<L> RoundVector(Floats<L> v) {
  using V = Floats<L>;
  const V zero{}, top = Splat<V>(255.0f);
  v = v < zero ? zero : v;
  v = top < v ? top : v;
  if constexpr (kRounding == Rounding::kClampedHalfUp) {
    return __builtin_convertvector(v + Splat<V>(0.5f), Ints<L>);
  } else {
    const Ints<L> whole = __builtin_convertvector(v, Ints<L>);
    return whole - (v - __builtin_convertvector(whole, V) >= Splat<V>(0.5f));  // true is -1
  }
}

// 2 L values of 0..255 into as many bytes. (No lambda here: one would not be inlined in a build
// without optimisation, and a vector passed to it would cross the two levels' conventions.)
template <int L>
[[gnu::always_inline]] inline void StoreBytes(Ints<L> a, Ints<L> b, std::uint8_t* out) {
  if constexpr (L == 4) {
    const __m128i words =
        _mm_packs_epi32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
  } else {
    const __m128i a_words =
        _mm_packs_epi32(reinterpret_cast<__m128i>(__builtin_shufflevector(a, a, 0, 1, 2, 3)),
                        reinterpret_cast<__m128i>(__builtin_shufflevector(a, a, 4, 5, 6, 7)));
    const __m128i b_words =
        _mm_packs_epi32(reinterpret_cast<__m128i>(__builtin_shufflevector(b, b, 0, 1, 2, 3)),
                        reinterpret_cast<__m128i>(__builtin_shufflevector(b, b, 4, 5, 6, 7)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a_words, b_words));
  }
}

template <Rounding kRounding, int L>
[[gnu::always_inline]] inline void SumRowsWith(const float* mid, std::size_t stride, int first_row,
                                               const LanczosTaps& taps, int y, std::uint8_t* out) {
  using V = Floats<L>;
  const int count = taps.count;
  const int* index = taps.index.data() + static_cast<std::size_t>(y) * count;
  const float* weight = taps.weight.data() + static_cast<std::size_t>(y) * count;
  // The rows' places, looked up once; a strong reduction has more taps than fit here.
  constexpr int kKept = 32;
  const float* kept[kKept];
  std::vector<const float*> many;
  const float** rows = kept;
  if (count > kKept) {
    many.resize(count);
    rows = many.data();
  }
  for (int k = 0; k < count; ++k) rows[k] = mid + stride * (index[k] - first_row);
  std::size_t i = 0;
  for (; i + 2 * L <= stride; i += 2 * L) {
    V a{}, b{};
    for (int k = 0; k < count; ++k) {
      const V w = Splat<V>(weight[k]);
      a += w * Load<V>(rows[k] + i);
      b += w * Load<V>(rows[k] + i + L);
    }
    StoreBytes<L>(RoundVector<kRounding, L>(a), RoundVector<kRounding, L>(b), out + i);
  }
  for (; i < stride; ++i) {
    float acc = 0.0f;
    for (int k = 0; k < count; ++k) acc += weight[k] * rows[k][i];
    out[i] = RoundOne<kRounding>(acc);
  }
}

template <int L>
[[gnu::always_inline]] inline void SumRowsAt(const float* mid, std::size_t stride, int first_row,
                                             const LanczosTaps& taps, int y, Rounding rounding,
                                             std::uint8_t* out) {
  if (rounding == Rounding::kNearest) {
    SumRowsWith<Rounding::kNearest, L>(mid, stride, first_row, taps, y, out);
  } else {
    SumRowsWith<Rounding::kClampedHalfUp, L>(mid, stride, first_row, taps, y, out);
  }
}

void SumRowsBaseline(const float* mid, std::size_t stride, int first_row, const LanczosTaps& taps,
                     int y, Rounding rounding, std::uint8_t* out) {
  SumRowsAt<4>(mid, stride, first_row, taps, y, rounding, out);
}

[[gnu::target("avx2")]] void SumRowsAvx2(const float* mid, std::size_t stride, int first_row,
                                         const LanczosTaps& taps, int y, Rounding rounding,
                                         std::uint8_t* out) {
  SumRowsAt<8>(mid, stride, first_row, taps, y, rounding, out);
}

}  // namespace

void SumRows(const float* mid, std::size_t stride, int first_row, const LanczosTaps& taps, int y,
             Rounding rounding, std::uint8_t* out, SimdLevel level) {
  if (level == SimdLevel::kAvx2) {
    SumRowsAvx2(mid, stride, first_row, taps, y, rounding, out);
  } else {
    SumRowsBaseline(mid, stride, first_row, taps, y, rounding, out);
  }
}

}  // namespace kz::enhance
