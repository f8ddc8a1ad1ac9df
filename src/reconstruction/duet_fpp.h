#pragma once

// Reconstruction context of one Duet device (two cameras, one projector between them).
//
// Usage, with `left` and `right` the cameras' serial numbers:
//   SetCaptureImageCount(left, 24); SetImageWidth(left, w); SetImageHeight(left, h);  // camera_image_info.h
//   DuetFpp fpp;
//   int rc = fpp.Create(left_param_535a, right_param_535a, left, right);
//   // rc: 0 ok, -1 no memory, -2 bad table entries or an incomplete/degenerate calibration text.
// Per capture:
//   fpp.SetPatternParams(main_record, secondary_record);  // secondary fringes[0] == 0: single pass
//   fpp.main_pattern.contrast_threshold = fpp.secondary_pattern.contrast_threshold = 5;
//   fpp.edge_noise_rounds = 2; fpp.quality_threshold = 0.6;
//   int exposures = 1; std::int32_t weights[3] = {1, 0, 0};
//   fpp.ComputePointMap(left_stack, right_stack, fpp.width, fpp.height, exposures, weights);
// Results, valid until the next ComputePointMap:
//   Records()  4 doubles per result {left column, left row, right column, right row} (pixels);
//   Points()   3 doubles per result in the calibration frame; point_count results. The two-pass
//              path keeps only selected matches (row-major); the single-pass path keeps one result
//              per left pixel, NaN points and -1000000.0 records where nothing matched.
//   GetQualityMap() width * height qualities of the left pixels.
//
// Stacks: main pattern first (Gray-code images, then phase images, for pattern types 1 and 2),
// then the secondary pattern, exposure groups one after another. The main pattern varies along
// the projector's columns; the secondary pattern is one sinusoid of secondary_fringes periods
// along its rows, read by the same A + B*cos(2*pi*(phi + k/N)) convention as the main one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "reconstruction/coarse_match_geometry.h"
#include "reconstruction/duet_consistency.h"
#include "reconstruction/fpp_model.h"
#include "reconstruction/pattern_params.h"
#include "reconstruction/phase_analyser.h"
#include "reconstruction/work_block.h"

namespace Zelk {

class SinusoidalFringeAnalyser;

// A record field of a pixel that has no match in the single-pass path.
constexpr double kNoMatch = -1000000.0;

class DuetFpp {
 public:
  DuetFpp();
  ~DuetFpp();
  DuetFpp(const DuetFpp&) = delete;
  DuetFpp& operator=(const DuetFpp&) = delete;

  std::int32_t Create(const std::string& left_text, const std::string& right_text, const std::string& left_serial,
                      const std::string& right_serial);
  std::int32_t SetPatternParams(const PatternParams& main, const PatternParams& secondary);
  // -2 for null stacks, a size other than the context's or an exposure count outside 1 to 3;
  // decoding failures are exceptions.
  std::int32_t ComputePointMap(const std::uint8_t* left_images, const std::uint8_t* right_images, int& image_width,
                               int& image_height, int& exposure_count, const std::int32_t* exposure_weights);
  // Two 8-bit images of the context's size into 2 * width x height pixels of 3 bytes.
  std::int32_t GetRectifiedImage(const std::uint8_t* left_image, const std::uint8_t* right_image,
                                 std::uint8_t* output) const;

  // The single-pass search (right phase resampled along rectified rows, phase bins per row);
  // leaves normalised coordinates in the records.
  void EpipolarMatch();
  // Clears, edge_noise_rounds times, the match of every interior pixel that has an unmatched
  // 4-neighbour; returns the matches left.
  int FilterIsolatedMatches();

  // Stage-wise decoding of one camera: `images` is the first image of the main pattern (`main`
  // set) or of the secondary pattern, planar (image k of pixel p at k * width * height + p);
  // `phase` receives width * height phases, 1000.0 where a pixel has none. 0; -2 for a null
  // argument, a context without a work block, frequencies outside 1 to 5 or a step count below 1
  // (the Gray-code stage: bits outside 1 to 8); -1 when the scratch cannot be had.
  // Every frequency, unwrapped; an absolute phase below `low` or above `high` has none.
  std::int32_t CalculatePhase(const std::uint8_t* images, double* phase, bool main, double low, double high);
  // Gray code (gray_bits images) followed by steps[0] phase images.
  std::int32_t CalculateGrayCodePhase(const std::uint8_t* images, double* phase, bool main);
  friend std::int32_t GeneratePointMap(DuetFpp& fpp, const std::uint8_t* left_images, const std::uint8_t* right_images);

