#include "reconstruction/solo_fpp.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/log.h"
#include "reconstruction/analyser_setup.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/depth_filters.h"
#include "reconstruction/gray_code_fringe_analyser.h"
#include "reconstruction/huge_pages.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/narrow_lanes.h"
#include "reconstruction/phase_tables.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/solo_fpp_wide.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxImageSide = 99999;
constexpr int kMaxExposures = 3;
constexpr double kPhaseLimit = 999.0;

// Work-block bytes for P pixels, N images per capture and F frequencies, in 64-bit arithmetic:
// phase area F*P doubles, X/Y/Z 3*P doubles, the phase tables, one plane of P doubles, then
// the raw and interleaved stacks (N*P bytes each) and two byte planes.
std::size_t WorkBlockBytes(std::size_t p, std::size_t n, std::size_t f) {
  return 8 * f * p + 24 * p + kPhaseTableBytes + 8 * p + 2 * n * p + 2 * p;
}

// The powers x^a y^b of the depth model's monomials, in the order of EvaluateDepth.
constexpr int kMonomialPowers[15][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}, {3, 0}, {2, 1},
                                        {1, 2}, {0, 3}, {4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}};

// The depth model of one row. With y fixed, the numerator and the denominator of the model are
// each A(x) + phi * B(x) with A and B polynomials of degree 4 in x, so the row's coefficients
// are gathered once and every pixel costs four Horner evaluations and two divisions. The sums
// are grouped differently from EvaluateDepth, so depths may differ from it in the last bits.
struct DepthPolynomials {
  double poly[4][5];  // numerator, numerator * phi, denominator, denominator * phi
  double divisor;
};

DepthPolynomials RowPolynomials(const double* c, int terms, double y) {
  const double y_powers[5] = {1.0, y, y * y, y * y * y, y * y * y * y};
  DepthPolynomials row{};
  for (int k = 0; k < terms; ++k) {
    const int* powers = kMonomialPowers[k >> 1];
    const double m = y_powers[powers[1]];
    row.poly[k & 1][powers[0]] += c[k] * m;
    row.poly[2 + (k & 1)][powers[0]] += c[30 + k] * m;
  }
  row.divisor = c[64];
  return row;
}

// Depth of one pixel of a row.
inline double DepthAt(const DepthPolynomials& row, double x, double phi) {
  const double* a = row.poly[0];
  const double* b = row.poly[1];
  const double* d = row.poly[2];
  const double* e = row.poly[3];
  const double numerator = ((((a[4] * x + a[3]) * x + a[2]) * x + a[1]) * x + a[0]) +
                           phi * ((((b[4] * x + b[3]) * x + b[2]) * x + b[1]) * x + b[0]);
  const double denominator = ((((d[4] * x + d[3]) * x + d[2]) * x + d[1]) * x + d[0]) +
                             phi * ((((e[4] * x + e[3]) * x + e[2]) * x + e[1]) * x + e[0]);
  const double z = numerator / denominator / row.divisor;
  return phi < kPhaseLimit ? z : kNaN;
}

// X and Y of one pixel from its undistorted ray and depth; NaN without a depth.
inline void BackProjectAt(const double* ray, double z, const double* R, const double* T, double* x, double* y) {
  double px, py;
  FPP_BackProject(ray[0], ray[1], z, R, T, &px, &py);
  const bool missing = std::isnan(z);
  *x = missing ? kNaN : px;
  *y = missing ? kNaN : py;
}

#if defined(__SSE2__)
using Lanes = NarrowLanes;

#include "reconstruction/solo_fpp_lanes.inc"
#endif

// Depths of `count` pixels of a row, their x in xs; invalid phases get NaN. Four pixels at a
// time with AVX2, two with SSE2, where the machine has the lanes.
void DepthSpan(const DepthPolynomials& row, const double* xs, const double* phase, int count, double* z) {
  int i = UseWideLanes() ? WideDepthSpan(row.poly, row.divisor, kPhaseLimit, xs, phase, count, z) : 0;
#if defined(__SSE2__)
  i += DepthSpanInLanes(row.poly, row.divisor, kPhaseLimit, xs + i, phase + i, count - i, z + i);
#endif
  for (; i < count; ++i) z[i] = DepthAt(row, xs[i], phase[i]);
}

