#include "reconstruction/noise_removal.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "reconstruction/pinhole_surfaces.h"

namespace Zelk {
namespace {

using testing::OrganisedMap;
using testing::Pinhole;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The strip split follows the thread count, so every test fixes the team.
class NoiseRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threads_ = omp_get_max_threads();
    omp_set_num_threads(4);
  }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

OrganisedMap EmptyMap(int width, int height) {
  return {width, height, std::vector<double>(3 * static_cast<std::size_t>(width) * height, kNaN)};
}

void Put(OrganisedMap& map, int u, int v, double x, double y, double z) {
  double* p = map.At(u, v);
  p[0] = x, p[1] = y, p[2] = z;
}

bool Valid(const OrganisedMap& map, int u, int v) { return !std::isnan(map.At(u, v)[2]); }

// A rectangle of points with unit spacing at depth z, pixel (u, v) at (u, v + y_shift, z).
void PutPatch(OrganisedMap& map, int u0, int v0, int columns, int rows, double z, double y_shift = 0.0) {
  for (int v = v0; v < v0 + rows; ++v) {
    for (int u = u0; u < u0 + columns; ++u) Put(map, u, v, u, v + y_shift, z);
  }
}

int CountValid(const OrganisedMap& map) {
  int count = 0;
  for (int v = 0; v < map.height; ++v) {
    for (int u = 0; u < map.width; ++u) count += Valid(map, u, v) ? 1 : 0;
  }
  return count;
}

// Plain connected components: neighbours by index (−width, −1, +1, +width, so across row ends
// too), joined when strictly closer than the distance; components below the minimum are removed.
void ReferenceRemoval(OrganisedMap& map, int min_points, double distance) {
  RemoveIsolatedPoints(map.points.data(), map.width, map.height, distance);
  const std::int64_t n = static_cast<std::int64_t>(map.width) * map.height;
  std::vector<int> component(n, -1);
  std::vector<std::vector<std::int64_t>> members;
  for (std::int64_t start = 0; start < n; ++start) {
    if (component[start] >= 0 || std::isnan(map.points[3 * start + 2])) continue;
    members.emplace_back();
    std::vector<std::int64_t> queue{start};
    component[start] = static_cast<int>(members.size() - 1);
    while (!queue.empty()) {
      const std::int64_t p = queue.back();
      queue.pop_back();
      members.back().push_back(p);
      for (const std::int64_t q : {p - map.width, p - 1, p + 1, p + map.width}) {
        if (q < 0 || q >= n || component[q] >= 0 || std::isnan(map.points[3 * q + 2])) continue;
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += std::pow(map.points[3 * p + k] - map.points[3 * q + k], 2);
        if (d2 < distance * distance) {
          component[q] = component[p];
          queue.push_back(q);
        }
      }
    }
  }
  for (const auto& cluster : members) {
    if (static_cast<int>(cluster.size()) >= min_points) continue;
    for (const std::int64_t p : cluster) map.points[3 * p] = map.points[3 * p + 1] = map.points[3 * p + 2] = kNaN;
  }
}

TEST_F(NoiseRemovalTest, IsolatedPointRuleUsesTheWeightedMeanOverNeighbours) {
  // Pixel (1, 1) at the origin; its neighbours (direct weight 1, diagonal 0.5) are listed per case.
  struct Neighbour {
    int u, v;
    double x, y, z;
  };
  const struct {
    const char* name;
    std::vector<Neighbour> neighbours;
    double distance;
    bool kept;
  } cases[] = {
      {"no neighbour", {}, 1000.0, false},
      {"direct, inside", {{1, 0, 1, 0, 0}}, 1.0001, true},
      {"direct, exactly at the distance", {{1, 0, 1, 0, 0}}, 1.0, false},
      {"diagonal counts half", {{2, 2, 2, 2, 0}}, 2.001, true},
      {"diagonal, exactly at the distance", {{2, 2, 2, 2, 0}}, 2.0, false},
      // (1·4 + 0.5·4) / 2 neighbours = 3, not / 1.5 weights = 4.
      {"mean over the count, kept", {{1, 0, 0, 2, 0}, {2, 2, 2, 0, 0}}, 1.8, true},
      {"mean over the count, removed", {{1, 0, 0, 2, 0}, {2, 2, 2, 0, 0}}, 1.7, false},
      {"neighbour without x is no neighbour", {{1, 0, kNaN, 0, 0}}, 1000.0, false},
  };
  for (const auto& c : cases) {
    OrganisedMap map = EmptyMap(3, 3);
    Put(map, 1, 1, 0, 0, 0);
    for (const Neighbour& nb : c.neighbours) Put(map, nb.u, nb.v, nb.x, nb.y, nb.z);
    RemoveIsolatedPoints(map.points.data(), 3, 3, c.distance);
    EXPECT_EQ(Valid(map, 1, 1), c.kept) << c.name;
    if (!c.kept) {
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isnan(map.At(1, 1)[k])) << c.name;
    }
  }
}

