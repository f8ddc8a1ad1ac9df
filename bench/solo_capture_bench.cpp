// What a Solo capture adds beyond its collection, against the engine's decode alone, on the simulated
// device of a 2448 × 2048 rig. Run it beside the device:
//
//   sh scripts/netns-run.sh sh scripts/simulated-device.sh build/release sim/rigs/solo_bench.json \
//     build/release/bench/solo_capture_bench
//
// BM_SoloCaptureBeyondCollection times, per capture, what the model logs as "calc_point_map": from the
// end of the collection to the end of the capture (frame stack, decode, point map, noise removal,
// transformation, metres and depth, normals when asked for, and the join of the 2D thread).
// BM_SoloFppComputePointMap times SoloFpp::ComputePointMap alone on the frames of the last capture.
#include <benchmark/benchmark.h>
#include <zelk/solo.h>
#include <zelk/system.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/handle_registry.h"
#include "foundation/captured_log.h"

namespace {

using Zelk::Solo;

// The device's Solo, opened once for every benchmark of the program.
Solo* OpenedSolo() {
  static Solo* solo = []() -> Solo* {
    std::vector<Zelk::Device> devices;
    if (std::getenv("ZELK_NETNS") == nullptr || std::getenv("ZELK_SIM_RIG") == nullptr) return nullptr;
    Zelk::SystemListDevices(&devices, Zelk::SystemListDeviceType::All);
    if (devices.empty()) return nullptr;
    auto* opened = new Solo(Solo::Create(devices.front(), Zelk::CameraID_Left));
    return opened->Open() ? opened : nullptr;
  }();
  return solo;
}

// The seconds of a "Capture:calc_point_map: {} seconds" record; a negative number when there is none.
double PointMapSeconds(Zelk::CapturedLog& log) {
  const std::string head = "I|Capture:calc_point_map: ";
  for (const std::string& record : log.Records()) {
    if (record.rfind(head, 0) == 0) return std::stod(record.substr(head.size()));
  }
  return -1.0;
}

void BM_SoloCaptureBeyondCollection(benchmark::State& state) {
  Solo* solo = OpenedSolo();
  if (solo == nullptr) {
    state.SkipWithError("no simulated device: run it through scripts/simulated-device.sh");
    return;
  }
  Solo::CaptureOptions options;
  options.calc_normal = state.range(0) != 0;
  for (auto _ : state) {
    Zelk::CapturedLog log;
    if (!solo->Capture(options)) {
      state.SkipWithError(Zelk::GetLastErrorMessage());
      return;
    }
    state.SetIterationTime(PointMapSeconds(log));
  }
  state.SetLabel(options.calc_normal ? "default options with normals" : "default options");
}
BENCHMARK(BM_SoloCaptureBeyondCollection)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_SoloFppComputePointMap(benchmark::State& state) {
  Solo* solo = OpenedSolo();
  if (solo == nullptr || !solo->Capture(Solo::CaptureOptions())) {
    state.SkipWithError("no capture on a simulated device");
    return;
  }
  Zelk::SoloImpl& record = Zelk::Registry().solos.At(solo->slot);
  const Zelk::Buffer& frames = *record.frame_buffers[Zelk::SoloImpl::kSingleExposure];
  Zelk::SoloFpp& engine = *record.engine;
  int stacks = 1;
  const std::int32_t exposure[3] = {11, 0, 0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int code = engine.ComputePointMap(frames.Memory(), &engine.width, &engine.height, &stacks, exposure);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (code != 0) {
      state.SkipWithError("ComputePointMap failed");
      return;
    }
    state.SetIterationTime(elapsed.count());
  }
}
BENCHMARK(BM_SoloFppComputePointMap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
