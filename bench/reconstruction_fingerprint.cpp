// Prints a hash of every output of Solo and Duet reconstruction on the benchmark scenes, at one and
// at eight threads, so that a change made for speed can show that it changed no bit of a result.
//   reconstruction_fingerprint [small] [narrow]   (small: 1280 x 1024 only; narrow: SSE2 kernels only)
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/solo_fpp.h"
#include "reconstruction/wide_lanes.h"
#include "sim/render/calibration_texts.h"
#include "sim/render/stereo_renderer.h"
#include "sim/session/solo_session.h"

namespace {

using namespace Zelk::Sim;

// FNV-1a style: XOR in a byte, then multiply modulo 2^64, so the result depends on byte order as
// well as content. Passing an earlier result as `h` chains several blocks into one hash; zero
// bytes return `h` unchanged.
std::uint64_t Hash(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Prints one line per capture mode and thread count, hashing the engine's own buffers and the
// point map the session hands back. Lines that differ only in T1 and T8 should carry equal hashes
// if threading does not affect the result.
void Solo(int width, int height) {
  Rig rig = SoloBenchRig(width, height);
  std::string error;
  SoloSession session;
  SceneRenderer renderer;
  if (!session.Open(rig, &error) || !renderer.Prepare(rig, 0, Roi{}, &error)) {
    std::printf("solo setup failed: %s\n", error.c_str());
    return;
  }
  for (SoloCaptureMode mode :
       {SoloCaptureMode::Normal, SoloCaptureMode::Fast, SoloCaptureMode::Ultra, SoloCaptureMode::AntiInterReflection}) {
    // Rendered once per mode, outside the thread loop, so both thread counts decode identical
    // images and a differing hash cannot come from the input.
    const std::vector<std::uint8_t> stack = renderer.RenderSoloCapture(mode, {Exposure{}});
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      std::vector<double> xyz;
      if (!session.Reconstruct(stack, Roi{}, mode, {Exposure{}}, &xyz, &error)) {
        std::printf("solo %s failed: %s\n", SoloCaptureModeName(mode), error.c_str());
        continue;
      }
      Zelk::SoloFpp& fpp = session.context();
      // Buffer lengths follow from the context's own size: three doubles per pixel for the points,
      // one for phase and quality, and a single byte for the mask.
      const std::size_t n = static_cast<std::size_t>(fpp.width) * fpp.height;
      std::printf("solo %dx%d %-20s T%d xyz %016llx phase %016llx quality %016llx mask %016llx session %016llx\n",
                  width, height, SoloCaptureModeName(mode), threads,
                  static_cast<unsigned long long>(Hash(fpp.XYZBlock(), 3 * n * sizeof(double))),
                  static_cast<unsigned long long>(Hash(fpp.Phase(), n * sizeof(double))),
                  static_cast<unsigned long long>(Hash(fpp.GetQualityMap(), n * sizeof(double))),
                  static_cast<unsigned long long>(Hash(fpp.GetMask(), n)),
                  static_cast<unsigned long long>(Hash(xyz.data(), xyz.size() * sizeof(double))));
    }
  }
}

// Does the same for the stereo context, which is created once per size and reused for both modes
// and both thread counts.
void Duet(int width, int height) {
  Rig rig = DuetBenchRig(width, height);
  std::string error;
  StereoRenderer renderer;
  if (!renderer.Prepare(rig, &error)) {
    std::printf("duet setup failed: %s\n", error.c_str());
    return;
  }
  // The image count and size are filed under this serial before Create receives the same serial.
  // The width is part of it, so the 1280 and 2448 runs use separate entries.
  const std::string serial = "FINGERPRINT-DUET-L-" + std::to_string(width);
  Zelk::SetCaptureImageCount(serial, 24);
  Zelk::SetImageWidth(serial, width);
  Zelk::SetImageHeight(serial, height);
  Zelk::DuetFpp fpp;
  if (fpp.Create(CameraCalibrationText(rig.cameras[0]), CameraCalibrationText(rig.cameras[1]), serial,
                 "FINGERPRINT-DUET-R") != 0) {
    std::printf("duet create failed\n");
    return;
  }
  for (DuetCaptureMode mode : {DuetCaptureMode::Normal, DuetCaptureMode::Ultra}) {
    const std::vector<std::uint8_t> left = renderer.RenderDuetCapture(0, mode, {Exposure{}});
    const std::vector<std::uint8_t> right = renderer.RenderDuetCapture(1, mode, {Exposure{}});
    const DuetPatternRecords records = DuetRecords(mode, 2);
    // The pattern parameters depend on the mode, so they are set again before the first
    // ComputePointMap of each mode.
    fpp.SetPatternParams(ToPatternParams(records.main), ToPatternParams(records.secondary));
    fpp.quality_threshold = 0.6;
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      int count = 1;
      fpp.ComputePointMap(left.data(), right.data(), fpp.width, fpp.height, count, nullptr);
      const std::size_t n = static_cast<std::size_t>(fpp.width) * fpp.height;
      // Only the points found are hashed, four doubles per record and three per point, while the
      // quality and phase maps are hashed over all n pixels. The count is printed too, so a
      // changed number of points shows directly.
      const std::size_t points = static_cast<std::size_t>(fpp.point_count);
      std::uint64_t phases = 0;
      phases = Hash(fpp.LeftMainPhase(), n * sizeof(double));
      // Seeded with the left hash, so one printed value covers both phase maps and their order.
      phases = Hash(fpp.RightMainPhase(), n * sizeof(double), phases);
      std::printf("duet %dx%d %-8s T%d points %zu records %016llx xyz %016llx quality %016llx main-phases %016llx\n",
                  width, height, DuetCaptureModeName(mode), threads, points,
                  static_cast<unsigned long long>(Hash(fpp.Records(), 4 * points * sizeof(double))),
                  static_cast<unsigned long long>(Hash(fpp.Points(), 3 * points * sizeof(double))),
                  static_cast<unsigned long long>(Hash(fpp.GetQualityMap(), n * sizeof(double))),
                  static_cast<unsigned long long>(phases));
    }
  }
}

}  // namespace

// Arguments are read in full before any reconstruction, so "narrow" governs every line printed.
// Comparing the output of a run with it and one without shows whether the two kernel sets agree.
int main(int argc, char** argv) {
  bool small = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "small") == 0) small = true;
    // The SSE2 kernels alone, to check that they and the AVX2 ones give the same bits.
    if (std::strcmp(argv[a], "narrow") == 0) Zelk::AllowWideLanes(false);
  }
  for (auto size : {std::pair<int, int>{1280, 1024}, std::pair<int, int>{2448, 2048}}) {
    // Breaking out, not skipping, relies on the sizes being listed in ascending order.
    if (small && size.first > 1280) break;
    Solo(size.first, size.second);
    Duet(size.first, size.second);
  }
  return 0;
}