TEST_F(NoiseRemovalTest, LonePointGoesWhateverTheMinimum) {
  for (const int min_points : {0, 1, 100}) {
    OrganisedMap map = EmptyMap(9, 9);
    Put(map, 4, 4, 1.0, 1.0, 10.0);
    PutPatch(map, 0, 7, 9, 2, 10.0);  // a surface it lies far from
    RemoveSmallClustersOnStrips(map.points.data(), 9, 9, min_points, 2, 1.5);
    EXPECT_FALSE(Valid(map, 4, 4)) << min_points;
    EXPECT_EQ(CountValid(map), min_points <= 18 ? 18 : 0) << min_points;
  }
}

TEST_F(NoiseRemovalTest, StripCountFollowsThreadsHardwareAndHeight) {
  const struct {
    int requested;
    unsigned hardware;
    int height;
    int strips;
  } cases[] = {{12, 8, 1024, 8}, {12, 16, 1024, 12}, {12, 0, 1024, 1}, {4, 8, 4, 2},    {4, 8, 5, 2},
               {4, 8, 1, 1},     {3, 8, 6, 3},       {0, 8, 100, 1},   {-3, 8, 100, 1}, {8, 8, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClusterStripCount(c.requested, c.hardware, c.height), c.strips)
        << c.requested << " threads, " << c.hardware << " hardware, " << c.height << " rows";
  }
}

TEST_F(NoiseRemovalTest, ClusterInsideAStripIsJudgedByItsSize) {
  const int min_points = 12;
  // 20 rows on 2 strips: rows 3 to 6 lie well inside strip 0.
  for (const int points : {min_points - 1, min_points, min_points + 5}) {
    OrganisedMap map = EmptyMap(16, 20);
    PutPatch(map, 2, 3, 2, points / 2, 5.0);
    if (points % 2) Put(map, 2, 3 + points / 2, 2, 3 + points / 2, 5.0);
    ASSERT_EQ(CountValid(map), points);
    RemoveSmallClustersOnStrips(map.points.data(), map.width, map.height, min_points, 2, 1.5);
    EXPECT_EQ(CountValid(map), points >= min_points ? points : 0) << points << " points";
  }
}

TEST_F(NoiseRemovalTest, ClusterAcrossASeamIsJudgedByItsTotalSize) {
  // 8 rows on 2 strips: the seam lies between rows 3 and 4. Each half is 2 × 4 = 8 points.
  const int min_points = 14;
  const struct {
    const char* name;
    int top_row;
    double gap;  // extra distance between the halves' facing rows
    int strips;
    int kept;
  } cases[] = {
      {"joined across the seam", 2, 0.0, 2, 16},
      {"exactly the distance across the seam joins", 2, 1.0, 2, 16},
      {"exactly the distance inside a strip does not", 0, 1.0, 2, 0},
      {"too far across the seam", 2, 1.5, 2, 0},
      {"single strip, same rule as inside", 2, 1.0, 1, 0},
      {"single strip, close halves", 2, 0.0, 1, 16},
  };
  for (const auto& c : cases) {
    OrganisedMap map = EmptyMap(10, 8);
    PutPatch(map, 3, c.top_row, 4, 2, 7.0);
    PutPatch(map, 3, c.top_row + 2, 4, 2, 7.0, c.gap);
    // Unit spacing inside each half; the facing rows are 1 + gap apart, and the distance is 2.
    RemoveSmallClustersOnStrips(map.points.data(), map.width, map.height, min_points, c.strips, 2.0);
    EXPECT_EQ(CountValid(map), c.kept) << c.name;
  }
}

