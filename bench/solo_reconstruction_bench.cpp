// ComputePointMap of the Solo context on rendered stacks at full sensor sizes, per capture mode and thread
// count, next to a floor that only reads the same stack once.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "reconstruction/solo_fpp.h"
#include "sim/session/solo_session.h"

namespace {

using namespace Zelk::Sim;

const SoloCaptureMode kModes[] = {SoloCaptureMode::Normal, SoloCaptureMode::Fast, SoloCaptureMode::Ultra,
                                  SoloCaptureMode::AntiInterReflection};

// One open context and one rendered stack at a time: a context for 2448 × 2048 holds over half a gigabyte.
struct Bench {
  int width = 0;
  int height = 0;
  SoloCaptureMode mode = SoloCaptureMode::Normal;
  std::unique_ptr<SoloSession> session;
  std::unique_ptr<SceneRenderer> renderer;
  std::vector<uint8_t> stack;
};

Bench& Prepare(int width, int height, SoloCaptureMode mode) {
  static Bench bench;
  if (bench.width != width || bench.height != height) {
    bench.session.reset();
    bench.renderer.reset();
    bench.stack.clear();
    Rig rig = SoloBenchRig(width, height);
    std::string error;
    auto session = std::make_unique<SoloSession>();
    auto renderer = std::make_unique<SceneRenderer>();
    if (!session->Open(rig, &error) || !renderer->Prepare(rig, 0, Roi{}, &error)) return bench;
    bench.session = std::move(session);
    bench.renderer = std::move(renderer);
    bench.width = width;
    bench.height = height;
    bench.stack.clear();
  }
  if (bench.stack.empty() || bench.mode != mode) {
    bench.mode = mode;
    bench.stack = bench.renderer->RenderSoloCapture(mode, {Exposure{}});
  }
  return bench;
}

void BM_ComputePointMap(benchmark::State& state) {
  const SoloCaptureMode mode = kModes[state.range(0)];
  Bench& bench = Prepare(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), mode);
  if (!bench.session) {
    state.SkipWithError("cannot set up the rig");
    return;
  }
  omp_set_num_threads(static_cast<int>(state.range(3)));
  std::vector<double> xyz;
  std::string error;
  // The first capture in a mode builds the analyser's blocks; time only the captures after it.
  if (!bench.session->Reconstruct(bench.stack, Roi{}, mode, {Exposure{}}, &xyz, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Zelk::SoloFpp& fpp = bench.session->context();
  int count = 1;
  std::int32_t times[3] = {11, 0, 0};
  for (auto _ : state) {
    fpp.ComputePointMap(bench.stack.data(), &fpp.width, &fpp.height, &count, times);
    benchmark::DoNotOptimize(fpp.Z());
  }
  state.SetLabel(SoloCaptureModeName(mode));
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * bench.width * bench.height / 1e6, benchmark::Counter::kIsRate);
}

// The floor: every byte of the stack read once, in parallel with the same team.
void BM_ReadStack(benchmark::State& state) {
  const SoloCaptureMode mode = kModes[state.range(0)];
  Bench& bench = Prepare(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), mode);
  omp_set_num_threads(static_cast<int>(state.range(3)));
  const int64_t size = static_cast<int64_t>(bench.stack.size());
  const uint8_t* data = bench.stack.data();
  for (auto _ : state) {
    uint64_t sum = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum)
    for (int64_t i = 0; i < size; ++i) sum += data[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(SoloCaptureModeName(mode));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (auto size : {std::pair<int, int>{1280, 1024}, std::pair<int, int>{2448, 2048}}) {
    for (int mode = 0; mode < 4; ++mode) {
      for (int threads : {1, 2, 4, 8}) b->Args({mode, size.first, size.second, threads});
    }
  }
  b->ArgNames({"mode", "width", "height", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ReadStack)->Apply(Sizes);
BENCHMARK(BM_ComputePointMap)->Apply(Sizes);

}  // namespace
