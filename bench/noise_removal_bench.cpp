/*
 * Times small-cluster removal and the point-spacing estimate it depends on, over a synthetic
 * surface at two sensor sizes. The removal benchmark derives its distance from the estimate before
 * its loop, so the estimate is timed only in its own benchmark.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "reconstruction/noise_removal.h"
#include "synthetic_surface.h"

namespace {

// Cluster removal as the device models run it: distance 4 × the estimated spacing, minimum size
// width × height × 0.0001. Third argument: requested threads (also the OpenMP team).
void BM_RemoveSmallClusters(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  omp_set_num_threads(threads);
  const std::vector<double> noisy = Zelk::bench::SyntheticSurface(width, height, true);
  const double distance = 4.0 * Zelk::EstimatePointSpacing(noisy.data(), width, height);
  // The cast truncates: 1280 x 1024 gives 131 points, 2448 x 2048 gives 501.
  const int min_points = static_cast<int>(width * height * 0.0001);
  std::vector<double> map(noisy.size());
  for (auto _ : state) {
    state.PauseTiming();
    // Removal works in place, so each pass needs the noisy map back, or later passes would time an
    // already cleaned one. The copy stays outside the timing and reuses the storage, as the sizes
    // match.
    map = noisy;
    state.ResumeTiming();
    Zelk::RemoveSmallClusters(map.data(), width, height, min_points, threads, distance);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_RemoveSmallClusters)
    ->Args({1280, 1024, 1})
    ->Args({1280, 1024, 8})
    ->Args({2448, 2048, 1})
    ->Args({2448, 2048, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EstimatePointSpacing(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::vector<double> map = Zelk::bench::SyntheticSurface(width, height, true);
  for (auto _ : state) benchmark::DoNotOptimize(Zelk::EstimatePointSpacing(map.data(), width, height));
}
BENCHMARK(BM_EstimatePointSpacing)->Args({1280, 1024})->Args({2448, 2048})->Unit(benchmark::kMicrosecond);

}  // namespace
