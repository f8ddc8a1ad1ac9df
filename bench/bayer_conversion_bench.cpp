/*
 * Times the conversion of one synthetic Bayer frame to other pixel formats and to single colour
 * planes. Each benchmark allocates its buffers before the timed loop, so only the conversion call
 * is measured. A plain memcpy of a frame is timed as well, as the bound to read the conversion
 * rates against.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "camera/pixel_conversion.h"

namespace {

// A full 5-megapixel sensor frame.
constexpr int kWidth = 2448;
constexpr int kHeight = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// Keeps bits 24 to 31 of a multiplicative hash of the index, so neighbouring pixels differ widely
// yet every run sees the same frame: index 1 gives 158, index 2 gives 60.
std::vector<std::uint8_t> BayerFrame() {
  std::vector<std::uint8_t> frame(kPixels);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  return frame;
}

// The floor: one plain copy of a frame of `bytes_per_pixel` (1 the Bayer frame, 3 a BGR frame).
void BM_CopyFrame(benchmark::State& state) {
  const std::size_t bytes = kPixels * static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> src(bytes, 1);
  std::vector<std::uint8_t> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CopyFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One Bayer frame converted on one thread, as a camera's delivery thread converts it.
void BM_ConvertBayer(benchmark::State& state) {
  omp_set_num_threads(1);
  const auto type = static_cast<Zelk::PixelType>(state.range(0));
  const std::vector<std::uint8_t> src = BayerFrame();
  std::vector<std::uint8_t> dst(kPixels * Zelk::PixelTypeBytes(type));
  for (auto _ : state) {
    const bool converted = Zelk::ConvertPixelType(src.data(), src.size(), Zelk::PixelType_BayerRG8, dst.data(),
                                                  dst.size(), type, kWidth, kHeight);
    benchmark::DoNotOptimize(converted);
    benchmark::ClobberMemory();
  }
  // Counts source bytes, one per Bayer pixel, whatever the target type, so the BGR8 and Mono8
  // rates compare directly. BM_CopyFrame counts the bytes it copies instead, three per pixel for
  // argument 3.
  state.SetBytesProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ConvertBayer)
    ->ArgName("to")
    ->Arg(Zelk::PixelType_BGR8)
    ->Arg(Zelk::PixelType_Mono8)
    ->Unit(benchmark::kMillisecond);

// One colour plane of a hardware burst (copy, then neighbour means in place).
void BM_BayerPlane(benchmark::State& state) {
  omp_set_num_threads(1);
  const auto channel = static_cast<Zelk::PixelFormat>(state.range(0));
  const std::vector<std::uint8_t> src = BayerFrame();
  std::vector<std::uint8_t> dst(kPixels);
  for (auto _ : state) {
    // Height comes before width here, the reverse of ConvertPixelType.
    const bool converted = Zelk::ConvertBayerToOneChannel_Interpolation_BaslerMethod(
        kHeight, kWidth, channel, src.data(), src.size(), dst.data(), dst.size(), 1);
    benchmark::DoNotOptimize(converted);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BayerPlane)
    ->ArgName("channel")
    ->Arg(Zelk::PixelFormat_Red)
    ->Arg(Zelk::PixelFormat_Green)
    ->Arg(Zelk::PixelFormat_Blue)
    ->Unit(benchmark::kMillisecond);

}  // namespace
