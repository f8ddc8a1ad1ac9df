#include "reconstruction/duet_fpp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/log.h"
#include "reconstruction/analyser_setup.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/gray_code_fringe_analyser.h"
#include "reconstruction/huge_pages.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/phase_tables.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/stereo_geometry.h"
#include "reconstruction/stereo_rectify.h"
#include "reconstruction/streaming_store.h"

namespace Zelk {
namespace {

constexpr int kMaxExposures = 3;
constexpr int kSecondaryFringes = 45;

// Work-block bytes for n pixels and `images` pattern images per capture: 13 planes of doubles
// (four phases, four record fields, three point fields, one spare, the quality) and the phase
// tables, the integer match map (two ints per pixel), then the byte planes: two spare planes and
// the image area of both cameras. Byte planes come last so every double stays aligned.
std::size_t WorkBlockBytes(std::size_t n, std::size_t images) {
  return 13 * 8 * n + kPhaseTableBytes + 8 * n + 2 * n + 2 * images * n;
}

int StepSum(const PatternParams& p) {
  int sum = 0;
  for (int i = 0; i < p.num_frequencies; ++i) sum += p.steps[i];
  return sum;
}

bool AllFinite(const FppCameraModel& c) {
  const double* v = &c.fx;
  for (std::size_t i = 0; i < sizeof(FppCameraModel) / sizeof(double); ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Camera centre C = -R^T T.
void Centre(const FppCameraModel& c, double* centre) {
  for (int j = 0; j < 3; ++j) centre[j] = -(c.R[j] * c.T[0] + c.R[3 + j] * c.T[1] + c.R[6 + j] * c.T[2]);
}

// Both cameras must be usable pinholes at distinct places, or the rectification has no frame.
bool UsablePair(const FppCameraModel& left, const FppCameraModel& right) {
  if (!AllFinite(left) || !AllFinite(right)) return false;
  if (left.fx == 0 || left.fy == 0 || right.fx == 0 || right.fy == 0) return false;
  double cl[3], cr[3];
  Centre(left, cl);
  Centre(right, cr);
  const double b[3] = {cr[0] - cl[0], cr[1] - cl[1], cr[2] - cl[2]};
  const double* r3 = left.R + 6;
  const double cross[3] = {r3[1] * b[2] - r3[2] * b[1], r3[2] * b[0] - r3[0] * b[2], r3[0] * b[1] - r3[1] * b[0]};
  return std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) > 0 &&
         std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) > 0;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Pixels per block of the passes over the decoded maps: whole pages of doubles, and blocks enough
// for the static split to keep every thread busy.
constexpr std::size_t kBlockPixels = 8192;

// One camera's secondary pattern, decoded as the analyser's phase decoder decodes a single
// unsmoothed exposure (same fit, same arctangent entries, here read from the context's signed
// tables and wrapped into [0, 1)), and brought to the main pattern's scale on the way out.
struct SecondaryJob {
  const std::uint8_t* images;  // image k of pixel p at images[k * n + p]
  std::size_t n;
  const double* table;  // the entry of sine 0 and cosine 0 of the step count's signed table
  std::ptrdiff_t columns;
  double threshold;  // a pixel has a phase only where its modulation is greater
  bool rescale;
  double scale;
  double limit;  // greater phases (the invalid one) are not rescaled
  double* phase;
};

// Pixels [begin, end) into out[0, end - begin).
// The phase decoder's modulation of N steps, from its sine and cosine sums: the square under the root ...
template <int N>
int ModulationSquare(int sine, int cosine) {
  if constexpr (N == 6) return cosine * cosine + 3 * sine * sine;
  return cosine * cosine + sine * sine;
}

// ... and what the root is divided by.
template <int N>
constexpr double kModulationDivisor = N == 4 ? 2.0 : N == 6 ? 6.0 : 4.82842712474619;

// Pixel p's squared modulation and its entry in the arctangent table.
template <int N>
void SecondarySums(const SecondaryJob& job, std::ptrdiff_t p, int* square, double* entry) {
  int samples[N];
  for (int k = 0; k < N; ++k) samples[k] = job.images[static_cast<std::size_t>(k) * job.n + p];
  int sine = 0;
  int cosine = 0;
  PhaseSums<N>(samples, sine, cosine);
  *square = ModulationSquare<N>(sine, cosine);
  *entry = job.table[sine * job.columns + cosine];
}

// Pixels [begin, end) into out[0, end - begin).
template <int N, bool kRescale>
void DecodeSecondary(const SecondaryJob& shared, std::size_t begin, std::size_t end, double* out) {
  // A private copy, so that the compiler sees no store into the phases change it.
  const SecondaryJob job = shared;
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(begin);
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(end);
  std::ptrdiff_t p = first;
#if defined(__SSE2__)
  // Two pixels at a time, the choices made by masks: the sign of the table entry follows the phase
  // and so would defeat any branch predictor.
  const __m128d divisor = _mm_set1_pd(kModulationDivisor<N>);
  const __m128d threshold = _mm_set1_pd(job.threshold);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d invalid = _mm_set1_pd(kInvalidPhase);
  const __m128d limit = _mm_set1_pd(job.limit);
  const __m128d scale = _mm_set1_pd(job.scale);
  auto select = [](__m128d take, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(take, a), _mm_andnot_pd(take, b));
  };
  for (; p + 2 <= last; p += 2) {
    int squares[2];
    double entries[2];
    SecondarySums<N>(job, p, squares, entries);
    SecondarySums<N>(job, p + 1, squares + 1, entries + 1);
    const __m128d modulation = _mm_div_pd(
        _mm_sqrt_pd(_mm_set_pd(static_cast<double>(squares[1]), static_cast<double>(squares[0]))), divisor);
    const __m128d entry = _mm_set_pd(entries[1], entries[0]);
    const __m128d wrapped = select(_mm_cmplt_pd(entry, _mm_setzero_pd()), _mm_add_pd(entry, one), entry);
    __m128d phase = select(_mm_cmpgt_pd(modulation, threshold), wrapped, invalid);
    if (kRescale) phase = select(_mm_cmple_pd(phase, limit), _mm_mul_pd(phase, scale), phase);
    _mm_storeu_pd(out + (p - first), phase);
  }
#endif
  for (; p < last; ++p) {
    int square;
    double entry;
    SecondarySums<N>(job, p, &square, &entry);
    const double modulation = std::sqrt(static_cast<double>(square)) / kModulationDivisor<N>;
    const double wrapped = entry < 0 ? entry + 1.0 : entry;
    const double phase = modulation > job.threshold ? wrapped : kInvalidPhase;
    out[p - first] = kRescale && phase <= job.limit ? phase * job.scale : phase;
  }
}

template <int N>
void DecodeSecondary(const SecondaryJob& job, std::size_t begin, std::size_t end, double* out) {
  if (job.rescale)
    DecodeSecondary<N, true>(job, begin, end, out);
  else
    DecodeSecondary<N, false>(job, begin, end, out);
}

// Pixels per piece of a secondary decode: decoded into a buffer that stays in the first-level cache,
// then streamed to the phase plane.
constexpr std::size_t kSecondaryPiece = 512;

void DecodeSecondary(int steps, const SecondaryJob& job, std::size_t begin, std::size_t end) {
  alignas(16) double piece[kSecondaryPiece];
  for (std::size_t from = begin; from < end; from += kSecondaryPiece) {
    const std::size_t to = std::min(end, from + kSecondaryPiece);
    if (steps == 4)
      DecodeSecondary<4>(job, from, to, piece);
    else if (steps == 6)
      DecodeSecondary<6>(job, from, to, piece);
    else
      DecodeSecondary<8>(job, from, to, piece);
    StreamCopy(job.phase + from, piece, to - from);
  }
}

// The analyser's phase and quality maps of one camera into the context's arrays and, in the same
// pass, `job_count` secondary decodes of `steps` steps. The quality array is fresh, so every
// thread first touches the pages it copies into.
void CopyMapsAndDecode(PhaseAnalyserBase& analyser, std::size_t n, double* phase, double* quality, int steps,
                       const SecondaryJob* jobs, int job_count) {
  const double* from_phase = analyser.GetPhaseMap();
  const double* from_quality = analyser.GetQualityMap();
  const std::ptrdiff_t blocks = static_cast<std::ptrdiff_t>((n + kBlockPixels - 1) / kBlockPixels);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t b = 0; b < blocks; ++b) {
    const std::size_t begin = static_cast<std::size_t>(b) * kBlockPixels;
    const std::size_t end = std::min(n, begin + kBlockPixels);
    StreamCopy(phase + begin, from_phase + begin, end - begin);
    StreamCopy(quality + begin, from_quality + begin, end - begin);
    for (int j = 0; j < job_count; ++j) DecodeSecondary(steps, jobs[j], begin, end);
  }
}

// One camera's secondary phases, a row at a time as the analyser finishes the row's main phases.
struct SecondaryRows {
  std::size_t width;
  int steps;
  const SecondaryJob* job;
};

void DecodeSecondaryRow(int row, void* user_data) {
  const SecondaryRows& c = *static_cast<const SecondaryRows*>(user_data);
  const std::size_t begin = static_cast<std::size_t>(row) * c.width;
  DecodeSecondary(c.steps, *c.job, begin, begin + c.width);
}

}  // namespace

