/*
 * Checks ComputeNormalMap, which fits a plane to the valid points in a square window around a
 * pixel and turns its normal toward a viewpoint. Planes and spheres sampled through a pinhole
 * camera supply maps whose true normals are known, and small hand-made maps cover windows with too
 * few or collinear points. The tests go through one fixture whose scratch block survives from call
 * to call within a test, so growth, reuse and a refused allocation can be observed. The allocation
 * counts expected here start from zero in each test that reads them.
 */
#include "reconstruction/normal_map.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "foundation/memory.h"
#include "reconstruction/pinhole_surfaces.h"

namespace Zelk {
namespace {

using testing::AngleDegrees;
using testing::Dot;
using testing::OrganisedMap;
using testing::Pinhole;
using testing::Vec3;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Owns the scratch block the way a device model does between captures.
struct Scratch {
  // Null with size 0 is the valid starting state; the first successful call fills in both, and the
  // two must change together.
  void* block = nullptr;
  std::int64_t size = 0;
  ~Scratch() { MemoryFree(block); }
};

class NormalMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Results must not depend on the split; an odd team makes the blocks uneven.
    saved_threads_ = omp_get_max_threads();
    omp_set_num_threads(3);
    // Reinstalled before each test, so a replaced allocator cannot leak from one test into the
    // next.
    MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  }
  void TearDown() override {
    // The fixture's members are destroyed after TearDown, and Scratch then calls MemoryFree, so
    // the standard functions must be back in place by this point.
    MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
    omp_set_num_threads(saved_threads_);
  }

  // Runs one computation with the fixture's scratch and returns three doubles per pixel. The
  // output starts at -7, which no component of a unit normal can be, so a pixel left unwritten
  // fails the comparisons.
  std::vector<double> Normals(const OrganisedMap& map, unsigned radius, const Vec3& viewpoint) {
    std::vector<double> normals(map.points.size(), -7.0);
    ComputeNormalMap(map.points.data(), map.width, map.height, radius, normals.data(), viewpoint.data(),
                     &scratch_.block, &scratch_.size);
    return normals;
  }

  Scratch scratch_;
  int saved_threads_ = 1;
};

Vec3 NormalAt(const std::vector<double>& normals, const OrganisedMap& map, int u, int v) {
  // Pixels are stored row by row with three doubles each: in a map 64 wide, pixel (2, 1) starts at
  // 3 * (64 + 2) = 198. The cast widens the product before the multiplication.
  const double* n = normals.data() + 3 * (static_cast<long>(v) * map.width + u);
  return {n[0], n[1], n[2]};
}

// NaN coordinates mark a pixel without a point, so a test can then fill in just the pixels it
// needs.
OrganisedMap EmptyMap(int width, int height) {
  return {width, height, std::vector<double>(3 * static_cast<std::size_t>(width) * height, kNaN)};
}

TEST_F(NormalMapTest, FlatPlaneNormalTurnsTowardTheViewpoint) {
  // 19.5 and 14.5 are the midpoints of columns 0 to 39 and rows 0 to 29.
  const Pinhole camera{50.0, 19.5, 14.5};
  const OrganisedMap plane = testing::SamplePlane(camera, 40, 30, {0, 0, 1}, 100.0);
  // The plane lies at z = 100. Seen from the origin its normal must point down the z axis, and
  // from z = 200, on the other side, up it.
  const struct {
    Vec3 viewpoint;
    Vec3 expected;
  } cases[] = {{{0, 0, 0}, {0, 0, -1}}, {{0, 0, 200}, {0, 0, 1}}};
  for (const auto& c : cases) {
    const std::vector<double> normals = Normals(plane, 3, c.viewpoint);
    for (int v = 0; v < plane.height; ++v) {
      for (int u = 0; u < plane.width; ++u) {
        const Vec3 n = NormalAt(normals, plane, u, v);
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(n[k], c.expected[k], 1e-9) << u << "," << v << " viewpoint z " << c.viewpoint[2];
      }
    }
  }
}

