#pragma once

// Reconstruction context of one Solo device (one camera, one projector).
//
// Usage, with `serial` the camera's serial number:
//   SetCaptureImageCount(serial, 20);  // camera_image_info.h; the Solo model writes 20, 21, 4
//   SetRawImageCount(serial, 21);
//   SetFrequencyCount(serial, 4);      // 1 to 5, else Create refuses with -2
//   SoloFpp fpp;
//   int rc = fpp.Create(param_norm /* 64 numbers */, param_535a /* 30 numbers */, serial,
//                       sensor_width, sensor_height);
//   // rc: 0 ok, -1 no memory, -2 bad size, table entry or short/garbage calibration text.
// Per capture:
//   fpp.contrast_threshold = 3; fpp.quality_threshold = 0.6;   // capture options
//   fpp.width = roi_w; fpp.height = roi_h; fpp.roi_x = roi_x; fpp.roi_y = roi_y;  // within the sensor
//   fpp.truncate_z = false; fpp.bilateral = false;                 // optional depth filters
//   fpp.SetPatternParams(mode_record);                             // PatternParams of the mode
//   int exposures = 1; std::int32_t times[3] = {6000, 0, 0};
//   rc = fpp.ComputePointMap(stack, &fpp.width, &fpp.height, &exposures, times);
//   // stack: exposures one after another, each images_per_capture images of width*height bytes.
// Results, width * height each, valid until the next ComputePointMap:
//   fpp.X(), fpp.Y(), fpp.Z()  X, Y, Z planes in the calibration frame (NaN: no point); Z is the
//                              depth; XYZBlock() is X with Y and Z following it, as
//                              FilterByNeighbourDistance reads them.
//   fpp.GetQualityMap()        per-pixel confidence in [0, 1]; fpp.GetMask() 1 = trusted.
//   fpp.WritePointMap(out, NAN) interleaved x, y, z per pixel.
//
// Stacks the decoders expect (u: position across the projected pattern, 0 to 1):
// - image k of an N-step (4, 6, 8) phase-shift set reads A + B*cos(2*pi*(phi + k/N));
// - sinusoidal modes (pattern_type 0): the frequencies in order, the first with a single
//   fringe, phi = fringes[i] * u; the phase is fringes[last] * u, and phases within 1 % of
//   either end are not trusted;
// - Gray-code modes (pattern_type 1, 2): gray_bits code images, most significant first, image
//   b bright where bit (gray_bits - 1 - b) of the Gray word of floor(2 * P) is set, then the
//   steps[0] phase images with phi = P, where P = 2^(gray_bits - 1) * u (so fringes[0] equals
//   2^(gray_bits - 1)); the phase is (P - 2^(gray_bits - 1) * m) / (1 - 2 * m), m the fringe
//   margin of the projector type (21/896, 40/1280 or 0);
// - several exposures: the whole stack of each exposure, one after another.
// The depth model receives the phase times 100 / fringes[last] (128 / fringes[last] for
// projector type 2): its phase unit is a hundredth of the pattern's usable width.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reconstruction/fpp_model.h"
#include "reconstruction/pattern_params.h"
#include "reconstruction/phase_analyser.h"
#include "reconstruction/work_block.h"

namespace Zelk {

class SoloFpp {
 public:
  SoloFpp();
  ~SoloFpp();
  SoloFpp(const SoloFpp&) = delete;
  SoloFpp& operator=(const SoloFpp&) = delete;

  // Parses the calibration, allocates the work block for the full sensor and fits the lens
  // inverse. A second call at the same size changes nothing.
  std::int32_t Create(const std::string& model_text, const std::string& camera_text, const std::string& camera_name,
                      int width, int height);
  // Sets the pattern of the next captures, rescales the depth model's phase terms and picks
  // the analyser. -2 for a record outside the decodable range.
  std::int32_t SetPatternParams(const PatternParams& params);
  // The camera's R (9, row-major) and T (3); -2 when either pointer is null.
  std::int32_t GetRT(double* rotation, double* translation);
  // Decodes one capture and computes Z, then X and Y. -2 for a null argument, a size beyond
  // the sensor, an exposure count outside 1 to 3 or a non-positive exposure time with several
  // exposures; analyser failures are exceptions.
  std::int32_t ComputePointMap(const std::uint8_t* images, const int* width, const int* height,
                               const int* exposure_count, const std::int32_t* exposure_times);
  std::int32_t CalculateZ();
  std::int32_t CalculateXY();
  // Interleaved x, y, z of every pixel, `fill` where the analyser did not trust the pixel.
  std::int32_t WritePointMap(double* point_map, double fill);
  // Bilateral filter of the current Z through a copy; skipped with a log when no copy can be
  // had. Always 0.
  std::int32_t BilateralFilterZ(int kernel_size, double depth_sigma, double space_sigma);