DuetFpp::DuetFpp() {
  for (PatternParams* p : {&main_pattern, &secondary_pattern}) {
    p->num_frequencies = 4;
    const std::int32_t fringes[5] = {1, 4, 20, 80, 160};
    const std::int32_t steps[5] = {4, 4, 4, 8, 8};
    std::memcpy(p->fringes, fringes, sizeof fringes);
    std::memcpy(p->steps, steps, sizeof steps);
    p->contrast_threshold = 5;
    p->spare[0] = 0;
    p->spare[1] = 11;
    p->fit_residual_level = 0;
    p->pattern_type = kPatternSinusoidal;
    p->gray_bits = 7;
    p->projector_type = 1;
  }
}

DuetFpp::~DuetFpp() = default;

std::int32_t DuetFpp::Create(const std::string& left_text, const std::string& right_text,
                             const std::string& left_serial, const std::string& /*right_serial*/) {
  const int images = GetCaptureImageCount(left_serial);
  const int w = GetImageWidth(left_serial);
  const int h = GetImageHeight(left_serial);
  if (images < 0 || w < 1 || h < 1 || static_cast<std::int64_t>(w) * h > std::numeric_limits<std::int32_t>::max()) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: camera {} has {} images of {}x{}", left_serial, images, w, h);
    return -2;
  }
  FppCameraModel left, right;
  const bool left_complete = FPPCameraParams_Load(left_text, left, w, h);
  const bool right_complete = FPPCameraParams_Load(right_text, right, w, h);
  if (!left_complete || !right_complete || !UsablePair(left, right)) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: the calibration of the camera pair is incomplete or degenerate");
    return -2;
  }

  images_per_capture = images;
  width = w;
  height = h;
  near_distance = GetNearDistance(left_serial);
  far_distance = GetFarDistance(left_serial);
  secondary_pattern.num_frequencies = 1;
  secondary_pattern.fringes[0] = kSecondaryFringes;
  secondary_pattern.steps[0] = 4;
  main_images = StepSum(main_pattern);
  secondary_images = 4;
  pixel_count = w * h;
  aspect_ratio = 16.0 / 9.0;
  secondary_fringes = kSecondaryFringes;
  main_fringes = main_pattern.fringes[main_pattern.num_frequencies - 1];
  fringes_per_pixel = static_cast<double>(main_fringes) / width;
  secondary_scale = (main_fringes / aspect_ratio) / secondary_fringes;

  for (FppCameraModel* c : {&left, &right}) {
    double intrinsics[5];
    CameraIntrinsics(*c, intrinsics);
    FPP_FitUndistortion(w, h, intrinsics, c->distortion, c->undistortion);
  }
  left_camera = left;
  right_camera = right;
  double li[5], ri[5];
  CameraIntrinsics(left_camera, li);
  CameraIntrinsics(right_camera, ri);
  FPP_StereoRectify(w, h, li, left_camera.R, left_camera.T, ri, right_camera.R, right_camera.T, near_distance,
                    far_distance, left_rect_to_image, right_rect_to_image, left_image_to_rect, right_image_to_rect,
                    &column_offset, &max_disparity, &min_disparity);

  const std::size_t n = static_cast<std::size_t>(pixel_count);
  if (!work_block_.Allocate(WorkBlockBytes(n, static_cast<std::size_t>(images))) || !coarse_geometry_.Allocate(n)) {
    // Without both, the context has no block at all, and captures are refused.
    work_block_.Release();
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  double* d = reinterpret_cast<double*>(work_block_.data());
  for (int i = 0; i < 4; ++i) phase_[i] = d + i * n;
  main_planes_[0] = phase_[0];
  main_planes_[1] = phase_[2];
  records_ = d + 4 * n;
  points_ = d + 8 * n;
  tables_ = d + 11 * n;
  spare_doubles_ = tables_ + kPhaseTableEntries;
  quality_ = spare_doubles_ + n;
  match_map_ = reinterpret_cast<std::int32_t*>(quality_ + n);
  spare_bytes_ = reinterpret_cast<std::uint8_t*>(match_map_ + 2 * n);
  image_area_ = spare_bytes_ + 2 * n;
  point_count = 0;

  for (int s : {3, 4, 6, 8}) FPP_BuildSignedPhaseTable(tables_, s);
  const PatternParams main_copy = main_pattern;
  const PatternParams secondary_copy = secondary_pattern;
  SetPatternParams(main_copy, secondary_copy);
  return 0;
}

