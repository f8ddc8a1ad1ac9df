#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "foundation/memory.h"
#include "reconstruction/normal_map.h"
#include "synthetic_surface.h"

namespace {

// Normals with radius 5 at full sensor sizes; the scratch block is kept across iterations as the
// device models keep it across captures. Third argument: OpenMP threads.
void BM_ComputeNormalMap(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  omp_set_num_threads(static_cast<int>(state.range(2)));
  const std::vector<double> map = Zelk::bench::SyntheticSurface(width, height, false);
  std::vector<double> normals(map.size());
  const double viewpoint[3] = {0.0, 0.0, 0.0};
  void* scratch = nullptr;
  std::int64_t scratch_size = 0;
  // The first call allocates and faults in the scratch block; captures after the first reuse it.
  Zelk::ComputeNormalMap(map.data(), width, height, 5, normals.data(), viewpoint, &scratch, &scratch_size);
  for (auto _ : state) {
    Zelk::ComputeNormalMap(map.data(), width, height, 5, normals.data(), viewpoint, &scratch, &scratch_size);
    benchmark::DoNotOptimize(normals.data());
  }
  Zelk::MemoryFree(scratch);
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ComputeNormalMap)
    ->Args({1280, 1024, 1})
    ->Args({1280, 1024, 8})
    ->Args({2448, 2048, 1})
    ->Args({2448, 2048, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
