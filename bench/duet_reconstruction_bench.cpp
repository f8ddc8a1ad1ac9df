// ComputePointMap of the Duet context on rendered stereo stacks at full sensor sizes: Normal (two-pass, 2 x 24
// images) and Ultra (single-pass, 2 x 16 images), per thread count, with the left-right consistency test and
// without it (so that its cost shows side by side in one run).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_scenes.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/duet_fpp.h"
#include "sim/render/calibration_texts.h"
#include "sim/render/stereo_renderer.h"

namespace {

using namespace Zelk::Sim;

const DuetCaptureMode kModes[] = {DuetCaptureMode::Normal, DuetCaptureMode::Ultra};

// One context and one pair of stacks at a time: a context for 2448 x 2048 holds close to a gigabyte.
struct Bench {
  int width = 0;
  int height = 0;
  DuetCaptureMode mode = DuetCaptureMode::Normal;
  std::unique_ptr<Zelk::DuetFpp> context;
  std::unique_ptr<StereoRenderer> renderer;
  std::vector<uint8_t> left, right;
};

Bench& Prepare(int width, int height, DuetCaptureMode mode) {
  static Bench bench;
  if (bench.width != width || bench.height != height) {
    bench = Bench{};
    Rig rig = DuetBenchRig(width, height);
    std::string error;
    auto renderer = std::make_unique<StereoRenderer>();
    if (!renderer->Prepare(rig, &error)) return bench;
    const std::string serial = "BENCH-DUET-L-" + std::to_string(width);
    Zelk::SetCaptureImageCount(serial, 24);
    Zelk::SetImageWidth(serial, width);
    Zelk::SetImageHeight(serial, height);
    auto context = std::make_unique<Zelk::DuetFpp>();
    if (context->Create(CameraCalibrationText(rig.cameras[0]), CameraCalibrationText(rig.cameras[1]), serial,
                        "BENCH-DUET-R") != 0)
      return bench;
    bench.renderer = std::move(renderer);
    bench.context = std::move(context);
    bench.width = width;
    bench.height = height;
  }
  if (bench.left.empty() || bench.mode != mode) {
    bench.mode = mode;
    bench.left = bench.renderer->RenderDuetCapture(0, mode, {Exposure{}});
    bench.right = bench.renderer->RenderDuetCapture(1, mode, {Exposure{}});
    const DuetPatternRecords records = DuetRecords(mode, 2);
    bench.context->SetPatternParams(ToPatternParams(records.main), ToPatternParams(records.secondary));
    bench.context->quality_threshold = 0.6;
  }
  return bench;
}

void BM_DuetComputePointMap(benchmark::State& state) {
  const DuetCaptureMode mode = kModes[state.range(0)];
  Bench& bench = Prepare(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), mode);
  if (!bench.context) {
    state.SkipWithError("cannot set up the rig");
    return;
  }
  omp_set_num_threads(static_cast<int>(state.range(3)));
  Zelk::DuetFpp& fpp = *bench.context;
  fpp.check_consistency = state.range(4) != 0;
  int count = 1;
  // The first capture in a mode builds the analyser's blocks; time only the captures after it.
  fpp.ComputePointMap(bench.left.data(), bench.right.data(), fpp.width, fpp.height, count, nullptr);
  for (auto _ : state) {
    fpp.ComputePointMap(bench.left.data(), bench.right.data(), fpp.width, fpp.height, count, nullptr);
    benchmark::DoNotOptimize(fpp.Points());
  }
  state.SetLabel(std::string(DuetCaptureModeName(mode)) + (fpp.check_consistency ? "" : " unchecked"));
  state.counters["points"] = fpp.point_count;
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * bench.width * bench.height / 1e6, benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (auto size : {std::pair<int, int>{1280, 1024}, std::pair<int, int>{2448, 2048}}) {
    for (int mode = 0; mode < 2; ++mode) {
      for (int threads : {1, 2, 4, 8})
        for (int check : {1, 0}) b->Args({mode, size.first, size.second, threads, check});
    }
  }
  b->ArgNames({"mode", "width", "height", "threads", "check"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_DuetComputePointMap)->Apply(Sizes);

}  // namespace