std::int32_t DuetFpp::SetPatternParams(const PatternParams& main, const PatternParams& secondary) {
  // The last fringe count is read at entry num_frequencies of each record and divides phases.
  if (main.num_frequencies < 1 || main.num_frequencies > kMaxFrequencies || secondary.num_frequencies < 1 ||
      secondary.num_frequencies > kMaxFrequencies || main.fringes[main.num_frequencies - 1] <= 0) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: pattern of {} and {} frequencies", main.num_frequencies,
                   secondary.num_frequencies);
    return -2;
  }
  main_pattern = main;
  secondary_pattern = secondary;
  main_images = StepSum(main_pattern);
  secondary_images = StepSum(secondary_pattern);
  const int type = main_pattern.pattern_type;
  if (IsGrayCodePattern(type)) images_per_capture = secondary_images + main_pattern.gray_bits + main_images;

  main_fringes = main_pattern.fringes[main_pattern.num_frequencies - 1];
  secondary_fringes = secondary_pattern.fringes[secondary_pattern.num_frequencies - 1];
  fringes_per_pixel = static_cast<double>(main_fringes) / width;
  secondary_scale = (main_fringes / aspect_ratio) / secondary_fringes;

  if (type == kPatternSinusoidal) {
    // The right camera's analyser is made here rather than on a capture: its phase decoder builds
    // its tables when made, which takes about as long as a capture.
    if (!right_analyser_) right_analyser_ = std::make_unique<SinusoidalFringeAnalyser>();
    SinusoidalAnalyserParams& s = UseSinusoidalAnalyser(analyser_, main_pattern);
    s.smooth_images = false;
    s.images_per_group = main_images + secondary_images;
  } else if (IsGrayCodePattern(type)) {
    // The sinusoidal analysers go, and with them their maps: the last capture's main phases, which
    // may still be read there, move into their planes first.
    for (int cam = 0; cam < 2; ++cam) {
      if (phase_[2 * cam] == main_planes_[cam]) continue;
      std::memcpy(main_planes_[cam], phase_[2 * cam], static_cast<std::size_t>(pixel_count) * sizeof(double));
      phase_[2 * cam] = main_planes_[cam];
    }
    right_analyser_.reset();
    GrayCodeAnalyserParams& g = UseGrayCodeAnalyser(analyser_, main_pattern);
    g.smooth_images = false;
    g.images_per_group = main_images + secondary_images + main_pattern.gray_bits;
  }
  return 0;
}

