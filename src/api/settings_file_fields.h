#pragma once

#include <zelk/device_types.h>

#include <array>
#include <cstdint>

#include "api/custom_coordinate.h"
#include "api/public_call.h"
#include "api/settings_file.h"

namespace Zelk {

// The option fields that a Solo and a Duet record share with a settings file, each pair of one type:
// visit(record field, options field).
template <typename Options, typename Visit>
void VisitSharedOptionFields(SettingFileRecord& r, Options& o, Visit visit) {
  visit(r.capture_mode, o.capture_mode);
  visit(r.exposure_time_2d, o.exposure_time_2d);
  visit(r.gain_2d, o.gain_2d);
  visit(r.gamma_2d, o.gamma_2d);
  visit(r.use_projector_capturing_2d_image, o.use_projector_capturing_2d_image);
  visit(r.exposure_time_3d, o.exposure_time_3d);
  visit(r.gain_3d, o.gain_3d);
  visit(r.gamma_3d, o.gamma_3d);
  visit(r.hdr_exposure_times, o.hdr_exposure_times);
  visit(r.hdr_exposuretime_content_1, o.hdr_exposuretime_content[0]);
  visit(r.hdr_exposuretime_content_2, o.hdr_exposuretime_content[1]);
  visit(r.hdr_exposuretime_content_3, o.hdr_exposuretime_content[2]);
  visit(r.light_contrast_threshold, o.light_contrast_threshold);
  visit(r.projector_brightness, o.projector_brightness);
  visit(r.confidence_threshold, o.confidence_threshold);
  visit(r.use_auto_noise_removal, o.use_auto_noise_removal);
  visit(r.noise_removal_distance, o.noise_removal_distance);
  visit(r.noise_removal_point_number, o.noise_removal_point_number);
  visit(r.smoothness, o.smoothness);
  visit(r.downsample_distance, o.downsample_distance);
  visit(r.calc_normal, o.calc_normal);
  visit(r.calc_normal_radius, o.calc_normal_radius);
  visit(r.hdr_gain_3d_1, o.hdr_gain_3d[0]);
  visit(r.hdr_gain_3d_2, o.hdr_gain_3d[1]);
  visit(r.hdr_gain_3d_3, o.hdr_gain_3d[2]);
  visit(r.hdr_scan_times_1, o.hdr_scan_times[0]);
  visit(r.hdr_scan_times_2, o.hdr_scan_times[1]);
  visit(r.hdr_scan_times_3, o.hdr_scan_times[2]);
  visit(r.hdr_projector_brightness_1, o.hdr_projector_brightness[0]);
  visit(r.hdr_projector_brightness_2, o.hdr_projector_brightness[1]);
  visit(r.hdr_projector_brightness_3, o.hdr_projector_brightness[2]);
  visit(r.scan_times, o.scan_times);
}

template <typename Options>
void CopyOptionsToRecord(const Options& options, SettingFileRecord* record) {
  Options source = options;
  VisitSharedOptionFields(*record, source, [](auto& field, const auto& value) { field = value; });
}

template <typename Options>
void CopyRecordToOptions(const SettingFileRecord& record, Options* options) {
  SettingFileRecord source = record;
  VisitSharedOptionFields(source, *options, [](const auto& value, auto& field) { field = value; });
}

constexpr int kSettingFileWriteFailed = 600;

// The bandwidths a model's settings file may carry, × 100.
struct BandwidthLimits {
  std::int32_t low;
  std::int32_t high;
};
constexpr BandwidthLimits kSoloBandwidth{30, 100};
constexpr BandwidthLimits kDuetBandwidth{60, 100};

// The camera bandwidth × 100 as the file keeps it, truncated toward zero. False, with code 606 and the
// model's out-of-range message, when the load of the same model would refuse the value: such a file
// would never load again.
bool SettingBandwidthOf(const PublicCall& call, float bandwidth, BandwidthLimits limits, std::int32_t* bandwidth_int);
// Whether a file's bandwidth lies within the model's limits; 606 and the model's message when not.
bool CheckSettingBandwidth(const PublicCall& call, std::int32_t bandwidth_int, BandwidthLimits limits);

// The file's capture mode against the modes the device supports: Robust (8) becomes Ultra (4); the
// mode must share a bit with `supported` ("CaptureMode is not suppored") and be one bit
// (`bit_invalid`); 602 otherwise.
bool CheckSettingCaptureMode(const PublicCall& call, CaptureMode supported, const char* bit_invalid,
                             SettingFileRecord* record);

// A path given by the caller: false, with 416, for null.
bool CheckSettingPath(const PublicCall& call, const char* path);
// The file at `path` read into `record`; false, with 601, when it cannot be read.
bool ReadSettingFileFor(const PublicCall& call, const char* path, SettingFileRecord* record);

// The steps of a save that both models share once the model is known to be open: the bandwidth,
// the custom transformation and the stored options read from the device, the record filled by
// `fill` (options, transformation, record), its bandwidth, and the file written. A failed options
// load keeps its code and message, followed by `options_note` when one is given.
template <typename Model, typename Fill>
bool SaveModelSettings(const PublicCall& call, Model& model, const char* path, BandwidthLimits limits,
                       const char* options_note, Fill fill) {
  constexpr spdlog::level::level_enum kError = spdlog::level::err;
  float bandwidth = 0.0f;
  if (!model.GetBandwidth(bandwidth)) {
    call.Note(kError, "GetBandwidth Error");
    return false;
  }
  typename Model::CustomTransformOptions transform;
  if (!model.GetCustomTransformation(transform)) {
    call.Note(kError, "GetCustomTransformation Error");
    return false;
  }
  typename Model::CaptureOptions options;
  if (!model.LoadCaptureOptionParameters(options)) {
    if (options_note != nullptr) call.Note(kError, "{}", options_note);
    return false;
  }
  SettingFileRecord record;
  fill(options, transform, &record);
  if (!SettingBandwidthOf(call, bandwidth, limits, &record.bandwidth_int)) return false;
  if (!WriteSettingFile(record, path)) {
    call.Fail(kSettingFileWriteFailed, kError, "SaveToFile Error");
    return false;
  }
  SetLastError(0);
  return true;
}

// The pose fields of a file from a model's custom transformation (translation in metres): the pose
// of the custom coordinate system, which is the transformation's inverse.
void SetRecordPose(const double custom_matrix[16], SettingFileRecord* record);
// The custom transformation that a file's pose fields describe, translation in metres.
Matrix4 TransformationOfRecord(const SettingFileRecord& record);

}  // namespace Zelk