  const double* Records() const { return records_; }
  const double* Points() const { return points_; }
  const double* GetQualityMap() const { return quality_; }
  const double* LeftMainPhase() const { return phase_[0]; }
  const double* LeftSecondaryPhase() const { return phase_[1]; }
  const double* RightMainPhase() const { return phase_[2]; }
  const double* RightSecondaryPhase() const { return phase_[3]; }
  PhaseAnalyserBase* analyser() const { return analyser_.get(); }

  PatternParams main_pattern;
  PatternParams secondary_pattern;
  int main_fringes = 80;
  int secondary_fringes = 45;
  double aspect_ratio = 16.0 / 9.0;
  double secondary_scale = 1.0;
  double fringes_per_pixel = 0.042;
  double coarse_tolerance = 8.0;
  double fine_tolerance = 5.0;
  double refine_tolerance = 5.0;
  int edge_noise_rounds = 2;
  // Drops the matches that fail the left-right consistency test (duet_consistency.h): where the right
  // camera cannot see what a left pixel sees, the search still finds a right position and makes up a
  // surface. Off leaves the matches as the search found them.
  bool check_consistency = true;
  FppCameraModel left_camera;
  FppCameraModel right_camera;
  int main_images = 0;
  int secondary_images = 0;
  int images_per_capture = 0;
  int pixel_count = 0;
  int point_count = 0;
  int width = 0;
  int height = 0;
  double quality_threshold = 0.0;
  // Stereo rectification: 3 x 3 maps on (column, row, 1), divided by the third component.
  double left_rect_to_image[9] = {};
  double right_rect_to_image[9] = {};
  double left_image_to_rect[9] = {};
  double right_image_to_rect[9] = {};
  int column_offset = 0;
  int max_disparity = 0;
  int min_disparity = 0;
  int near_distance = 0;
  int far_distance = 0;

 private:
  // Leaves the main phases in phase_[0] and phase_[2] and where the cameras' qualities are in
  // `qualities`: the given arrays, or each analyser's own maps when the outputs are read where the
  // analysers leave them (the main phases then point there too, until the next capture or a change
  // to another analyser kind).
  void DecodeStacks(const std::uint8_t* left_images, const std::uint8_t* right_images, double* left_quality,
                    double* right_quality, bool two_pass, const double* qualities[2]);
  void CoarseMatch();
  void FineMatch();
  // Refines the fine matches and, given the two cameras' quality maps, keeps those whose quality passes
  // (and, with the consistency test on, whose phases agree, claiming their right pixels).
  void RefineMatch(const double* left_quality, const double* right_quality);
  ConsistencyPhases ConsistencyPhasesOf(bool secondary) const;
  SelectedClaims BeginSelectedClaims();
  // Per row, whether the consistency test dropped one of its selected matches.
  std::int32_t* RowsDropped() const;
  // The rest of the consistency test of the selected matches, before they are gathered.
  void KeepConsistentSelected();
  // Drops the selected matches that the test kept but left alone: none of the four left pixels beside one has a
  // kept match, and one has a match the test dropped (a match made up like its neighbours that no claim
  // happened to contest).
  void DropLoneSurvivors();
  void GatherSelected();
  void TriangulateSelected();
  void TriangulateAll();
  void ApplySinglePassQuality(const double* left_quality, const double* right_quality);
  // The consistency test of the single-pass results: a dropped match becomes unmatched.
  void KeepConsistentAll();
  // Of the single-pass results, drops the vertical strips of matches too thin to be a surface both cameras see.
  void DropThinStrips();
  bool StagePatternFits(const PatternParams& pattern) const;
  void StageWrappedPhase(const std::uint8_t* images, std::size_t pixel_stride, const PatternParams& pattern, int steps,
                         bool last, double* phase, std::size_t phase_stride) const;

  WorkBlock work_block_;
  // The coarse matching's per-pixel rectification, worked out on the first capture and kept.
  CoarseMatchGeometry coarse_geometry_;
  // Per right pixel, the left pixel whose match fits it best: the consistency test's record.
  RightPixelClaims right_claims_;
  std::unique_ptr<PhaseAnalyserBase> analyser_;
  // The right camera's own sinusoidal analyser, set up like analyser_ for every capture.
  std::unique_ptr<SinusoidalFringeAnalyser> right_analyser_;
  double* phase_[4] = {};        // left main, left secondary, right main, right secondary
  double* main_planes_[2] = {};  // the work block's planes for the left and the right main phase
  double* records_ = nullptr;
  double* points_ = nullptr;
  double* tables_ = nullptr;
  double* spare_doubles_ = nullptr;
  double* quality_ = nullptr;
  std::int32_t* match_map_ = nullptr;  // right column, right row per left pixel; -1 for none
  std::uint8_t* spare_bytes_ = nullptr;
  std::uint8_t* image_area_ = nullptr;
};

}  // namespace Zelk