void DuetFpp::DecodeStacks(const std::uint8_t* left_images, const std::uint8_t* right_images, double* left_quality,
                           double* right_quality, bool two_pass, const double* qualities[2]) {
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  phase_[0] = main_planes_[0];
  phase_[2] = main_planes_[1];
  qualities[0] = left_quality;
  qualities[1] = right_quality;
  const int kind = analyser_->GetKind();
  const std::size_t first =
      static_cast<std::size_t>(main_images) + (kind == kKindSinusoidal ? 0 : main_pattern.gray_bits);
  const std::uint8_t* secondary[2] = {left_images + first * n, right_images + first * n};
  const int steps = secondary_pattern.steps[0];
  const bool rescale = std::fabs(secondary_scale - 1.0) > 0.001;
  const PhaseTableShape* shape = steps == 4 || steps == 6 || steps == 8 ? PhaseTableShapeFor(steps) : nullptr;
  SecondaryJob jobs[2];
  // The secondary pattern is decoded as the analyser's phase decoder would, with the settings the
  // analyser leaves there; one exposure without smoothing is decoded here from the context's
  // tables instead.
  const auto make_jobs = [&](const PhaseShiftParams& settings) {
    if (!two_pass || shape == nullptr || settings.exposure_count != 1 ||
        (settings.smooth_images && settings.smoothing_kind == 0))
      return false;
    for (int cam = 0; cam < 2; ++cam) {
      SecondaryJob& job = jobs[cam];
      job.images = secondary[cam];
      job.n = n;
      job.columns = 2 * shape->x_max + 1;
      job.table = tables_ + shape->offset + static_cast<std::size_t>(shape->i_max) * job.columns + shape->x_max;
      job.threshold = settings.modulation_threshold;
      job.rescale = rescale;
      job.scale = secondary_scale;
      job.limit = secondary_fringes;
      job.phase = phase_[2 * cam + 1];
    }
    return true;
  };

  if (kind == kKindSinusoidal) {
    // Each camera has an analyser of its own, and its main phases and qualities are read where that
    // analyser leaves them: nothing decodes again before the next capture, and copying them would
    // only move 16 bytes a pixel through memory. The secondary phases of a row are decoded as soon
    // as the analyser has finished it.
    auto& sinusoidal = static_cast<SinusoidalFringeAnalyser&>(*analyser_);
    if (!right_analyser_) right_analyser_ = std::make_unique<SinusoidalFringeAnalyser>();
    right_analyser_->params = sinusoidal.params;
    PhaseShiftParams settings;
    settings.exposure_count = sinusoidal.params.exposure_count;
    settings.smooth_images = sinusoidal.params.smooth_images;
    settings.smoothing_kind = sinusoidal.params.smoothing_kind;
    settings.modulation_threshold = sinusoidal.params.modulation_threshold;
    const bool fused = make_jobs(settings);
    const std::size_t w = static_cast<std::size_t>(width);
    SinusoidalFringeAnalyser* cameras[2] = {&sinusoidal, right_analyser_.get()};
    const std::uint8_t* stacks[2] = {left_images, right_images};
    for (int cam = 0; cam < 2; ++cam) {
      SecondaryRows rows{w, steps, &jobs[cam]};
      cameras[cam]->DecodeRows(stacks[cam], width, height, fused ? &DecodeSecondaryRow : nullptr, &rows);
      phase_[2 * cam] = cameras[cam]->GetPhaseMap();
      qualities[cam] = cameras[cam]->GetQualityMap();
    }
    if (!two_pass || fused) return;
  } else {
    analyser_->Decode(left_images, width, height);
    CopyMapsAndDecode(*analyser_, n, phase_[0], left_quality, 0, nullptr, 0);
    analyser_->Decode(right_images, width, height);
    if (!two_pass) {
      CopyMapsAndDecode(*analyser_, n, phase_[2], right_quality, 0, nullptr, 0);
      return;
    }
  }

  PhaseShiftDecoder& decoder = kind == kKindSinusoidal
                                   ? static_cast<SinusoidalFringeAnalyser&>(*analyser_).phase_decoder()
                                   : static_cast<GrayCodeAndSinusoidalFringeAnalyser&>(*analyser_).phase_decoder();
  if (kind != kKindSinusoidal) {
    // Both cameras' secondary patterns in the pass that copies the right camera's maps.
    if (make_jobs(decoder.params)) {
      CopyMapsAndDecode(*analyser_, n, phase_[2], right_quality, steps, jobs, 2);
      return;
    }
    CopyMapsAndDecode(*analyser_, n, phase_[2], right_quality, 0, nullptr, 0);
  }
  decoder.params.steps = steps;
  decoder.params.compute_residual = false;
  for (int cam = 0; cam < 2; ++cam)
    decoder.Decode(secondary[cam], width, height, nullptr, nullptr, nullptr, nullptr, phase_[2 * cam + 1]);
  if (rescale) {
    const double scale = secondary_scale;
    const double limit = secondary_fringes;
    for (int cam = 0; cam < 2; ++cam) {
      double* s = phase_[2 * cam + 1];
#pragma omp parallel for schedule(static)
      for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(n); ++p)
        if (s[p] <= limit) s[p] *= scale;
    }
  }
}

