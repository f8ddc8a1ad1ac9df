#pragma once

// Choice between the SSE2 kernels every x86-64 processor runs and their AVX2 forms, which work on
// twice as many lanes. Each kernel is written once (a *_lanes.inc) over a lane type, NarrowLanes
// (narrow_lanes.h) or WideLanes (wide_lanes.inc), and compiled for both: the AVX2 form does the same
// operations in the same order on each lane and is never built with FMA, so both paths give the
// same bits; the choice only changes speed.

namespace Zelk {

// True when the AVX2 kernels may run: the processor has AVX2 and they have not been turned off.
bool UseWideLanes();

// Turns the AVX2 kernels off (false) or back on where the processor has them (true), e.g. so that a
// test can compare both paths. Not meant to be changed while a computation runs.
void AllowWideLanes(bool allowed);

}  // namespace Zelk

// Functions between ZELK_WIDE_LANES_BEGIN and ZELK_WIDE_LANES_END are compiled for AVX2 (never FMA).
// Include every header before the BEGIN, so that no shared inline function gets an AVX2 body, keep
// what the region defines in an unnamed namespace but for the entry points, and call those only
// when UseWideLanes() is true.
#if defined(__clang__)
#define ZELK_WIDE_LANES_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZELK_WIDE_LANES_END _Pragma("clang attribute pop")
#else
#define ZELK_WIDE_LANES_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZELK_WIDE_LANES_END _Pragma("GCC pop_options")
#endif