// BackProjectAt for `count` pixels, their rays two doubles apart; four at a time with AVX2, two
// with SSE2, where the machine has the lanes.
void BackProjectSpan(const double* rays, const double* zs, const double* R, const double* T, int count, double* xs,
                     double* ys) {
  int i = UseWideLanes() ? WideBackProjectSpan(rays, zs, R, T, count, xs, ys) : 0;
#if defined(__SSE2__)
  i += BackProjectSpanInLanes(rays + 2 * i, zs + i, R, T, count - i, xs + i, ys + i);
#endif
  for (; i < count; ++i) BackProjectAt(rays + 2 * i, zs[i], R, T, xs + i, ys + i);
}

// Threads whose row of the depth model is kept from one span to the next; others work it out for
// every span, with the same result.
constexpr int kKeptRows = 64;

// What the spans of a fused capture share: each finished analyser span becomes phase, Z, X and Y
// while it is still in cache.
struct FusedSpans {
  const double* c;
  int terms;
  const double* columns;
  double row_offset;
  int width;
  const double* rays;
  const double* R;
  const double* T;
  double* xs;
  double* ys;
  double* zs;
  // The depth model of the row each thread is on: the analyser hands a row's spans over in
  // order, on one thread, starting at column 0.
  struct alignas(64) KeptRow {
    DepthPolynomials poly;
  };
  KeptRow kept[kKeptRows];
};

// The span is in the phase plane already: the analyser writes its phase map there, with
// kInvalidPhase (1000) wherever its mask is 0, which is the phase plane's own value there. The
// planes take plain stores: streaming them past the caches, side by side or one after another
// from a copy in cache, was slower.
void FinishFusedSpan(int r, int start, int count, const double* phase, void* user_data) {
  FusedSpans& f = *static_cast<FusedSpans*>(user_data);
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * f.width + start;
  const int thread = omp_get_thread_num();
  DepthPolynomials own;
  DepthPolynomials* row = thread < kKeptRows ? &f.kept[thread].poly : &own;
  if (start == 0 || row == &own) *row = RowPolynomials(f.c, f.terms, (r + f.row_offset) / f.c[63]);
  // Depths first, then X and Y, each a pass over the span: the chain of operations of a pixel
  // through both is too long for the pipeline to overlap many pixels in one pass.
  DepthSpan(*row, f.columns + start, phase, count, f.zs + at);
  BackProjectSpan(f.rays + 2 * at, f.zs + at, f.R, f.T, count, f.xs + at, f.ys + at);
}

}  // namespace

SoloFpp::SoloFpp() = default;

SoloFpp::~SoloFpp() = default;

