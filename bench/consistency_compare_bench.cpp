// The two-pass consistency test alone, on one row of matches of a smooth surface whose phases sit in the
// cache: its cost per match, apart from the rest of the reconstruction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "reconstruction/duet_consistency.h"
#include "reconstruction/duet_packed_rows.h"
#include "reconstruction/wide_lanes.h"

namespace {

constexpr int kWidth = 2448;
constexpr int kHeight = 8;
constexpr double kFringesPerPixel = 0.065;
constexpr double kPeriod = 9.0;

struct Row {
  std::vector<double> phases[4];
  std::vector<double> packed;  // every match agrees, so none is ever moved
  std::vector<std::uint64_t> claims;
  std::vector<std::uint8_t> states;
  std::vector<std::int32_t> row_dropped = std::vector<std::int32_t>(kHeight);
  Zelk::RightPixelClaims table;
  Zelk::SelectedClaims selected;
  int count = 0;

  Row() {
    for (auto& plane : phases) plane.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * kWidth + x;
        // A slightly slanted surface: the right camera sees it a little compressed.
        const double u = x + 0.02 * y, r = 1.01 * x + 0.02 * y;
        phases[0][p] = u * kFringesPerPixel;
        phases[1][p] = std::fmod(u * 0.11, kPeriod);
        phases[2][p] = r * kFringesPerPixel;
        phases[3][p] = std::fmod(r * 0.11, kPeriod);
      }
    for (int x = 40; x < kWidth - 40; ++x) {
      packed.push_back(x);
      packed.push_back(x / 1.01 + 0.17);
      packed.push_back(3.4);
    }
    count = static_cast<int>(packed.size() / Zelk::kPackedFields);
    claims.resize(packed.size());
    states.resize(static_cast<std::size_t>(kWidth) * kHeight);
    table.Allocate(static_cast<std::size_t>(kWidth) * kHeight);
    selected.table = &table;
    selected.states = states.data();
    selected.row_dropped = row_dropped.data();
    selected.phases.left_main = phases[0].data();
    selected.phases.left_secondary = phases[1].data();
    selected.phases.right_main = phases[2].data();
    selected.phases.right_secondary = phases[3].data();
    selected.phases.width = kWidth;
    selected.phases.height = kHeight;
    selected.phases.period = kPeriod;
    selected.phases.limit = std::pow(2.0 * kFringesPerPixel, 2);
    selected.phases.interpolated_limit = std::pow(3.0 * kFringesPerPixel, 2);
  }
};

// Argument 1: the AVX2 form where the processor has it, 0: the SSE2 form.
void BM_KeepAgreeing(benchmark::State& state) {
  static Row row;
  Zelk::AllowWideLanes(state.range(0) != 0);
  int kept = 0;
  for (auto _ : state) {
    row.table.Begin();
    kept = row.selected.KeepAgreeing(3, row.packed.data(), row.count, false, row.claims.data());
    benchmark::DoNotOptimize(kept);
  }
  Zelk::AllowWideLanes(true);
  state.counters["kept"] = kept;
  state.counters["ns/match"] = benchmark::Counter(static_cast<double>(state.iterations()) * row.count,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeepAgreeing)->Arg(0)->Arg(1);

}  // namespace
