#include <benchmark/benchmark.h>

#include <chrono>

#include "support/double_rig.h"

namespace {

using Zelk::CollectionParam3D;
using Zelk::PatternMode;
using Zelk::Testing::DoubleRig;
using Zelk::Testing::MakeCameraDouble;

// A Solo Normal collection (20 patterns of 11 ms) at 2448 × 2048 on the test doubles, in real
// time: frames are stamped, not rendered, and arrive the moment their exposure ends. What the
// collection adds to the exposures is its own cost: arming, the board's start and stop, waiting,
// the copy of the last frame and the buffer.
void BM_Collect3DSoloNormal(benchmark::State& state) {
  DoubleRig rig(MakeCameraDouble(4, 2448, 2048), nullptr, 1.0);
  CollectionParam3D param;
  param.pattern_mode = PatternMode{1};
  constexpr double kExposuresMs = 20 * 11.0;
  double overhead_ms = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int code = rig.device->Collect3D(param);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    if (code != 0) {
      state.SkipWithError("collection failed");
      break;
    }
    overhead_ms += wall.count() - kExposuresMs;
    state.PauseTiming();
    rig.device->TakeBuffer(4);
    state.ResumeTiming();
  }
  state.counters["overhead_ms"] = benchmark::Counter(overhead_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Collect3DSoloNormal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