std::size_t SoloFpp::CurrentPixels() const {
  if (width < 1 || height < 1) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::int32_t SoloFpp::Create(const std::string& model_text, const std::string& camera_text, const std::string& name,
                             int new_width, int new_height) {
  if (!work_block_.empty() && new_width == width && new_height == height) return 0;
  if (new_width < 1 || new_height < 1 || new_width > kMaxImageSide || new_height > kMaxImageSide ||
      static_cast<std::int64_t>(new_width) * new_height > std::numeric_limits<std::int32_t>::max()) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: image size {}x{}", new_width, new_height);
    return -2;
  }
  // The table entries size the work block and the pattern record: refuse what they cannot hold.
  const std::int32_t images = GetCaptureImageCount(name);
  const std::int32_t frequencies = GetFrequencyCount(name);
  if (images < 0 || frequencies < 1 || frequencies > kMaxFrequencies) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: camera {} has {} images and {} frequencies per capture", name, images,
                   frequencies);
    return -2;
  }
  FppCameraModel parsed_camera;
  FppZModel parsed_model;
  if (!FPP_Params_Load(camera_text, model_text, parsed_camera, parsed_model, new_width, new_height)) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: calibration of camera {} is incomplete", name);
    return -2;
  }

  const std::size_t pixels = static_cast<std::size_t>(new_width) * static_cast<std::size_t>(new_height);
  WorkBlock block;
  if (!block.Allocate(
          WorkBlockBytes(pixels, static_cast<std::size_t>(images), static_cast<std::size_t>(frequencies)))) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  work_block_.Swap(block);
  // The analyser may still point into the old block's phase plane.
  if (analyser_ && analyser_->GetKind() == kKindSinusoidal)
    static_cast<SinusoidalFringeAnalyser&>(*analyser_).SetPhaseOutput(nullptr);
  AdviseHugePages(work_block_.data(), work_block_.size());
  block_frequencies_ = frequencies;
  double* d = reinterpret_cast<double*>(work_block_.data());
  phase_ = d;
  x_ = phase_ + static_cast<std::size_t>(frequencies) * pixels;
  tables_ = x_ + 3 * pixels;
  stage_plane_ = tables_ + kPhaseTableEntries;
  raw_stack_ = reinterpret_cast<std::uint8_t*>(stage_plane_ + pixels);
  interleaved_stack_ = raw_stack_ + static_cast<std::size_t>(images) * pixels;
  coarse_order_ = interleaved_stack_ + static_cast<std::size_t>(images) * pixels;
  half_period_order_ = coarse_order_ + pixels;
  block_images_ = images;

  camera_name = name;
  images_per_capture = images;
  width = new_width;
  height = new_height;
  pixel_count = new_width * new_height;
  quality_threshold = 0.6;
  fit_residual_ratio = 0.1;
  contrast_threshold = 3;
  image_filtering = true;
  image_filter_kind = 0;
  phase_filtering = false;
  phase_filter_kind = 1;
  phase_filter_window = 1;
  pattern.pattern_type = kPatternSinusoidal;
  pattern.num_frequencies = frequencies;
  const std::int32_t fringes[4] = {1, 4, 20, 100};
  const std::int32_t steps[4] = {4, 4, 4, 8};
  std::memcpy(pattern.fringes, fringes, sizeof fringes);
  std::memcpy(pattern.steps, steps, sizeof steps);
  camera = parsed_camera;
  z_model = parsed_model;
  z_model_calibrated = parsed_model;

  for (int s : {3, 4, 6, 8}) FPP_BuildPhaseTable(tables_ + PhaseTableShapeFor(s)->offset, s);
  SetPatternParams(pattern);
  const double intrinsics[5] = {camera.fx, camera.fy, camera.skew, camera.cx, camera.cy};
  FPP_FitUndistortion(new_width, new_height, intrinsics, camera.distortion, camera.undistortion);
  return 0;
}

std::int32_t SoloFpp::SetPatternParams(const PatternParams& p) {
  // The record holds five frequencies, and every fringe count divides a phase.
  if (p.num_frequencies < 1 || p.num_frequencies > kMaxFrequencies) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: {} frequencies", p.num_frequencies);
    return -2;
  }
  for (int i = 0; i < p.num_frequencies; ++i)
    if (p.fringes[i] <= 0) {
      ZELK_LOG_ERROR("RStatus_InvalidArgs: fringe count {} of frequency {}", p.fringes[i], i);
      return -2;
    }
  pattern = p;
  const int last = pattern.num_frequencies - 1;
  if (IsGrayCodePattern(pattern.pattern_type)) images_per_capture = pattern.steps[last] + pattern.gray_bits;

  const double scale = (pattern.projector_type == 2 ? 128.0 : 100.0) / pattern.fringes[last];
  FppZModel scaled = z_model_calibrated;
  for (int k = 1; k < 30; k += 2) {
    scaled.c[k] = z_model_calibrated.c[k] * scale;
    scaled.c[30 + k] = z_model_calibrated.c[30 + k] * scale;
  }
  const std::int32_t active = CountActiveParams(scaled.c);
  if (!IsValidActiveParams(active)) return -1;
  scaled.numActiveParams = active;
  z_model = scaled;

  if (pattern.pattern_type == kPatternSinusoidal) {
    SinusoidalAnalyserParams& s = UseSinusoidalAnalyser(analyser_, pattern);
    s.images_per_group = -1;
    s.smooth_images = true;
    s.smoothing_kind = 0;
    s.spare0 = 1;
    s.spare1 = 1;
    s.spare_flag = false;
  } else if (IsGrayCodePattern(pattern.pattern_type)) {
    GrayCodeAnalyserParams& g = UseGrayCodeAnalyser(analyser_, pattern);
    g.fringes = pattern.fringes[0];
    g.images_per_group = -1;
    g.smooth_images = false;
  }
  return 0;
}

