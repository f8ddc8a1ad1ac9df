#include "reconstruction/solo_fpp_wide.h"

#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "reconstruction/wide_lanes.h"

namespace Zelk {

#if defined(__x86_64__) || defined(__i386__)
ZELK_WIDE_LANES_BEGIN

int WideDepthSpan(const double (*poly)[5], double divisor, double phase_limit, const double* xs,
                  const double* phase, int count, double* z) {
  __m256d c[4][5];
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 5; ++j) c[k][j] = _mm256_set1_pd(poly[k][j]);
  const __m256d d = _mm256_set1_pd(divisor);
  const __m256d limit = _mm256_set1_pd(phase_limit);
  const __m256d nan = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d x = _mm256_loadu_pd(xs + i);
    const __m256d phi = _mm256_loadu_pd(phase + i);
    __m256d h[4];
    for (int k = 0; k < 4; ++k) {
      __m256d v = _mm256_add_pd(_mm256_mul_pd(c[k][4], x), c[k][3]);
      v = _mm256_add_pd(_mm256_mul_pd(v, x), c[k][2]);
      v = _mm256_add_pd(_mm256_mul_pd(v, x), c[k][1]);
      h[k] = _mm256_add_pd(_mm256_mul_pd(v, x), c[k][0]);
    }
    const __m256d numerator = _mm256_add_pd(h[0], _mm256_mul_pd(phi, h[1]));
    const __m256d denominator = _mm256_add_pd(h[2], _mm256_mul_pd(phi, h[3]));
    const __m256d depth = _mm256_div_pd(_mm256_div_pd(numerator, denominator), d);
    // Ordered and signalling like _mm_cmplt_pd: a NaN phase is not valid.
    const __m256d valid = _mm256_cmp_pd(phi, limit, _CMP_LT_OS);
    _mm256_storeu_pd(z + i, _mm256_blendv_pd(nan, depth, valid));
  }
  return i;
}

int WideBackProjectSpan(const double* rays, const double* zs, const double* R, const double* T, int count,
                        double* xs, double* ys) {
  __m256d r[9];
  for (int k = 0; k < 9; ++k) r[k] = _mm256_set1_pd(R[k]);
  const __m256d t0 = _mm256_set1_pd(T[0]);
  const __m256d t1 = _mm256_set1_pd(T[1]);
  const __m256d t2 = _mm256_set1_pd(T[2]);
  const __m256d nan = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Rays of pixels 0 and 2 in one register, of 1 and 3 in the other, so that the in-half
    // unpacks give x and y in pixel order.
    const double* ray = rays + 2 * i;
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(ray)), _mm_loadu_pd(ray + 4), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(ray + 2)), _mm_loadu_pd(ray + 6), 1);
    const __m256d x = _mm256_unpacklo_pd(even, odd);
    const __m256d y = _mm256_unpackhi_pd(even, odd);
    const __m256d z = _mm256_loadu_pd(zs + i);
    const __m256d a00 = _mm256_sub_pd(_mm256_mul_pd(x, r[6]), r[0]);
    const __m256d a01 = _mm256_sub_pd(_mm256_mul_pd(x, r[7]), r[1]);
    const __m256d a10 = _mm256_sub_pd(_mm256_mul_pd(y, r[6]), r[3]);
    const __m256d a11 = _mm256_sub_pd(_mm256_mul_pd(y, r[7]), r[4]);
    const __m256d b0 = _mm256_sub_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(r[2], _mm256_mul_pd(x, r[8])), z), t0), _mm256_mul_pd(x, t2));
    const __m256d b1 = _mm256_sub_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(r[5], _mm256_mul_pd(y, r[8])), z), t1), _mm256_mul_pd(y, t2));
    const __m256d det = _mm256_sub_pd(_mm256_mul_pd(a00, a11), _mm256_mul_pd(a01, a10));
    const __m256d px = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(b0, a11), _mm256_mul_pd(a01, b1)), det);
    const __m256d py = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(a00, b1), _mm256_mul_pd(b0, a10)), det);
    const __m256d missing = _mm256_cmp_pd(z, z, _CMP_UNORD_Q);
    _mm256_storeu_pd(xs + i, _mm256_blendv_pd(px, nan, missing));
    _mm256_storeu_pd(ys + i, _mm256_blendv_pd(py, nan, missing));
  }
  return i;
}

ZELK_WIDE_LANES_END
#else
int WideDepthSpan(const double (*)[5], double, double, const double*, const double*, int, double*) { return 0; }

int WideBackProjectSpan(const double*, const double*, const double*, const double*, int, double*, double*) {
  return 0;
}
#endif

}  // namespace Zelk
