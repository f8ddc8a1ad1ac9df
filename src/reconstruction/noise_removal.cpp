#include "reconstruction/noise_removal.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double SquaredDistance(const double* a, const double* b) {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

void Invalidate(double* point) { point[0] = point[1] = point[2] = kNaN; }

bool Usable(const double* point_map, int width, int height) { return point_map != nullptr && width > 0 && height > 0; }

// A strip needs two rows at least, or its seam record would miss its last row.
int LimitStrips(int strips, int height) { return std::max(1, std::min(strips, height / 2)); }

// What one strip's labelling leaves for the seam joining: the clusters that touch its first or
// last row, by label.
using ClusterTable = std::unordered_map<std::int32_t, std::vector<std::int64_t>>;

struct StripBounds {
  std::int64_t begin;  // first pixel index
  std::int64_t end;    // one past the last pixel index
};

// Labels one strip: every cluster gets the next label counted from the strip's first pixel index,
// so strips never hand out the same label. Interior clusters are decided at once; seam clusters go
// into `table`, and the labels of the first and last rows into `seam` (2 × width entries).
void LabelStrip(double* point_map, std::int64_t width, StripBounds strip, int min_points, double limit,
                std::int32_t* seam, ClusterTable* table) {
  const std::int64_t size = strip.end - strip.begin;
  const std::int64_t last_row = strip.end - width;
  std::int32_t* first_labels = seam;
  std::int32_t* last_labels = seam + width;
  std::fill(seam, seam + 2 * width, -1);

  std::vector<std::uint8_t> visited(static_cast<std::size_t>(size));
  for (std::int64_t i = 0; i < size; ++i) visited[i] = std::isnan(point_map[3 * (strip.begin + i) + 2]) ? 1 : 0;

  std::vector<std::int64_t> stack;
  std::vector<std::int64_t> cluster;
  const std::int64_t offsets[4] = {-width, -1, 1, width};
  std::int32_t next_label = static_cast<std::int32_t>(strip.begin);
  for (std::int64_t start = strip.begin; start < strip.end; ++start) {
    if (visited[start - strip.begin]) continue;
    const std::int32_t label = next_label++;
    bool on_seam = false;
    cluster.clear();
    visited[start - strip.begin] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::int64_t p = stack.back();
      stack.pop_back();
      if (p < strip.begin + width) {
        first_labels[p - strip.begin] = label;
        on_seam = true;
      } else if (p >= last_row) {
        last_labels[p - last_row] = label;
        on_seam = true;
      }
      cluster.push_back(p);
      const double* point = point_map + 3 * p;
      for (const std::int64_t offset : offsets) {
        const std::int64_t q = p + offset;
        if (q < strip.begin || q >= strip.end || visited[q - strip.begin]) continue;
        if (SquaredDistance(point, point_map + 3 * q) < limit) {
          visited[q - strip.begin] = 1;
          stack.push_back(q);
        }
      }
    }
    if (on_seam) {
      table->emplace(label, cluster);
    } else if (static_cast<std::int64_t>(cluster.size()) < min_points) {
      for (const std::int64_t p : cluster) Invalidate(point_map + 3 * p);
    }
  }
}

// Groups of seam clusters joined across strip seams, kept as a disjoint-set forest over labels.
class SeamGroups {
 public:
  explicit SeamGroups(const ClusterTable& table) {
    for (const auto& entry : table) {
      index_.emplace(entry.first, static_cast<std::int32_t>(parent_.size()));
      parent_.push_back(static_cast<std::int32_t>(parent_.size()));
    }
  }

  void Join(std::int32_t a, std::int32_t b) {
    const std::int32_t ra = Root(index_.at(a));
    const std::int32_t rb = Root(index_.at(b));
    if (ra != rb) parent_[rb] = ra;
  }

  std::int32_t GroupOf(std::int32_t label) { return Root(index_.at(label)); }

 private:
  std::int32_t Root(std::int32_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

  std::unordered_map<std::int32_t, std::int32_t> index_;
  std::vector<std::int32_t> parent_;
};

}  // namespace

void RemoveIsolatedPoints(double* point_map, int width, int height, double distance) {
  if (!Usable(point_map, width, height)) return;
  struct Neighbour {
    int row;
    int column;
    double weight;
  };
  static constexpr Neighbour kNeighbours[8] = {{-1, -1, 0.5}, {-1, 0, 1.0}, {-1, 1, 0.5}, {0, -1, 1.0},
                                               {0, 1, 1.0},   {1, -1, 0.5}, {1, 0, 1.0},  {1, 1, 0.5}};
  const std::int64_t w = width;
  const std::int64_t n = w * height;
  const double limit = distance * distance;
  std::vector<std::uint8_t> remove(static_cast<std::size_t>(n));

#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    const double* point = point_map + 3 * i;
    if (std::isnan(point[2])) {
      remove[i] = 1;
      continue;
    }
    const std::int64_t row = i / w;
    const std::int64_t column = i % w;
    double sum = 0.0;
    int count = 0;
    for (const Neighbour& nb : kNeighbours) {
      const std::int64_t r = row + nb.row;
      const std::int64_t c = column + nb.column;
      if (r < 0 || r >= height || c < 0 || c >= w) continue;
      const double* other = point_map + 3 * (r * w + c);
      if (std::isnan(other[0])) continue;
      sum += nb.weight * SquaredDistance(point, other);
      ++count;
    }
    remove[i] = (count > 0 && limit > sum / count) ? 0 : 1;
  }

#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    if (remove[i]) Invalidate(point_map + 3 * i);
  }
}