std::int32_t SoloFpp::GetRT(double* rotation, double* translation) {
  ZELK_LOG_DEBUG("FPP_GetRT");
  if (rotation == nullptr || translation == nullptr) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  std::memcpy(rotation, camera.R, sizeof camera.R);
  std::memcpy(translation, camera.T, sizeof camera.T);
  return 0;
}

std::int32_t SoloFpp::ComputePointMap(const std::uint8_t* images, const int* width_in, const int* height_in,
                                      const int* exposure_count, const std::int32_t* exposure_times) {
  if (images == nullptr || width_in == nullptr || height_in == nullptr || exposure_count == nullptr ||
      work_block_.empty() || !analyser_) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  const int kind = analyser_->GetKind();
  const int w = *width_in;
  const int h = *height_in;
  const int exposures = *exposure_count;
  // Every per-pixel array of the block was sized for the full sensor at Create.
  if (w < 1 || h < 1 ||
      static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > static_cast<std::size_t>(pixel_count)) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: capture size {}x{} exceeds the sensor", w, h);
    return -2;
  }
  if (exposures < 1 || exposures > kMaxExposures) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: {} exposures", exposures);
    return -2;
  }
  // With one exposure the weights cancel out; with several they must be real exposure times.
  int weights[kMaxExposures] = {1, 1, 1};
  if (exposures > 1) {
    for (int e = 0; e < exposures; ++e) {
      if (exposure_times == nullptr || exposure_times[e] <= 0) {
        ZELK_LOG_ERROR("RStatus_InvalidArgs: exposure time of exposure {} missing", e);
        return -2;
      }
      weights[e] = exposure_times[e];
    }
  }
  width = w;
  height = h;
  raw_images_ = images;

  const double modulation_threshold = contrast_threshold * 0.5;
  if (kind == kKindSinusoidal) {
    SinusoidalAnalyserParams& s = static_cast<SinusoidalFringeAnalyser&>(*analyser_).params;
    s.exposure_count = exposures;
    s.modulation_threshold = modulation_threshold;
    s.quality_threshold = quality_threshold;
    for (int e = 0; e < kMaxExposures; ++e) s.exposure_weights[e] = weights[e];
  } else if (IsGrayCodeKind(kind)) {
    auto& gray = static_cast<GrayCodeAndSinusoidalFringeAnalyser&>(*analyser_);
    gray.gray_decoder().params.binarize_mode = BinarizeModeOf(kind);
    gray.params.modulation_threshold = modulation_threshold;
    gray.params.exposure_count = exposures;
    gray.params.quality_threshold = quality_threshold;
  }
  const int decode_width = w;
  const int decode_height = h;
  // Sinusoidal fringes without depth filters take every row from the analyser to X, Y and Z at
  // once; the filters need whole depth maps, so they keep the passes below.
  if (kind == kKindSinusoidal && !truncate_z && !bilateral) {
    const double* rays = UndistortedRays();
    if (rays != nullptr) {
      const std::size_t n = CurrentPixels();
      auto& sinusoidal = static_cast<SinusoidalFringeAnalyser&>(*analyser_);
      FusedSpans rows;
      rows.terms = PrepareDepth(&rows.row_offset);
      rows.c = z_model.c;
      rows.columns = depth_columns_.data();
      rows.width = w;
      rows.rays = rays;
      rows.R = camera.R;
      rows.T = camera.T;
      rows.xs = x_;
      rows.ys = x_ + n;
      rows.zs = x_ + 2 * n;
      // The analyser's phase map is the phase plane itself: one plane less to write per capture.
      sinusoidal.SetPhaseOutput(phase_);
      sinusoidal.DecodeSpans(images, decode_width, decode_height, &FinishFusedSpan, &rows);
      // Deliberately logged although this path runs no filter: every capture writes this record, here with 0 s.
      ZELK_LOG_INFO("bilateral filter costs: {} seconds", 0.0);
      ZELK_LOG_DEBUG("FPP_CalculateXY");
      return 0;
    }
  }
  if (kind == kKindSinusoidal) static_cast<SinusoidalFringeAnalyser&>(*analyser_).SetPhaseOutput(nullptr);
  analyser_->Decode(images, decode_width, decode_height);

  const std::size_t n = CurrentPixels();
  const double* analysed = analyser_->GetPhaseMap();
  const std::uint8_t* mask = analyser_->GetMask();
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(n); ++p) phase_[p] = mask[p] != 0 ? analysed[p] : 1000.0;

  CalculateZ();
  double* z = x_ + 2 * n;
  if (truncate_z && !truncate_in_frame) TruncateZ(z, w, h, z_min, z_max, z);

  const auto start = std::chrono::steady_clock::now();
  if (bilateral) BilateralFilterZ(bilateral_kernel_size, bilateral_depth_sigma, bilateral_space_sigma);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ZELK_LOG_INFO("bilateral filter costs: {} seconds", seconds);

  CalculateXY();
  if (truncate_z && truncate_in_frame)
    TruncateZInFrame(x_, x_ + n, z, frame_rotation, frame_translation, w, h, z_min, z_max, x_, x_ + n, z);
  return 0;
}

