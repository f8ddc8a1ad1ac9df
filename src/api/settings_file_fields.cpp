/*
 * Helpers that turn device settings into the fields of a settings file and back, refusing values a
 * model could not load. On a save, SaveModelSettings scales the bandwidth through
 * SettingBandwidthOf; the Check functions test values that came from a file. Each refusal reports
 * its code and message through the PublicCall it is given and returns false. The pose functions
 * form a pair, each inverting the matrix once, so a saved transformation comes back as itself.
 */
#include "api/settings_file_fields.h"

#include <algorithm>
#include <cmath>

#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr int kInvalidCaptureMode = 602;

bool Within(double value, BandwidthLimits limits) { return value >= limits.low && value <= limits.high; }

void FailBandwidth(const PublicCall& call, double value, BandwidthLimits limits) {
  // The low limit alone tells the models apart: 30 is Solo, while Duet starts at 60. The code is
  // the same for both, only the text differs.
  if (limits.low == kSoloBandwidth.low) {
    call.Fail(Zelk_Error_JsonFileError_BandwidthOutOfRange, spdlog::level::err,
              "Zelk_Error_JsonFileError_BandwidthOutOfRange, current is {}[{}, {}]", value, limits.low, limits.high);
  } else {
    call.Fail(Zelk_Error_JsonFileError_BandwidthOutOfRange, spdlog::level::err,
              "bandwidth out of range, current is {}[{}, {}]", value, limits.low, limits.high);
  }
}

}  // namespace

bool CheckSettingPath(const PublicCall& call, const char* path) {
  if (path != nullptr) return true;
  call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "path is nullptr");
  return false;
}

bool ReadSettingFileFor(const PublicCall& call, const char* path, SettingFileRecord* record) {
  if (!CheckSettingPath(call, path)) return false;
  if (ReadSettingFile(*record, path)) return true;
  call.Fail(Zelk_Error_JsonFileError_InvalidFormat, spdlog::level::err, "Zelk_Error_JsonFileError_InvalidFormat");
  return false;
}

bool SettingBandwidthOf(const PublicCall& call, float bandwidth, BandwidthLimits limits, std::int32_t* bandwidth_int) {
  const double scaled = std::trunc(static_cast<double>(100.0f * bandwidth));
  // Tested before the cast, since converting NaN or a huge double to an integer is undefined; NaN
  // fails both comparisons. A bandwidth of 0.5 gives 50, which Solo takes and Duet refuses.
  if (!Within(scaled, limits)) {
    FailBandwidth(call, scaled, limits);
    return false;
  }
  *bandwidth_int = static_cast<std::int32_t>(scaled);
  return true;
}

bool CheckSettingBandwidth(const PublicCall& call, std::int32_t bandwidth_int, BandwidthLimits limits) {
  if (Within(bandwidth_int, limits)) return true;
  FailBandwidth(call, bandwidth_int, limits);
  return false;
}

bool CheckSettingCaptureMode(const PublicCall& call, CaptureMode supported, const char* bit_invalid,
                             SettingFileRecord* record) {
  // Replaced in the record itself before the tests, so the caller sees Ultra even after a refusal.
  if (record->capture_mode == CaptureMode_Robust) record->capture_mode = CaptureMode_Ultra;
  const auto mode = static_cast<std::uint32_t>(record->capture_mode);
  if ((mode & static_cast<std::uint32_t>(supported)) == 0) {
    call.Fail(kInvalidCaptureMode, spdlog::level::err, "CaptureMode is not suppored");
    return false;
  }
  // Clearing the lowest set bit must leave nothing: 4 & 3 is 0 and passes, 6 & 5 is 4 and is
  // refused. Zero was already refused above, as it shares no bit.
  if ((mode & (mode - 1)) != 0) {
    call.Fail(kInvalidCaptureMode, spdlog::level::err, "{}", bit_invalid);
    return false;
  }
  return true;
}

void SetRecordPose(const double custom_matrix[16], SettingFileRecord* record) {
  Matrix4 matrix;
  std::copy(custom_matrix, custom_matrix + 16, matrix.begin());
  const CustomCoordinatePose pose = PoseOfMatrix(InvertPose(matrix));
  record->customCoordinatePara_dX = pose.dX;
  record->customCoordinatePara_dY = pose.dY;
  record->customCoordinatePara_dZ = pose.dZ;
  record->customCoordinatePara_rX = pose.rX;
  record->customCoordinatePara_rY = pose.rY;
  record->customCoordinatePara_rZ = pose.rZ;
}

Matrix4 TransformationOfRecord(const SettingFileRecord& r) {
  return InvertPose(CustomCoordinateToMatrix(r.customCoordinatePara_dX, r.customCoordinatePara_dY,
                                             r.customCoordinatePara_dZ, r.customCoordinatePara_rX,
                                             r.customCoordinatePara_rY, r.customCoordinatePara_rZ));
}

}  // namespace Zelk
