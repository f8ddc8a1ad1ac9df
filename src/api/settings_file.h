#pragma once

#include <zelk/device_types.h>

#include <cstdint>
#include <istream>
#include <string>

namespace Zelk {

// The flat record between a settings file and a model's option records: one field per member of the
// file, under the member's own name.
struct SettingFileRecord {
  std::int32_t cameraId = 0;  // 1 a Solo on the left camera, 2 a Solo on the right camera, 3 a Duet
  CaptureMode capture_mode = CaptureMode_Normal;
  ProjectorColor projector_color = ProjectorColor_None;
  std::int32_t exposure_time_2d = 0;
  float gain_2d = 0.0f;
  float gamma_2d = 0.0f;
  bool use_projector_capturing_2d_image = false;
  std::int32_t exposure_time_3d = 0;
  float gain_3d = 0.0f;
  float gamma_3d = 0.0f;
  std::int32_t hdr_exposure_times = 0;
  std::int32_t hdr_exposuretime_content_1 = 0;
  std::int32_t hdr_exposuretime_content_2 = 0;
  std::int32_t hdr_exposuretime_content_3 = 0;
  std::int32_t light_contrast_threshold = 0;
  std::int32_t projector_brightness = 0;
  std::int32_t bandwidth_int = 0;  // the camera bandwidth × 100
  double confidence_threshold = 0.0;
  std::int32_t filter_range = 0;
  bool use_auto_noise_removal = false;
  double noise_removal_distance = 0.0;
  std::int32_t noise_removal_point_number = 0;
  std::int32_t edge_noise_reduction_threshold = 0;
  SmoothnessLevel smoothness = SmoothnessLevel_Off;
  double downsample_distance = 0.0;
  bool calc_normal = false;
  std::int32_t calc_normal_radius = 0;
  std::int32_t phase_filter_range = 0;
  double truncate_z_min = -9999.0;
  double truncate_z_max = 9999.0;
  std::int32_t bilateral_filter_kernal_size = 0;
  double bilateral_filter_depth_sigma = 0.0;
  double bilateral_filter_space_sigma = 0.0;
  std::int32_t roi_x = 0;
  std::int32_t roi_y = 0;
  std::int32_t roi_width = 0;
  std::int32_t roi_height = 0;
  // 0 none, 1 and 2 the left or right camera's frame, 3 the custom coordinate system below.
  std::int32_t coordinateSelect = 0;
  std::int32_t customCoordinateBasedOn = 0;  // 1 left camera, 2 right camera, 0 calibration board
  // The pose of the custom coordinate system: millimetres, and degrees of R = Rz · Ry · Rx.
  double customCoordinatePara_dX = 0.0;
  double customCoordinatePara_dY = 0.0;
  double customCoordinatePara_dZ = 0.0;
  double customCoordinatePara_rX = 0.0;
  double customCoordinatePara_rY = 0.0;
  double customCoordinatePara_rZ = 0.0;
  float hdr_gain_3d_1 = 0.0f;
  float hdr_gain_3d_2 = 0.0f;
  float hdr_gain_3d_3 = 0.0f;
  std::int32_t hdr_scan_times_1 = 2;
  std::int32_t hdr_scan_times_2 = 2;
  std::int32_t hdr_scan_times_3 = 2;
  std::int32_t hdr_projector_brightness_1 = 240;
  std::int32_t hdr_projector_brightness_2 = 240;
  std::int32_t hdr_projector_brightness_3 = 240;
  std::int32_t scan_times = 2;
};

// Whether a file of this kind carries the Solo-only truncation and bilateral members: kinds 1 and 2.
bool IsSoloSettingKind(std::int32_t camera_id);

// The file's text: one JSON object, members in byte order of their names, indent 4, one newline at
// the end. Floats are widened to doubles, so a gain of 0.1 reads 0.10000000149011612.
std::string SettingFileText(const SettingFileRecord& record);

// Writes the text to a new file beside `path` and renames it over `path`, so that a failed write
// leaves an earlier file whole. False when any step fails; nothing is left behind then.
bool WriteSettingFile(const SettingFileRecord& record, const std::string& path);

// Reads one JSON value (text after it is ignored) into the record: every member is required except
// the optional groups, which keep their defaults when absent. Integer and float members must hold
// numbers that fit their field: a value out of range or not finite fails the read, as does a missing
// member, a member of the wrong kind, or text that is not JSON. Members read before a failure keep
// their new values.
bool ReadSettingFile(SettingFileRecord& record, std::istream& in);
bool ReadSettingFile(SettingFileRecord& record, const std::string& path);

}  // namespace Zelk