TEST_F(NoiseRemovalTest, StripsOfOneRowStillJoinTheirClusters) {
  // Four rows asked to run on four strips: each strip gets at least two rows instead, so the
  // surface, which needs every one of its points, stays whole.
  const Pinhole camera{100.0, 2.5, 1.5};
  OrganisedMap plane = testing::SamplePlane(camera, 6, 4, {0, 0, 1}, 100.0);
  RemoveSmallClustersOnStrips(plane.points.data(), 6, 4, 24, 4, 2.0);
  EXPECT_EQ(CountValid(plane), 24);
  RemoveSmallClusters(plane.points.data(), 6, 4, 24, 4, 2.0);
  EXPECT_EQ(CountValid(plane), 24);
}

TEST_F(NoiseRemovalTest, EveryStripCountMatchesPlainConnectedComponents) {
  // A plane where a third of the points jump to random depths: clusters of every size, many of
  // them crossing the seams of every split.
  const Pinhole camera{200.0, 47.5, 35.5};
  const OrganisedMap clean = testing::SamplePlane(camera, 96, 72, {0, 0, 1}, 200.0);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  OrganisedMap noisy = clean;
  for (std::size_t i = 0; i < noisy.points.size(); i += 3) {
    if (uniform(random) < 0.3) noisy.points[i + 2] += (uniform(random) < 0.5 ? 3.0 : 6.0);
    if (uniform(random) < 0.05) noisy.points[i] = noisy.points[i + 1] = noisy.points[i + 2] = kNaN;
  }
  const double distance = 2.5;  // spacing 1, so neighbours on one level join and levels do not
  for (const int min_points : {5, 40}) {
    OrganisedMap expected = noisy;
    ReferenceRemoval(expected, min_points, distance);
    for (int strips = 1; strips <= 9; ++strips) {
      OrganisedMap map = noisy;
      RemoveSmallClustersOnStrips(map.points.data(), map.width, map.height, min_points, strips, distance);
      int differences = 0;
      for (std::size_t i = 2; i < map.points.size(); i += 3)
        differences += std::isnan(map.points[i]) != std::isnan(expected.points[i]);
      EXPECT_EQ(differences, 0) << strips << " strips, minimum " << min_points;
    }
  }
}