int ClusterStripCount(int requested_threads, unsigned int hardware_threads, int height) {
  const std::int64_t hardware = std::max(1u, hardware_threads);
  return LimitStrips(static_cast<int>(std::min<std::int64_t>(requested_threads, hardware)), height);
}

void RemoveSmallClusters(double* point_map, int width, int height, int min_points, int requested_threads,
                         double distance) {
  RemoveSmallClustersOnStrips(point_map, width, height, min_points,
                              ClusterStripCount(requested_threads, std::thread::hardware_concurrency(), height),
                              distance);
}

void RemoveSmallClustersOnStrips(double* point_map, int width, int height, int min_points, int strips,
                                 double distance) {
  if (!Usable(point_map, width, height)) return;
  RemoveIsolatedPoints(point_map, width, height, distance);

  const int t_count = LimitStrips(strips, height);
  const std::int64_t w = width;
  const std::int64_t n = w * height;
  const std::int64_t strip_pixels = (height / t_count) * w;
  const double limit = distance * distance;
  auto bounds = [&](int t) { return StripBounds{t * strip_pixels, t == t_count - 1 ? n : (t + 1) * strip_pixels}; };

  std::vector<std::int32_t> seams(static_cast<std::size_t>(t_count * 2 * w), -1);
  std::vector<ClusterTable> tables(static_cast<std::size_t>(t_count));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(t_count));
  // One strip per thread; should the runtime grant fewer threads, each takes the next strips in
  // turn, so no strip is ever skipped. Each strip writes only its own rows, flags, table and seam
  // slot, so the threads share nothing while labelling.
#pragma omp parallel num_threads(t_count)
  {
    for (int t = omp_get_thread_num(); t < t_count; t += omp_get_num_threads()) {
      try {
        LabelStrip(point_map, w, bounds(t), min_points, limit, seams.data() + t * 2 * w, &tables[t]);
      } catch (...) {
        // Exceptions must not leave a parallel region; the first one is raised again below.
        failures[t] = std::current_exception();
      }
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  ClusterTable clusters;
  for (ClusterTable& table : tables) {
    for (auto& entry : table) clusters.emplace(entry.first, std::move(entry.second));
    table = ClusterTable();
  }
  if (clusters.empty()) return;

  // Clusters on either side of a seam join when their facing points lie at most `distance` apart.
  SeamGroups groups(clusters);
  for (int s = 1; s < t_count; ++s) {
    const std::int64_t lower_row = bounds(s).begin;
    const std::int32_t* lower_labels = seams.data() + s * 2 * w;
    const std::int32_t* upper_labels = seams.data() + (s - 1) * 2 * w + w;
    for (std::int64_t c = 0; c < w; ++c) {
      const double* lower = point_map + 3 * (lower_row + c);
      const double* upper = point_map + 3 * (lower_row - w + c);
      if (std::isnan(lower[2]) || std::isnan(upper[2]) || SquaredDistance(lower, upper) > limit) continue;
      groups.Join(lower_labels[c], upper_labels[c]);
    }
  }

  std::unordered_map<std::int32_t, std::int64_t> group_sizes;
  for (const auto& entry : clusters) group_sizes[groups.GroupOf(entry.first)] += entry.second.size();
  for (const auto& entry : clusters) {
    if (group_sizes[groups.GroupOf(entry.first)] >= min_points) continue;
    for (const std::int64_t p : entry.second) Invalidate(point_map + 3 * p);
  }
}

double EstimatePointSpacing(const double* point_map, int width, int height) {
  if (!Usable(point_map, width, height)) return 0.0;
  const int row_step = std::max(1, height / 256);
  const int column_step = std::max(1, width / 256);
  const std::int64_t w = width;
  std::vector<double> squared;
  for (std::int64_t row = 0; row < height; row += row_step) {
    for (std::int64_t column = 0; column < w; column += column_step) {
      const double* point = point_map + 3 * (row * w + column);
      if (std::isnan(point[2])) continue;
      if (row > 0) {
        const double* above = point - 3 * w;
        if (!std::isnan(above[2])) squared.push_back(SquaredDistance(point, above));
      }
      if (column > 0) {
        const double* left = point - 3;
        if (!std::isnan(left[2])) squared.push_back(SquaredDistance(point, left));
      }
    }
  }
  if (squared.empty()) return 0.0;
  const auto middle = squared.begin() + squared.size() / 2;
  std::nth_element(squared.begin(), middle, squared.end());
  return std::sqrt(*middle);
}

double EstimatePointSpacingByMode(const double* point_map, int width, int height, double scale) {
  if (!Usable(point_map, width, height) || !(scale > 0.0)) return -1.0;
  const std::int64_t w = width;
  const std::int64_t n = w * height;
  // Bins stay doubles (truncated) so that no distance, however large, overflows an integer.
  std::vector<double> bins;
  for (std::int64_t i = 0; i < n; ++i) {
    const double* point = point_map + 3 * i;
    if (std::isnan(point[2])) continue;
    if (i + 1 < n && !std::isnan(point[5])) {
      bins.push_back(std::trunc(std::sqrt(SquaredDistance(point, point + 3)) * scale));
    }
    if (i + w < n && !std::isnan(point[3 * w + 2])) {
      bins.push_back(std::trunc(std::sqrt(SquaredDistance(point, point + 3 * w)) * scale));
    }
  }
  if (bins.empty()) return -1.0;
  std::sort(bins.begin(), bins.end());
  double best_bin = bins.front();
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < bins.size();) {
    std::size_t j = i;
    while (j < bins.size() && bins[j] == bins[i]) ++j;
    if (j - i > best_count) best_count = j - i, best_bin = bins[i];
    i = j;
  }
  return best_bin / scale;
}

}  // namespace Zelk