std::int32_t DuetFpp::ComputePointMap(const std::uint8_t* left_images, const std::uint8_t* right_images,
                                      int& image_width, int& image_height, int& exposure_count,
                                      const std::int32_t* exposure_weights) {
  if (left_images == nullptr || right_images == nullptr || work_block_.empty() || !analyser_) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  // The rectification and every per-pixel array belong to the size the context was made for.
  if (image_width != width || image_height != height) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: capture size {}x{} is not the context's {}x{}", image_width, image_height,
                   width, height);
    return -2;
  }
  const int exposures = exposure_count;
  if (exposures < 1 || exposures > kMaxExposures || (exposures > 1 && exposure_weights == nullptr)) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: {} exposures", exposures);
    return -2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  WorkBlock left_block, right_block;
  double* left_quality = static_cast<double*>(TakeScratch(left_block, n * sizeof(double)));
  double* right_quality = static_cast<double*>(TakeScratch(right_block, n * sizeof(double)));
  // Where the analysers' own maps are not read in their place, these fresh arrays are written once,
  // page after page: huge pages make that first touch fault a few dozen times instead of thousands.
  AdviseHugePages(left_quality, n * sizeof(double));
  AdviseHugePages(right_quality, n * sizeof(double));

  const int kind = analyser_->GetKind();
  const double modulation_threshold = main_pattern.contrast_threshold * 0.5;
  const bool two_pass = secondary_pattern.fringes[0] != 0;
  const double analyser_modulation = two_pass ? modulation_threshold : 0.0;
  const double analyser_quality = two_pass ? quality_threshold : 0.0;
  if (kind == kKindSinusoidal) {
    SinusoidalAnalyserParams& s = static_cast<SinusoidalFringeAnalyser&>(*analyser_).params;
    s.exposure_count = exposures;
    s.modulation_threshold = analyser_modulation;
    s.quality_threshold = analyser_quality;
    if (exposure_weights != nullptr)
      for (int e = 0; e < exposures; ++e) s.exposure_weights[e] = exposure_weights[e];
  } else if (IsGrayCodeKind(kind)) {
    auto& gray = static_cast<GrayCodeAndSinusoidalFringeAnalyser&>(*analyser_);
    gray.gray_decoder().params.binarize_mode = BinarizeModeOf(kind);
    gray.params.modulation_threshold = analyser_modulation;
    gray.params.exposure_count = exposures;
    gray.params.quality_threshold = analyser_quality;
  } else {
    throw std::invalid_argument("correspondence type not implemented");
  }

  const double* qualities[2];
  DecodeStacks(left_images, right_images, left_quality, right_quality, two_pass, qualities);
  const auto decoded = std::chrono::steady_clock::now();
  ZELK_LOG_INFO("calculating phase maps: {} seconds.", Seconds(start, decoded));

  if (two_pass) {
    CoarseMatch();
    const auto coarse = std::chrono::steady_clock::now();
    ZELK_LOG_INFO("Coarse matching: {} seconds.", Seconds(decoded, coarse));
    FineMatch();
    const auto fine = std::chrono::steady_clock::now();
    ZELK_LOG_INFO("Fine matching: {} seconds.", Seconds(coarse, fine));
    RefineMatch(qualities[0], qualities[1]);
    GatherSelected();
    const auto refined = std::chrono::steady_clock::now();
    ZELK_LOG_INFO("Refine matching: {} seconds.", Seconds(fine, refined));
    TriangulateSelected();
    const auto end = std::chrono::steady_clock::now();
    ZELK_LOG_INFO("Calculating XYZ: {} seconds.", Seconds(refined, end));
    ZELK_LOG_INFO("Total: {} seconds.", Seconds(start, end));
  } else {
    EpipolarMatch();
    const auto matched = std::chrono::steady_clock::now();
    ZELK_LOG_INFO("Matching: {} seconds.", Seconds(decoded, matched));
    point_count = pixel_count;
    TriangulateAll();
    const auto end = std::chrono::steady_clock::now();
    ApplySinglePassQuality(qualities[0], qualities[1]);
    ZELK_LOG_INFO("CalculateXYZ: {} seconds.", Seconds(matched, end));
    ZELK_LOG_INFO("Total: {} seconds.", Seconds(start, end));
  }
  return 0;
}

}  // namespace Zelk
