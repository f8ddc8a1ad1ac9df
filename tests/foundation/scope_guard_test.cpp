/*
 * Checks that a ScopeGuard runs its callable once when its scope ends, whether normally or while
 * an exception unwinds the stack.
 */
#include "foundation/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Zelk {
namespace {

TEST(ScopeGuard, RunsOnceWhenTheScopeEndsNormallyOrByException) {
  int runs = 0;
  { ScopeGuard guard([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  try {
    ScopeGuard guard([&] { ++runs; });
    throw std::runtime_error("open failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace Zelk