  // Stage-wise road to the phase, beside the analyser (solo_fpp_stages.cpp). The stack holds
  // images_per_capture images of width * height bytes; the stages work on the current width
  // and height. -2 for a context without work block, a null argument, or a pattern whose
  // images or frequencies do not fit what Create sized.
  //   fpp.SetImageData(stack);    // filtered (pattern type 0) and interleaved copies
  //   fpp.CalculatePhase();       // pattern type 0; type 1: fpp.CalculateGrayCodePhase()
  //   fpp.CalculateZ(); fpp.CalculateXY(); fpp.GetXYZ(&xyz);
  // Threads of the image and frequency stages: 1 ... 16.
  std::int32_t SetNumThread(int thread_count);
  std::int32_t SetImageData(const std::uint8_t* images);
  // Multi-frequency absolute phase into Phase(); -2 also for a phase-filter kind other than
  // 0 (mean) and 1 (median).
  std::int32_t CalculatePhase();
  // Wrapped phase of the `steps` images from `first_image` into phase entry p * F + frequency.
  std::int32_t PhaseShifting(int first_image, int frequency, int steps);
  // Gray code (gray_bits images, at most 8) plus the steps[0] phase images after it.
  std::int32_t CalculateGrayCodePhase();
  // Phases of the first pixel_count entries outside [low, high] become 1000.0.
  std::int32_t TrimPhase(double low, double high);
  // The start of the X/Y/Z block.
  std::int32_t GetXYZ(double** xyz);

  // Results of the last capture: planes of width * height doubles, one after another.
  const double* XYZBlock() const { return x_; }
  const double* X() const { return x_; }
  const double* Y() const { return x_ == nullptr ? nullptr : x_ + CurrentPixels(); }
  const double* Z() const { return x_ == nullptr ? nullptr : x_ + 2 * CurrentPixels(); }
  const double* Phase() const { return phase_; }
  const double* GetQualityMap() const;
  const std::uint8_t* GetMask() const;
  PhaseAnalyserBase* analyser() const { return analyser_.get(); }

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pixel_count = 0;         // the size the work block was made for
  std::int32_t images_per_capture = 0;  // pattern images of one capture
  std::int32_t contrast_threshold = 3;  // the analyser gets half of it as modulation threshold
  double quality_threshold = 0.6;
  bool image_filtering = true;
  std::int32_t image_filter_kind = 0;
  bool phase_filtering = false;
  std::int32_t phase_filter_kind = 1;
  std::int16_t phase_filter_window = 1;
  bool truncate_z = false;
  double z_min = 0;
  double z_max = 0;
  bool bilateral = false;
  std::int32_t bilateral_kernel_size = 0;
  double bilateral_depth_sigma = 0;
  double bilateral_space_sigma = 0;
  bool truncate_in_frame = false;  // the depth range applies after this transform
  double frame_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double frame_translation[3] = {0, 0, 0};
  PatternParams pattern;
  FppCameraModel camera;
  FppZModel z_model;             // phase terms scaled for the current pattern
  FppZModel z_model_calibrated;  // as read from the calibration text
  std::int32_t num_threads = 1;
  double fit_residual_ratio = 0.1;
  std::int32_t roi_x = 0;  // array column c is sensor column c + roi_x
  std::int32_t roi_y = 0;
  std::string camera_name;

 private:
  std::size_t CurrentPixels() const;
  // Undistorted normalised (x, y) of every pixel of the current region, or null when there
  // is no room for them; recomputed only when the region or the lens changes.
  const double* UndistortedRays();

  // Logs the depth model in use and fills the normalised column of every array column; returns
  // the model's term count and the row offset of the normalised row.
  int PrepareDepth(double* row_offset);
  bool StageReady(int images_needed) const;
  void StoreAbsolutePhase();

  WorkBlock work_block_;
  int block_images_ = 0;                       // images per capture the stacks were sized for
  double* stage_plane_ = nullptr;              // mean of the phase images, or the absolute phase on its way
  std::uint8_t* raw_stack_ = nullptr;          // filtered copy, image after image
  std::uint8_t* interleaved_stack_ = nullptr;  // byte p * images_per_capture + k
  std::uint8_t* coarse_order_ = nullptr;       // k1 of the Gray code
  std::uint8_t* half_period_order_ = nullptr;  // k2 of the Gray code
  const std::uint8_t* raw_images_ = nullptr;
  std::unique_ptr<PhaseAnalyserBase> analyser_;
  int block_frequencies_ = 0;
  double* phase_ = nullptr;
  double* x_ = nullptr;
  double* tables_ = nullptr;
  // The rays do not change between captures of one region, and undistorting them is the
  // dearest per-pixel step, so they are kept.
  WorkBlock ray_cache_;
  int ray_key_[4] = {0, 0, 0, 0};      // width, height, roi_x, roi_y of the cached rays
  double ray_lens_[18] = {};           // intrinsics and distortion the rays were made with
  WorkBlock bilateral_copy_;           // unfiltered depths while the bilateral filter runs
  std::vector<double> depth_columns_;  // normalised column of every array column, for the depth model
};

}  // namespace Zelk
