#pragma once

// The SSE2 lane type the kernels are written over: 128-bit registers, two doubles or eight 16-bit
// pixels a step. Every x86-64 processor runs these; wide_lanes.inc has the AVX2 type with the same
// members, twice as many lanes, and each kernel's body (a *_lanes.inc) is compiled once for each.
// Where the two instruction sets differ, both forms give the same bits in every lane.

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zelk {

struct NarrowLanes {
  using Ints = __m128i;
  using Doubles = __m128d;
  static constexpr std::size_t kBytes = 16;    // bytes of one Ints
  static constexpr std::ptrdiff_t kWords = 8;  // 16-bit lanes of one Ints
  static constexpr int kDoubles = 2;

  // Integers.
  static Ints Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, Ints v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static Ints Words(std::int16_t w) { return _mm_set1_epi16(w); }
  static Ints Dwords(std::int32_t d) { return _mm_set1_epi32(d); }
  static Ints And(Ints a, Ints b) { return _mm_and_si128(a, b); }
  static Ints Or(Ints a, Ints b) { return _mm_or_si128(a, b); }
  static Ints Add16(Ints a, Ints b) { return _mm_add_epi16(a, b); }
  static Ints Sub16(Ints a, Ints b) { return _mm_sub_epi16(a, b); }
  static Ints MulLow16(Ints a, Ints b) { return _mm_mullo_epi16(a, b); }
  static Ints MulHighUnsigned16(Ints a, Ints b) { return _mm_mulhi_epu16(a, b); }
  static Ints ShiftLeft16(Ints a, int bits) { return _mm_slli_epi16(a, bits); }
  static Ints ShiftRight16(Ints a, int bits) { return _mm_srli_epi16(a, bits); }
  // Pairs of 16-bit lanes multiplied and added into 32-bit lanes.
  static Ints MulAdd16(Ints a, Ints b) { return _mm_madd_epi16(a, b); }
  static Ints Add32(Ints a, Ints b) { return _mm_add_epi32(a, b); }
  static Ints Greater32(Ints a, Ints b) { return _mm_cmpgt_epi32(a, b); }
  // The 16-bit lanes of the lower (higher) half of each 128-bit block, interleaved a, b.
  static Ints UnpackLow16(Ints a, Ints b) { return _mm_unpacklo_epi16(a, b); }
  static Ints UnpackHigh16(Ints a, Ints b) { return _mm_unpackhi_epi16(a, b); }
  // Results of UnpackLow16 (`low`) and UnpackHigh16 (`high`) of words in pixel order, widened to
  // 32 bits, back in pixel order: with one 128-bit block they are already.
  static void InPixelOrder(Ints low, Ints high, Ints* first, Ints* second) {
    *first = low;
    *second = high;
  }
  // kWords bytes from `at` in 16-bit lanes, in order.
  static Ints WordsOfBytes(const std::uint8_t* at) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
  }

  // Doubles.
  static Doubles Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, Doubles v) { _mm_storeu_pd(p, v); }
  static Doubles Set(double d) { return _mm_set1_pd(d); }
  static Doubles Zero() { return _mm_setzero_pd(); }
  // The 64-bit pattern `bits` in every lane.
  static Doubles Bits(std::uint64_t bits) { return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(bits))); }
  static Doubles Add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
  static Doubles Sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
  static Doubles Mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
  static Doubles Div(Doubles a, Doubles b) { return _mm_div_pd(a, b); }
  static Doubles Sqrt(Doubles a) { return _mm_sqrt_pd(a); }
  // a < b ? a : b and a > b ? a : b, lane by lane, NaNs and signed zeros included.
  static Doubles Min(Doubles a, Doubles b) { return _mm_min_pd(a, b); }
  static Doubles Max(Doubles a, Doubles b) { return _mm_max_pd(a, b); }
  static Doubles And(Doubles a, Doubles b) { return _mm_and_pd(a, b); }
  static Doubles AndNot(Doubles a, Doubles b) { return _mm_andnot_pd(a, b); }  // ~a & b
  static Doubles Or(Doubles a, Doubles b) { return _mm_or_pd(a, b); }
  static Doubles Xor(Doubles a, Doubles b) { return _mm_xor_pd(a, b); }
  // Comparisons give all ones or all zeros per lane. Less, greater and less-or-equal are false
  // where a NaN takes part; not-equal, not-greater and unordered are true.
  static Doubles Less(Doubles a, Doubles b) { return _mm_cmplt_pd(a, b); }
  static Doubles Greater(Doubles a, Doubles b) { return _mm_cmpgt_pd(a, b); }
  static Doubles LessOrEqual(Doubles a, Doubles b) { return _mm_cmple_pd(a, b); }
  static Doubles NotEqual(Doubles a, Doubles b) { return _mm_cmpneq_pd(a, b); }
  static Doubles NotGreater(Doubles a, Doubles b) { return _mm_cmpngt_pd(a, b); }
  static Doubles Unordered(Doubles a, Doubles b) { return _mm_cmpunord_pd(a, b); }
  // `yes` where the condition (a comparison's result) is set, else `no`.
  static Doubles Select(Doubles condition, Doubles yes, Doubles no) {
    return _mm_or_pd(_mm_and_pd(condition, yes), _mm_andnot_pd(condition, no));
  }
  // table[index[i]] for the lanes' indices.
  template <typename Index>
  static Doubles LookUp(const double* table, const Index* index) {
    return _mm_loadh_pd(_mm_load_sd(table + index[0]), table + index[1]);
  }
  // kDoubles 16-bit or 32-bit integers from `at` as doubles.
  static Doubles OfInt16(const std::int16_t* at) {
    std::int32_t two;
    std::memcpy(&two, at, sizeof two);
    const __m128i words = _mm_cvtsi32_si128(two);
    return _mm_cvtepi32_pd(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));
  }
  static Doubles OfInt32(const std::int32_t* at) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  }
  // 32-bit lanes `part` * kDoubles ... of `v` as doubles, `part` 0 or 1.
  static Doubles OfInt32(Ints v, int part) { return _mm_cvtepi32_pd(part == 0 ? v : _mm_shuffle_epi32(v, 0xee)); }
  // The x and y of kDoubles (x, y) pairs from `pairs`.
  static void Deinterleave(const double* pairs, Doubles* x, Doubles* y) {
    const __m128d first = _mm_loadu_pd(pairs);
    const __m128d second = _mm_loadu_pd(pairs + 2);
    *x = _mm_unpacklo_pd(first, second);
    *y = _mm_unpackhi_pd(first, second);
  }
  // Whether the condition (a comparison's result) is set in every lane.
  static bool All(Doubles condition) { return _mm_movemask_pd(condition) == 3; }
  // kDoubles / 2 pairs of doubles, the first from `first` on, each next one `stride` doubles further.
  static Doubles LoadPairs(const double* first, std::size_t /*stride*/) { return _mm_loadu_pd(first); }
  // One byte per lane from `out` on: 1 where the condition is set, else 0.
  static void StoreFlags(std::uint8_t* out, Doubles condition) {
    static const std::uint8_t kPairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::memcpy(out, kPairs[_mm_movemask_pd(condition)], 2);
  }
};

}  // namespace Zelk

#endif
