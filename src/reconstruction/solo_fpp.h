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
// Patterns the decoders expect: image k of an N-step frequency reads A + B*cos(2*pi*(phi + k/N)),
// phi being the pattern position u in [0, 1] times that frequency's fringe count; sinusoidal
// modes stack the frequencies in order (coarsest, a single fringe, first) and yield the phase
// F_last * u. Gray-code modes put gray_bits code images first (most significant first; image
// bit b is the bit of the Gray word of floor(2 * P), P = fringes[0] * u_full the period
// position across the whole pattern), then the phase images, and yield
// (P - 2^(gray_bits-1) * margin) / (1 - 2 * margin). The depth model sees that phase scaled by
// 100 / (last fringe count), or 128 / (last fringe count) for projector type 2.

#include <cstdint>
#include <memory>
#include <string>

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

  WorkBlock work_block_;
  const std::uint8_t* raw_images_ = nullptr;
  std::unique_ptr<PhaseAnalyserBase> analyser_;
  int block_frequencies_ = 0;
  double* phase_ = nullptr;
  double* x_ = nullptr;
  double* tables_ = nullptr;
  int computed_width_ = 0;
  int computed_height_ = 0;
};

}  // namespace Zelk
