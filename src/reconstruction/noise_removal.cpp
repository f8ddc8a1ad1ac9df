#include "reconstruction/noise_removal.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/log.h"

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

// A strip gets two rows at least, so that its first and last rows (where seam clusters are
// recognised) are different rows.
int LimitStrips(int strips, int height) { return std::max(1, std::min(strips, height / 2)); }

// Sizes of the clusters that touch their strip's first or last row, by label: only these wait for
// the seam joining, every other cluster is decided while its strip is labelled.
using SeamClusterSizes = std::unordered_map<std::int32_t, std::int64_t>;

// Label image entries that are not labels.
constexpr std::int32_t kNoPoint = -2;
constexpr std::int32_t kUnlabelled = -1;

struct StripBounds {
  std::int64_t begin;  // first pixel index
  std::int64_t end;    // one past the last pixel index
};

// Labels one strip of the label image: every cluster gets the next label counted from the strip's
// first pixel index, so strips never hand out the same label and a label is also an index into
// `drop`. A cluster is grown depth-first through the pixels at index −width, −1, +1 and +width
// inside the strip that lie strictly closer than the distance (limit = distance²). Interior clusters
// below the minimum are marked in `drop` at once; seam clusters go into `seam_sizes`.
void LabelStrip(const double* point_map, std::int64_t width, StripBounds strip, int min_points, double limit,
                std::int32_t* labels, std::uint8_t* drop, SeamClusterSizes* seam_sizes) {
  for (std::int64_t i = strip.begin; i < strip.end; ++i) {
    labels[i] = std::isnan(point_map[3 * i + 2]) ? kNoPoint : kUnlabelled;
  }
  const std::int64_t first_row_end = strip.begin + width;
  const std::int64_t last_row = strip.end - width;
  const std::int64_t offsets[4] = {-width, -1, 1, width};
  std::vector<std::int64_t> stack;
  std::int32_t next_label = static_cast<std::int32_t>(strip.begin);
  for (std::int64_t start = strip.begin; start < strip.end; ++start) {
    if (labels[start] != kUnlabelled) continue;
    const std::int32_t label = next_label++;
    std::int64_t size = 0;
    bool on_seam = false;
    labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::int64_t p = stack.back();
      stack.pop_back();
      ++size;
      on_seam |= p < first_row_end || p >= last_row;
      const double* point = point_map + 3 * p;
      for (const std::int64_t offset : offsets) {
        const std::int64_t q = p + offset;
        if (q < strip.begin || q >= strip.end || labels[q] != kUnlabelled) continue;
        if (SquaredDistance(point, point_map + 3 * q) < limit) {
          labels[q] = label;
          stack.push_back(q);
        }
      }
    }
    if (on_seam) {
      seam_sizes->emplace(label, size);
    } else if (size < min_points) {
      drop[label] = 1;
    }
  }
}

// Groups of seam clusters joined across strip seams, kept as a disjoint-set forest over labels.
class SeamGroups {
 public:
  explicit SeamGroups(const SeamClusterSizes& clusters) {
    for (const auto& entry : clusters) {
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

  // Flags first, for every point, so that the result does not depend on the order of removal.
#pragma omp parallel for schedule(static)
  for (std::int64_t row = 0; row < height; ++row) {
    for (std::int64_t column = 0; column < w; ++column) {
      const std::int64_t i = row * w + column;
      const double* point = point_map + 3 * i;
      if (std::isnan(point[2])) {
        remove[i] = 1;
        continue;
      }
      const bool interior = row > 0 && row + 1 < height && column > 0 && column + 1 < w;
      double sum = 0.0;
      int count = 0;
      for (const Neighbour& nb : kNeighbours) {
        if (!interior) {
          const std::int64_t r = row + nb.row;
          const std::int64_t c = column + nb.column;
          if (r < 0 || r >= height || c < 0 || c >= w) continue;
        }
        const double* other = point + 3 * (nb.row * w + nb.column);
        if (std::isnan(other[0])) continue;
        sum += nb.weight * SquaredDistance(point, other);
        ++count;
      }
      remove[i] = (count > 0 && limit > sum / count) ? 0 : 1;
    }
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
  // Labels are pixel indices held in 32 bits.
  if (static_cast<std::int64_t>(width) * height > std::numeric_limits<std::int32_t>::max()) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return;
  }
  RemoveIsolatedPoints(point_map, width, height, distance);

  const int t_count = LimitStrips(strips, height);
  const std::int64_t w = width;
  const std::int64_t n = w * height;
  const std::int64_t strip_pixels = (height / t_count) * w;
  const double limit = distance * distance;
  auto bounds = [&](int t) { return StripBounds{t * strip_pixels, t == t_count - 1 ? n : (t + 1) * strip_pixels}; };

  // The label image replaces per-cluster pixel lists: a cluster is removed by one final pass over
  // the pixels whose label is marked in `drop`.
  std::vector<std::int32_t> labels(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> drop(static_cast<std::size_t>(n), 0);
  std::vector<SeamClusterSizes> strip_sizes(static_cast<std::size_t>(t_count));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(t_count));
  // One strip per thread; should the runtime grant fewer threads, each takes the next strips in
  // turn, so no strip is ever skipped. A strip writes only its own labels, its own range of `drop`
  // and its own size table, so the threads share nothing while labelling.
#pragma omp parallel num_threads(t_count)
  {
    for (int t = omp_get_thread_num(); t < t_count; t += omp_get_num_threads()) {
      try {
        LabelStrip(point_map, w, bounds(t), min_points, limit, labels.data(), drop.data(), &strip_sizes[t]);
      } catch (...) {
        // Exceptions must not leave a parallel region; the first one is raised again below.
        failures[t] = std::current_exception();
      }
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  SeamClusterSizes seam_clusters;
  for (SeamClusterSizes& sizes : strip_sizes) {
    seam_clusters.insert(sizes.begin(), sizes.end());
    sizes = SeamClusterSizes();
  }

  // Clusters on either side of a seam join when their facing points lie at most `distance` apart;
  // a group of joined clusters is judged by its total size.
  SeamGroups groups(seam_clusters);
  for (int s = 1; s < t_count; ++s) {
    const std::int64_t lower_row = bounds(s).begin;
    for (std::int64_t i = lower_row; i < lower_row + w; ++i) {
      const double* lower = point_map + 3 * i;
      const double* upper = lower - 3 * w;
      if (std::isnan(lower[2]) || std::isnan(upper[2]) || SquaredDistance(lower, upper) > limit) continue;
      groups.Join(labels[i], labels[i - w]);
    }
  }
  std::unordered_map<std::int32_t, std::int64_t> group_sizes;
  for (const auto& entry : seam_clusters) group_sizes[groups.GroupOf(entry.first)] += entry.second;
  for (const auto& entry : seam_clusters) {
    if (group_sizes[groups.GroupOf(entry.first)] < min_points) drop[entry.first] = 1;
  }

#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    if (labels[i] >= 0 && drop[labels[i]]) Invalidate(point_map + 3 * i);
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
