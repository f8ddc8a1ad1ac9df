/*
 * Builds the shared span code with the wide lane type on x86 and exports it through two thin
 * wrappers. On other processors both functions return 0, meaning no pixel was done, so the
 * caller's own loop handles the whole span.
 */
#include "reconstruction/solo_fpp_wide.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "reconstruction/wide_lanes.h"

namespace Zelk {

#if defined(__x86_64__) || defined(__i386__)
// The includes sit in an unnamed namespace, so this build of the span code has internal linkage
// and cannot be merged with one made from the same text elsewhere.
ZELK_WIDE_LANES_BEGIN

namespace {

#include "reconstruction/wide_lanes.inc"

using Lanes = WideLanes;

#include "reconstruction/solo_fpp_lanes.inc"

}  // namespace

int WideDepthSpan(const double (*poly)[5], double divisor, double phase_limit, const double* xs, const double* phase,
                  int count, double* z) {
  return DepthSpanInLanes(poly, divisor, phase_limit, xs, phase, count, z);
}

int WideBackProjectSpan(const double* rays, const double* zs, const double* R, const double* T, int count, double* xs,
                        double* ys) {
  return BackProjectSpanInLanes(rays, zs, R, T, count, xs, ys);
}

ZELK_WIDE_LANES_END
#else
int WideDepthSpan(const double (*)[5], double, double, const double*, const double*, int, double*) { return 0; }

int WideBackProjectSpan(const double*, const double*, const double*, const double*, int, double*, double*) { return 0; }
#endif

}  // namespace Zelk