int SoloFpp::PrepareDepth(double* row_offset) {
  ZELK_LOG_DEBUG("FPP_CalculateZ");
  ZELK_LOG_DEBUG("numActiveParams: {0}", z_model.numActiveParams);
  const std::int32_t active = z_model.numActiveParams;
  if (active > 58)
    ZELK_LOG_DEBUG("FPP_CalculateZ_59");
  else if (active > 38)
    ZELK_LOG_DEBUG("FPP_CalculateZ_39");
  else if (active > 22)
    ZELK_LOG_DEBUG("FPP_CalculateZ_23");
  else if (active > 18)
    ZELK_LOG_DEBUG("FPP_CalculateZ_19");
  else if (active > 10)
    ZELK_LOG_DEBUG("FPP_CalculateZ_11");
  else
    ZELK_LOG_DEBUG("FPP_CalculateZ_L11");
  const double* c = z_model.c;
  const int w = width;
  const double column_offset = roi_x - c[60];
  *row_offset = roi_y - c[61];
  depth_columns_.resize(static_cast<std::size_t>(w));
  double* columns = depth_columns_.data();
  for (int col = 0; col < w; ++col) {
    columns[col] = (col + column_offset) / c[62];
  }
  return std::min((active + 1) / 2, 30);
}

std::int32_t SoloFpp::CalculateZ() {
  const std::size_t n = CurrentPixels();
  if (x_ == nullptr || n > static_cast<std::size_t>(pixel_count)) {
    ZELK_LOG_DEBUG("FPP_CalculateZ");
    ZELK_LOG_DEBUG("numActiveParams: {0}", z_model.numActiveParams);
    return 0;
  }
  double row_offset = 0;
  const int terms = PrepareDepth(&row_offset);
  const double* c = z_model.c;
  const double* columns = depth_columns_.data();
  double* z = x_ + 2 * n;
  const int w = width;
  const int h = height;
  // Every model size runs on the team: the rows are independent and the result is the same.
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    const std::size_t base = static_cast<std::size_t>(r) * w;
    DepthSpan(RowPolynomials(c, terms, (r + row_offset) / c[63]), columns, phase_ + base, w, z + base);
  }
  return 0;
}

