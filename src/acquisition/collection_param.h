#pragma once

#include <cstdint>
#include <vector>

#include "camera/camera_types.h"

namespace Zelk {

// Cameras as the board and acquisition address them.
constexpr std::int32_t kLeftCamera = 4;
constexpr std::int32_t kRightCamera = 2;
constexpr std::int32_t kBothCameras = 6;

// Projector colour bits.
constexpr std::int32_t kColorRed = 1;
constexpr std::int32_t kColorGreen = 2;
constexpr std::int32_t kColorBlue = 4;
constexpr std::int32_t kColorWhite = 8;

// Boards of this hardware version drive a laser projector.
constexpr std::int32_t kLaserBoardVersion = 3;

// A row of PatternModeImageTable; 0 selects the custom list of the collection record instead.
enum PatternMode : std::int32_t {
  PatternMode_Custom = 0,
};

// Collection modes of CollectionParam3D.
constexpr std::int32_t kCollectPatterns = 0;   // one frame per projected pattern
constexpr std::int32_t kCollectMaxFusion = 1;  // repeated exposures fused by their per-pixel maximum
constexpr std::int32_t kCollectLineScan = 2;   // one long pattern, a burst of frames over a dynamic region

// The settings of a pattern collection. A region width or height of 0 means the camera's maximum.
struct PatternCollectSet {
  std::int32_t brightness = 240;
  std::int32_t exposure_ms = 11;
  float gain = 0.0f;
  float gamma = 1.0f;
  std::int32_t roi_x = 0;
  std::int32_t roi_y = 0;
  std::int32_t roi_width = 0;
  std::int32_t roi_height = 0;
  bool keep_roi = false;  // true: the camera's region is left as it is
  std::int32_t projector_color = 0;
};

// The pattern settings plus how many times the sequence is exposed.
struct FusionCollectSet : PatternCollectSet {
  std::int32_t repetitions = 2;
};

// The settings of a line scan. roi_y and keep_roi are not read.
struct LineScanCollectSet {
  float gain = 0.0f;
  float gamma = 1.0f;
  std::int32_t brightness = 240;
  std::int32_t roi_x = 0;
  std::int32_t roi_y = 0;
  std::int32_t roi_width = 0;
  std::int32_t roi_height = 0;
  bool keep_roi = false;
  std::vector<std::int16_t> left_lines;   // the dynamic-region lines of the left (or only) camera
  std::vector<std::int16_t> right_lines;  // those of the right camera
  std::int32_t projector_exposure_ms = 0;
  std::int32_t camera_exposure_us = 0;
  std::int32_t projector_color = 0;
};

// What a structured-light collection does; device models default-construct one and fill it.
struct CollectionParam3D {
  std::int32_t mode = kCollectPatterns;
  PatternMode pattern_mode = PatternMode_Custom;
  std::int32_t camera_index = kLeftCamera;    // 4 left, 2 right, 6 both
  PatternCollectSet pattern_set;              // mode 0
  LineScanCollectSet line_scan_set;           // mode 2
  FusionCollectSet fusion_set;                // mode 1
  std::vector<std::int32_t> custom_patterns;  // projected when pattern_mode is 0
};

// What a 2D collection does.
struct CollectionParam2D {
  bool use_projector = false;
  std::int32_t projector_color = 0;
  PixelFormat pixel_format = PixelFormat_Mono;
  std::int32_t brightness = 0;
  std::int32_t exposure_ms = 0;
  float gain = 0.0f;
  float gamma = 0.0f;
  std::int32_t roi_x = 0;
  std::int32_t roi_y = 0;
  std::int32_t roi_width = 0;  // 0 width or height: the camera's maximum
  std::int32_t roi_height = 0;
  bool keep_roi = false;
  std::int32_t camera_index = kBothCameras;  // 6 both, 4 left, 2 right
  bool auto_exposure = false;                // the camera's automatic exposure instead of exposure_ms
};

}  // namespace Zelk