TEST_F(NoiseRemovalTest, FlyingPointsAndSmallClustersGoAndTheSurfaceStays) {
  const int width = 160, height = 120;
  const Pinhole camera{300.0, 79.5, 59.5};
  OrganisedMap map = testing::SampleSurface(camera, width, height, [](const testing::Vec3& d) {
    // A tilted, gently rippled surface about 600 units away.
    const double t = 600.0 / (d[2] + 0.3 * d[0]);
    return t + 4.0 * std::sin(t * d[1] * 0.05);
  });
  const OrganisedMap clean = map;
  const double spacing = EstimatePointSpacing(map.points.data(), width, height);
  ASSERT_GT(spacing, 1.5);
  ASSERT_LT(spacing, 3.0);

  std::vector<std::uint8_t> injected(width * height, 0);
  auto lift = [&](int u, int v, double dz) {
    map.At(u, v)[2] += dz;
    injected[v * width + u] = 1;
  };
  // Flying points, and square clusters of 4 to 36 points hovering in front of the surface, some of
  // them across the seam rows of a 4-strip split (rows 30, 60, 90).
  for (const auto& p : {std::array<int, 2>{10, 10}, {50, 29}, {51, 30}, {100, 60}, {150, 110}, {0, 0}})
    lift(p[0], p[1], -80.0);
  const struct {
    int u, v, side;
  } clusters[] = {{20, 40, 2}, {40, 58, 4}, {70, 88, 6}, {120, 28, 5}, {140, 70, 3}, {5, 100, 6}};
  for (const auto& c : clusters) {
    for (int v = c.v; v < c.v + c.side; ++v) {
      for (int u = c.u; u < c.u + c.side; ++u) lift(u, v, -60.0);
    }
  }

  for (const int threads : {1, 4, 8}) {
    omp_set_num_threads(threads);
    OrganisedMap cleaned = map;
    RemoveSmallClustersOnStrips(cleaned.points.data(), width, height, 50, threads, 4 * spacing);
    int lost_surface = 0;
    for (int v = 0; v < height; ++v) {
      for (int u = 0; u < width; ++u) {
        if (injected[v * width + u]) {
          EXPECT_FALSE(Valid(cleaned, u, v)) << u << "," << v << " with " << threads << " threads";
          continue;
        }
        // Surface points right beside an injected one may fail the isolated-point rule; all others stay.
        bool beside = false;
        for (int dv = -1; dv <= 1; ++dv) {
          for (int du = -1; du <= 1; ++du) {
            const int uu = u + du, vv = v + dv;
            beside |= uu >= 0 && vv >= 0 && uu < width && vv < height && injected[vv * width + uu];
          }
        }
        if (!beside && !Valid(cleaned, u, v)) ++lost_surface;
      }
    }
    EXPECT_EQ(lost_surface, 0) << threads << " threads";
  }
}

TEST_F(NoiseRemovalTest, NothingToDoOnEmptyMaps) {
  OrganisedMap map = EmptyMap(7, 5);
  RemoveSmallClusters(map.points.data(), 7, 5, 3, 4, 1.0);
  EXPECT_EQ(CountValid(map), 0);
  RemoveSmallClusters(nullptr, 7, 5, 3, 4, 1.0);
  RemoveSmallClusters(map.points.data(), 0, 0, 3, 4, 1.0);
  EXPECT_EQ(EstimatePointSpacing(map.points.data(), 7, 5), 0.0);
  EXPECT_EQ(EstimatePointSpacing(nullptr, 0, 0), 0.0);
  EXPECT_EQ(EstimatePointSpacingByMode(map.points.data(), 7, 5, 100.0), -1.0);
  EXPECT_EQ(EstimatePointSpacingByMode(nullptr, 0, 0, 100.0), -1.0);
}

TEST_F(NoiseRemovalTest, PointSpacingOfKnownGrids) {
  // A regular grid of spacing 0.5, whole and with every third point missing.
  for (const bool holes : {false, true}) {
    OrganisedMap grid = EmptyMap(300, 200);
    for (int v = 0; v < 200; ++v) {
      for (int u = 0; u < 300; ++u) {
        if (!holes || (u + v) % 3 != 0) Put(grid, u, v, 0.5 * u, 0.5 * v, 42.0);
      }
    }
    EXPECT_DOUBLE_EQ(EstimatePointSpacing(grid.points.data(), 300, 200), 0.5) << holes;
    EXPECT_DOUBLE_EQ(EstimatePointSpacingByMode(grid.points.data(), 300, 200, 100.0), 0.5) << holes;
  }
  // A fronto-parallel plane at depth z seen with focal length f has spacing z / f; at these sizes
  // only a coarse grid of pixels is sampled.
  const struct {
    int width, height;
    double focal, depth;
  } planes[] = {{1280, 1024, 2400.0, 600.0}, {700, 600, 1500.0, 900.0}};
  for (const auto& p : planes) {
    const OrganisedMap plane =
        testing::SamplePlane({p.focal, p.width / 2.0, p.height / 2.0}, p.width, p.height, {0, 0, 1}, p.depth);
    EXPECT_NEAR(EstimatePointSpacing(plane.points.data(), p.width, p.height), p.depth / p.focal, 1e-9) << p.width;
  }
}

}  // namespace
}  // namespace Zelk