const double* SoloFpp::UndistortedRays() {
  const std::size_t n = CurrentPixels();
  const double lens[18] = {camera.fx,
                           camera.fy,
                           camera.skew,
                           camera.cx,
                           camera.cy,
                           camera.distortion[0],
                           camera.distortion[1],
                           camera.distortion[2],
                           camera.distortion[3],
                           camera.distortion[4],
                           camera.distortion[5],
                           camera.distortion[6],
                           camera.distortion[7],
                           camera.distortion[8],
                           camera.distortion[9],
                           camera.distortion[10],
                           camera.distortion[11],
                           camera.distortion[12]};
  const int key[4] = {width, height, roi_x, roi_y};
  if (!ray_cache_.empty() && std::memcmp(key, ray_key_, sizeof key) == 0 &&
      std::memcmp(lens, ray_lens_, sizeof lens) == 0)
    return reinterpret_cast<const double*>(ray_cache_.data());
  if (ray_cache_.size() < 2 * n * sizeof(double)) {
    if (!ray_cache_.Allocate(2 * static_cast<std::size_t>(pixel_count) * sizeof(double))) return nullptr;
    AdviseHugePages(ray_cache_.data(), ray_cache_.size());
  }
  double* rays = reinterpret_cast<double*>(ray_cache_.data());
  const int w = width;
  const int h = height;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * w + c;
      double xd, yd;
      FPP_NormalizePixel(lens, c + roi_x, r + roi_y, &xd, &yd);
      FPP_UndistortFixedPoint(lens + 5, xd, yd, &rays[2 * i], &rays[2 * i + 1]);
    }
  }
  std::memcpy(ray_key_, key, sizeof key);
  std::memcpy(ray_lens_, lens, sizeof lens);
  return rays;
}

std::int32_t SoloFpp::CalculateXY() {
  ZELK_LOG_DEBUG("FPP_CalculateXY");
  const std::size_t n = CurrentPixels();
  if (x_ == nullptr || n > static_cast<std::size_t>(pixel_count)) return 0;
  double* xs = x_;
  double* ys = x_ + n;
  const double* zs = x_ + 2 * n;
  const int w = width;
  const int h = height;
  const double intrinsics[5] = {camera.fx, camera.fy, camera.skew, camera.cx, camera.cy};
  const FppCameraModel& cam = camera;
  const double* rays = UndistortedRays();
  if (rays != nullptr) {
    const double* R = cam.R;
    const double* T = cam.T;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < h; ++r) {
      const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r) * w;
      BackProjectSpan(rays + 2 * base, zs + base, R, T, w, xs + base, ys + base);
    }
    return 0;
  }
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * w + c;
      xs[i] = ys[i] = kNaN;
      const double z = zs[i];
      if (std::isnan(z)) continue;
      double x, y, xd, yd;
      FPP_NormalizePixel(intrinsics, c + roi_x, r + roi_y, &xd, &yd);
      FPP_UndistortFixedPoint(cam.distortion, xd, yd, &x, &y);
      FPP_BackProject(x, y, z, cam.R, cam.T, &xs[i], &ys[i]);
    }
  }
  return 0;
}

std::int32_t SoloFpp::WritePointMap(double* point_map, double fill) {
  if (point_map == nullptr) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  const std::size_t n = CurrentPixels();
  const std::uint8_t* mask = GetMask();
  if (x_ == nullptr || mask == nullptr || n > static_cast<std::size_t>(pixel_count)) return -2;
  const double* xs = x_;
  const double* ys = x_ + n;
  const double* zs = x_ + 2 * n;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(n); ++p) {
    double* out = point_map + 3 * p;
    if (mask[p] != 0) {
      out[0] = xs[p];
      out[1] = ys[p];
      out[2] = zs[p];
    } else {
      out[0] = out[1] = out[2] = fill;
    }
  }
  return 0;
}

std::int32_t SoloFpp::BilateralFilterZ(int kernel_size, double depth_sigma, double space_sigma) {
  const std::size_t n = CurrentPixels();
  if (x_ == nullptr || n > static_cast<std::size_t>(pixel_count)) return 0;
  // The copy of the depths is kept for the next capture, like every other block.
  WorkBlock& copy = bilateral_copy_;
  if (copy.size() < n * sizeof(double) && !copy.Allocate(n * sizeof(double))) {
    ZELK_LOG_ERROR("Can not allocate memory! bilateral filter skipped");
    return 0;
  }
  double* z = x_ + 2 * n;
  std::memcpy(copy.data(), z, n * sizeof(double));
  BilateralFilterDepth(reinterpret_cast<const double*>(copy.data()), width, height, kernel_size, depth_sigma,
                       space_sigma, z);
  return 0;
}

const double* SoloFpp::GetQualityMap() const { return analyser_ ? analyser_->GetQualityMap() : nullptr; }

const std::uint8_t* SoloFpp::GetMask() const { return analyser_ ? analyser_->GetMask() : nullptr; }

}  // namespace Zelk