TEST_F(NormalMapTest, TiltedPlanesGiveTheirAnalyticNormalFacingTheCamera) {
  const Pinhole camera{60.0, 31.5, 23.5};
  // The first four tilts give a negative offset and so already face the origin. The last has a
  // positive z and points away, which makes the comparison below use its negation.
  const Vec3 tilts[] = {{0.3, 0.0, -1.0}, {0.0, -0.5, -1.0}, {0.6, 0.4, -1.0}, {-1.2, 0.7, -1.0}, {0.1, 0.1, 1.0}};
  for (const Vec3& tilt : tilts) {
    const Vec3 n = testing::Normalised(tilt);
    const double offset = 500.0 * n[2];  // through (0, 0, 500)
    const OrganisedMap plane = testing::SamplePlane(camera, 64, 48, n, offset);
    const std::vector<double> normals = Normals(plane, 5, {0, 0, 0});
    // Border pixels count too: a clipped window holds fewer points, but they still lie on the
    // plane, so the fit is exact up to rounding.
    double worst = 0.0;
    for (int v = 0; v < plane.height; ++v) {
      for (int u = 0; u < plane.width; ++u) {
        const double* p = plane.At(u, v);
        ASSERT_FALSE(std::isnan(p[2]));
        const Vec3 got = NormalAt(normals, plane, u, v);
        // The camera sits at the origin, so the direction back to it is the negated point.
        const Vec3 to_camera{-p[0], -p[1], -p[2]};
        ASSERT_GT(Dot(got, to_camera), 0.0) << u << "," << v;
        ASSERT_NEAR(Dot(got, got), 1.0, 1e-12);
        worst = std::fmax(worst, AngleDegrees(got, Dot(n, to_camera) > 0 ? n : Vec3{-n[0], -n[1], -n[2]}));
      }
    }
    EXPECT_LT(worst, 1e-4) << "tilt " << tilt[0] << "," << tilt[1] << "," << tilt[2];
  }
}

