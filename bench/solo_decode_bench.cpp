// The per-row decode of a Solo Normal capture (3 x 3 smoothing of every image row, then the
// phase-shift decode of each frequency span by span) on one thread, without the unwrapping and
// the point map, to weigh changes to the smoothing and the decoder alone.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_scenes.h"
#include "reconstruction/box_smooth.h"
#include "reconstruction/phase_shift_decoder.h"

namespace {

using namespace Zelk::Sim;

constexpr int kSteps[] = {4, 4, 4, 8};
constexpr int kImages = 20;
constexpr int kSpan = 256;

struct Stack {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> images;
};

// Rendering dominates a run under an instruction counter: SOLO_DECODE_BENCH_CACHE names a folder
// where rendered stacks are kept between runs.
bool ReadCached(const std::string& path, std::size_t bytes, std::vector<std::uint8_t>* images) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  images->resize(bytes);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(images->data()), static_cast<std::streamsize>(bytes)));
}

const Stack& Rendered(int width, int height) {
  static Stack stack;
  if (stack.width != width) {
    const char* cache = std::getenv("SOLO_DECODE_BENCH_CACHE");
    const std::size_t bytes = static_cast<std::size_t>(kImages) * width * height;
    const std::string path = std::string(cache ? cache : "") + "/solo_" + std::to_string(width) + ".stack";
    if (cache != nullptr && ReadCached(path, bytes, &stack.images)) {
      stack.width = width;
      stack.height = height;
      return stack;
    }
    Rig rig = SoloBenchRig(width, height);
    std::string error;
    SceneRenderer renderer;
    if (!renderer.Prepare(rig, 0, Roi{}, &error)) return stack;
    stack.images = renderer.RenderSoloCapture(SoloCaptureMode::Normal, {Exposure{}});
    stack.width = width;
    stack.height = height;
    if (cache != nullptr && stack.images.size() >= bytes)
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(stack.images.data()), static_cast<std::streamsize>(bytes));
  }
  return stack;
}

struct Rows {
  std::vector<std::uint8_t> smoothed;
  std::vector<double> out;
  std::vector<std::uint8_t> index;
};

// The whole stack smoothed once, for the stages that time the decode alone.
const std::vector<std::uint8_t>& Smoothed(const Stack& s) {
  static std::vector<std::uint8_t> smoothed;
  static int width = 0;
  if (width != s.width) {
    const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    smoothed.resize(kImages * n);
    for (int k = 0; k < kImages; ++k)
      for (int r = 0; r < s.height; ++r)
        Zelk::BoxSmoothRow(s.images.data() + k * n, s.width, s.height, r,
                           smoothed.data() + k * n + static_cast<std::size_t>(r) * s.width);
    width = s.width;
  }
  return smoothed;
}

// `stage`: 0 smoothing only, 1 smoothing and every decode, 2 + k smoothing and frequency k's decode,
// 6 + k frequency k's decode alone from a stack smoothed beforehand.
// Rows are shared out statically, each thread with its own room, as the analyser does.
void DecodeAll(const Stack& s, int stage, const Zelk::PhaseShiftDecoder& decoder, std::vector<Rows>& rooms) {
  const std::size_t w = static_cast<std::size_t>(s.width);
  const std::size_t n = w * static_cast<std::size_t>(s.height);
  Zelk::PhaseShiftParams settings;
  settings.modulation_threshold = 1.5;
  settings.group_stride = kImages;
  const std::uint8_t* smoothed = stage >= 6 ? Smoothed(s).data() : nullptr;
#pragma omp parallel firstprivate(settings)
  {
    Rows& rows = rooms[static_cast<std::size_t>(omp_get_thread_num())];
    double* modulation = rows.out.data();
    double* wrapped = modulation + kSpan;
    double* residual = wrapped + kSpan;
#pragma omp for schedule(static)
    for (int r = 0; r < s.height; ++r) {
      if (smoothed == nullptr)
        for (int k = 0; k < kImages; ++k)
          Zelk::BoxSmoothRow(s.images.data() + k * n, s.width, s.height, r, rows.smoothed.data() + k * w);
      if (stage == 0) continue;
      // The decode-only stages read the row from the smoothed stack, images n bytes apart.
      const std::uint8_t* row = smoothed ? smoothed + static_cast<std::size_t>(r) * w : rows.smoothed.data();
      const std::size_t stride = smoothed ? n : w;
      for (int start = 0; start < s.width; start += kSpan) {
        Zelk::PhaseShiftSpan span;
        span.stride = stride;
        span.group_images = kImages;
        span.count = std::min(kSpan, s.width - start);
        std::size_t first = 0;
        for (int f = 0; f < 4; ++f) {
          settings.steps = kSteps[f];
          span.samples = row + first * stride + static_cast<std::size_t>(start);
          if (stage == 1 || stage == 2 + f || stage == 6 + f)
            decoder.DecodeSpan(settings, span, modulation, f == 3 ? residual : nullptr, rows.index.data(), wrapped);
          first += static_cast<std::size_t>(kSteps[f]);
        }
      }
    }
  }
}

void BM_SoloDecode(benchmark::State& state) {
  const Stack& s = Rendered(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  static const Zelk::PhaseShiftDecoder decoder;
  const int threads = static_cast<int>(state.range(3));
  omp_set_num_threads(threads);
  std::vector<Rows> rooms(static_cast<std::size_t>(threads));
  for (Rows& rows : rooms) {
    rows.smoothed.resize(kImages * static_cast<std::size_t>(s.width));
    rows.out.resize(3 * kSpan);
    rows.index.resize(kSpan);
  }
  if (state.range(0) >= 6) Smoothed(s);
  for (auto _ : state) {
    DecodeAll(s, static_cast<int>(state.range(0)), decoder, rooms);
    benchmark::DoNotOptimize(rooms[0].out.data());
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int stage = 0; stage < 10; ++stage)
    for (auto size : {std::pair<int, int>{1280, 1024}, std::pair<int, int>{2448, 2048}})
      for (int threads : {1, 8}) b->Args({stage, size.first, size.second, threads});
  b->ArgNames({"stage", "width", "height", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SoloDecode)->Apply(Sizes);

}  // namespace
