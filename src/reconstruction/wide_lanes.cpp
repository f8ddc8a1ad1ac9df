/*
 * Holds the switch for the AVX2 kernels in one atomic flag, which starts as what the processor
 * supports and cannot be turned on without that support.
 */
#include "reconstruction/wide_lanes.h"

#include <atomic>

namespace Zelk {
namespace {

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<bool>& WideLanes() {
  static std::atomic<bool> wide{ProcessorHasAvx2()};
  return wide;
}

}  // namespace

bool UseWideLanes() { return WideLanes().load(std::memory_order_relaxed); }

void AllowWideLanes(bool allowed) { WideLanes().store(allowed && ProcessorHasAvx2(), std::memory_order_relaxed); }

}  // namespace Zelk