TEST_F(NormalMapTest, SphereNormalsFollowTheSurfaceAndFaceTheCamera) {
  const Pinhole camera{400.0, 79.5, 59.5};
  const Vec3 centre{10.0, -5.0, 400.0};
  const double radius = 80.0;
  // The sphere projects to a disc of roughly 80 pixels radius near (89.5, 54.5), so the image
  // corners miss it and hold NaN, while its outline crosses the image.
  const OrganisedMap sphere = testing::SampleSphere(camera, 160, 120, centre, radius);
  const int r = 5;
  const std::vector<double> normals = Normals(sphere, r, {0, 0, 0});
  // A plane fitted over a curved window drifts from the true normal as the surface turns away
  // from the camera (the window's points crowd toward the far side), so the bound depends on
  // the viewing angle.
  int checked = 0;
  double worst_facing = 0.0;
  double worst_grazing = 0.0;
  for (int v = 0; v < sphere.height; ++v) {
    for (int u = 0; u < sphere.width; ++u) {
      const double* p = sphere.At(u, v);
      const Vec3 got = NormalAt(normals, sphere, u, v);
      if (std::isnan(p[2])) {
        EXPECT_EQ(got, (Vec3{0, 0, 1}));
        continue;
      }
      EXPECT_GT(Dot(got, {-p[0], -p[1], -p[2]}), 0.0) << u << "," << v;
      // The accuracy bounds apply to full windows alone. Near the image border or the outline the
      // points lie to one side of the pixel, which skews the fit; those pixels are held just to
      // the facing check above. The loops stop at the first gap they find.
      bool whole_window = u >= r && v >= r && u + r < sphere.width && v + r < sphere.height;
      for (int dv = -r; whole_window && dv <= r; ++dv) {
        for (int du = -r; whole_window && du <= r; ++du) whole_window = !std::isnan(sphere.At(u + du, v + dv)[2]);
      }
      if (!whole_window) continue;
      // On the visible side the outward direction already faces the camera, so it can be compared
      // with the result without matching signs.
      const Vec3 outward{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
      const double error = AngleDegrees(got, outward);
      if (AngleDegrees(outward, {-p[0], -p[1], -p[2]}) < 45.0) {
        worst_facing = std::fmax(worst_facing, error);
        ++checked;
      } else {
        worst_grazing = std::fmax(worst_grazing, error);
      }
    }
  }
  // Guards against an empty pass: if no pixel reached the comparison, worst_facing would stay 0
  // and meet its bound.
  EXPECT_GT(checked, 4000);
  EXPECT_LT(worst_facing, 0.5);
  EXPECT_LT(worst_grazing, 6.0);

  // The split over threads leaves no trace in the result.
  for (const int threads : {1, 2, 7, 16}) {
    // The reference was computed with the three threads set in SetUp. The vectors are compared for
    // exact equality, so even a different order of summation that changed the last digit would
    // show. TearDown restores the thread count.
    omp_set_num_threads(threads);
    EXPECT_EQ(Normals(sphere, r, {0, 0, 0}), normals) << threads << " threads";
  }
}

TEST_F(NormalMapTest, WindowNeedsThreeValidPoints) {
  // Pixel (2, 2) with radius 1; its neighbours lie on the plane x + z = 10 (unit normal (1, 0, 1) / √2).
  const double h = std::sqrt(0.5);
  const struct {
    std::vector<std::array<int, 2>> pixels;
    Vec3 expected;
  } cases[] = {
      {{{2, 2}}, {0, 0, 1}},
      {{{2, 2}, {3, 2}}, {0, 0, 1}},
      {{{2, 2}, {4, 4}, {0, 4}}, {0, 0, 1}},  // outside the window
      {{{2, 2}, {3, 2}, {2, 3}}, {-h, 0, -h}},
      {{{2, 2}, {1, 1}, {3, 1}}, {-h, 0, -h}},
  };
  // In the last case the three points also fall inside the window of (2, 1), which itself has
  // none, so that pixel must get the default normal despite a sufficient window.
  for (const auto& c : cases) {
    OrganisedMap map = EmptyMap(5, 5);
    for (const auto& px : c.pixels) {
      double* p = map.At(px[0], px[1]);
      p[0] = px[0];
      p[1] = px[1];
      // Places the point on the plane: pixel (3, 1) becomes (3, 1, 7), and 3 + 7 = 10.
      p[2] = 10.0 - px[0];
    }
    const std::vector<double> normals = Normals(map, 1, {0, 0, 0});
    const Vec3 got = NormalAt(normals, map, 2, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-12) << c.pixels.size() << " points";
    // A pixel without a point always gets the default normal, whatever its window holds.
    EXPECT_EQ(NormalAt(normals, map, 2, 1), (Vec3{0, 0, 1}));
  }
}

TEST_F(NormalMapTest, PointsOnOneLineHaveNoNormal) {
  // All five points of row 2 fall in the window of (2, 2), so the minimum of three is met.
  // Infinitely many planes contain one line, though, and the result is NaN, not the default (0, 0,
  // 1) given for too few points.
  OrganisedMap map = EmptyMap(5, 5);
  for (int u = 0; u < 5; ++u) {
    double* p = map.At(u, 2);
    p[0] = u, p[1] = 1.0, p[2] = 50.0;
  }
  const std::vector<double> normals = Normals(map, 2, {0, 0, 0});
  const Vec3 got = NormalAt(normals, map, 2, 2);
  for (double value : got) EXPECT_TRUE(std::isnan(value));
}

TEST_F(NormalMapTest, RadiusIsLimitedByHalfTheShorterSide) {
  const Pinhole camera{20.0, 3.5, 3.5};
  // The sphere covers the whole 8 x 8 image, so no gap blurs the effect of the radius.
  const OrganisedMap sphere = testing::SampleSphere(camera, 8, 8, {0, 0, 30}, 25.0);
  const std::vector<double> r3 = Normals(sphere, 3, {0, 0, 0});
  // Radii 5 and 1000 must match 3, which is (8 - 1) / 2 in integers: a window 7 wide is the
  // largest odd one that fits. Radius 2 must differ, or the equalities would prove nothing.
  EXPECT_EQ(Normals(sphere, 5, {0, 0, 0}), r3);
  EXPECT_EQ(Normals(sphere, 1000, {0, 0, 0}), r3);
  EXPECT_NE(Normals(sphere, 2, {0, 0, 0}), r3);
  for (unsigned radius : {0u, 4u}) {
    // Radius 0 leaves one point per window; so does any radius on a single row or column.
    const std::vector<double> single = Normals(sphere, 0, {0, 0, 0});
    for (std::size_t i = 0; i < single.size(); i += 3)
      EXPECT_EQ((Vec3{single[i], single[i + 1], single[i + 2]}), (Vec3{0, 0, 1}));
    // With one row the shorter side is 1, so a requested radius of 4 shrinks to 0 and the lone
    // point falls short of the three needed.
    const OrganisedMap row = testing::SampleSphere(camera, 8, 1, {0, 0, 30}, 25.0);
    const std::vector<double> thin = Normals(row, radius, {0, 0, 0});
    for (std::size_t i = 0; i < thin.size(); i += 3)
      EXPECT_EQ((Vec3{thin[i], thin[i + 1], thin[i + 2]}), (Vec3{0, 0, 1}));
  }
}

TEST_F(NormalMapTest, ScratchIsKeptAndOnlyGrows) {
  const Pinhole camera{50.0, 10.0, 10.0};
  const OrganisedMap small = testing::SamplePlane(camera, 20, 16, {0, 0, 1}, 100.0);
  const OrganisedMap large = testing::SamplePlane(camera, 30, 20, {0, 0, 1}, 100.0);

  Normals(small, 2, {0, 0, 0});
  ASSERT_NE(scratch_.block, nullptr);
  // The block takes 88 bytes per pixel, here 320 * 88 = 28160.
  EXPECT_EQ(scratch_.size, 20 * 16 * 88);
  const void* first = scratch_.block;
  EXPECT_EQ(MemoryGetStatistics().count_malloced, 1u);

  Normals(small, 2, {0, 0, 0});
  EXPECT_EQ(scratch_.block, first);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, 1u);

  // Growing from 320 to 600 pixels takes a new block and frees the old one, hence two allocations
  // and one release.
  Normals(large, 2, {0, 0, 0});
  EXPECT_EQ(scratch_.size, 30 * 20 * 88);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, 2u);
  EXPECT_EQ(MemoryGetStatistics().count_freed, 1u);

  Normals(small, 2, {0, 0, 0});  // a smaller map keeps the larger block
  EXPECT_EQ(scratch_.size, 30 * 20 * 88);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, 2u);
}

