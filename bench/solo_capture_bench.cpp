// What a Solo capture adds beyond its collection, against the engine's decode alone, on the simulated
// device of a 2448 × 2048 rig. Run it beside the device:
//
//   sh scripts/netns-run.sh sh scripts/simulated-device.sh build/release sim/rigs/solo_bench.json
//     build/release/bench/solo_capture_bench   (one command line)
//
// BM_SoloCaptureBeyondCollection times, per capture, what the model logs as "calc_point_map": from the
// end of the collection to the end of the capture, the wait for the 2D image included.
// BM_SoloDecodeAndPointMap times what the model computes on the frames of the last capture (the decode,
// then the point map, noise removal, transformation, metres and depth, normals when asked for), and
// BM_SoloFppComputePointMap the decode alone.
#include <benchmark/benchmark.h>
#include <zelk/solo.h>
#include <zelk/system.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/handle_registry.h"
#include "api/solo_points.h"
#include "support/log_capture.h"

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
double PointMapSeconds(Zelk::LogCapture& log) {
  const std::string head = "info|Capture:calc_point_map: ";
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
    Zelk::LogCapture log;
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

// The frames of a capture with the default options, for timing what is computed from them.
struct CapturedFrames {
  Zelk::SoloImpl* record = nullptr;
  const Zelk::Buffer* frames = nullptr;
};
bool CaptureFrames(CapturedFrames* captured) {
  Solo* solo = OpenedSolo();
  if (solo == nullptr || !solo->Capture(Solo::CaptureOptions())) return false;
  captured->record = &Zelk::Registry().solos.At(solo->slot);
  captured->frames = captured->record->frame_buffers[Zelk::SoloImpl::kSingleExposure].get();
  return true;
}

int Decode(const CapturedFrames& captured) {
  Zelk::SoloFpp& engine = *captured.record->engine;
  int stacks = 1;
  const std::int32_t exposure[3] = {11, 0, 0};
  return engine.ComputePointMap(captured.frames->Memory(), &engine.width, &engine.height, &stacks, exposure);
}

void BM_SoloDecodeAndPointMap(benchmark::State& state) {
  CapturedFrames captured;
  if (!CaptureFrames(&captured)) {
    state.SkipWithError("no capture on a simulated device");
    return;
  }
  Solo::CaptureOptions options;
  options.calc_normal = state.range(0) != 0;
  double rotation[9];
  double translation[3];
  captured.record->engine->GetRT(rotation, translation);
  const Zelk::SoloOutputFrame frame =
      Zelk::SoloOutputFrameOf(*captured.record, rotation, translation, options.transform_to_camera);
  const Zelk::PublicCall call("Capture");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (Decode(captured) != 0) {
      state.SkipWithError("ComputePointMap failed");
      return;
    }
    Zelk::FinishSoloPoints(call, *captured.record, options, frame);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(options.calc_normal ? "default options with normals" : "default options");
}
BENCHMARK(BM_SoloDecodeAndPointMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_SoloFppComputePointMap(benchmark::State& state) {
  CapturedFrames captured;
  if (!CaptureFrames(&captured)) {
    state.SkipWithError("no capture on a simulated device");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (Decode(captured) != 0) {
      state.SkipWithError("ComputePointMap failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_SoloFppComputePointMap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