// The allocator is a plain function pointer without a context argument, so the requested size has
// to be passed out through a global.
std::size_t g_requested = 0;
void* RefusingAllocator(std::size_t bytes) {
  g_requested = bytes;
  return nullptr;
}

TEST_F(NormalMapTest, ScratchSizeIsNotLimitedTo32Bits) {
  // 25,000,000 pixels * 88 bytes = 2,200,000,000, just past the signed 32-bit maximum of
  // 2,147,483,647. In the next case the pixel count alone, 9,999,800,001, already exceeds 32 bits.
  EXPECT_EQ(NormalMapScratchBytes(5000, 5000), 2200000000);
  EXPECT_EQ(NormalMapScratchBytes(99999, 99999), std::int64_t{99999} * 99999 * 88);
  EXPECT_EQ(NormalMapScratchBytes(0, 10), 0);

  // A refused block leaves the caller without scratch and writes no normal; the refusal here also
  // shows the full 64-bit size was asked for. The map itself is never read, the block comes first.
  MemorySetAllocator(&RefusingAllocator, nullptr, nullptr);
  std::vector<double> map(3, 1.0);
  std::vector<double> normals(3, -7.0);
  const Vec3 viewpoint{0, 0, 0};
  // A block too small for the request forces a replacement. It comes straight from std::malloc
  // because the installed allocator would refuse it.
  scratch_.block = std::malloc(64);
  scratch_.size = 64;
  EXPECT_THROW(
      ComputeNormalMap(map.data(), 5000, 5000, 5, normals.data(), viewpoint.data(), &scratch_.block, &scratch_.size),
      std::bad_alloc);
  EXPECT_EQ(g_requested, 2200000000u);
  // Pointer and size are cleared together; a stale pointer would otherwise be used by the next
  // call or released by Scratch.
  EXPECT_EQ(scratch_.block, nullptr);
  EXPECT_EQ(scratch_.size, 0);
  EXPECT_EQ(normals, std::vector<double>(3, -7.0));

  // The next call starts again from nothing.
  MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  const OrganisedMap plane = testing::SamplePlane({50.0, 5.0, 5.0}, 10, 10, {0, 0, 1}, 100.0);
  Normals(plane, 1, viewpoint);
  EXPECT_EQ(scratch_.size, 10 * 10 * 88);
}

TEST_F(NormalMapTest, MissingArraysOrEmptySizesWriteNothing) {
  const OrganisedMap plane = testing::SamplePlane({50.0, 5.0, 5.0}, 10, 10, {0, 0, 1}, 100.0);
  std::vector<double> normals(plane.points.size(), -7.0);
  const Vec3 viewpoint{0, 0, 0};
  // Each case spoils one argument and leaves the others valid, so every check is exercised by
  // itself.
  const struct {
    const double* map;
    double* normals;
    const double* viewpoint;
    int width, height;
  } cases[] = {{nullptr, normals.data(), viewpoint.data(), 10, 10},
               {plane.points.data(), nullptr, viewpoint.data(), 10, 10},
               {plane.points.data(), normals.data(), nullptr, 10, 10},
               {plane.points.data(), normals.data(), viewpoint.data(), 0, 10},
               {plane.points.data(), normals.data(), viewpoint.data(), 10, -1}};
  for (const auto& c : cases) {
    ComputeNormalMap(c.map, c.width, c.height, 2, c.normals, c.viewpoint, &scratch_.block, &scratch_.size);
  }
  // Without a place to keep the block there is nothing to compute with, so this call must also
  // return quietly.
  ComputeNormalMap(plane.points.data(), 10, 10, 2, normals.data(), viewpoint.data(), nullptr, &scratch_.size);
  EXPECT_EQ(scratch_.block, nullptr);
  // Zero allocations means the arguments are rejected before any scratch is requested.
  EXPECT_EQ(MemoryGetStatistics().count_malloced, 0u);
  EXPECT_EQ(normals, std::vector<double>(plane.points.size(), -7.0));
}

}  // namespace
}  // namespace Zelk
