#pragma once

namespace Zelk {

// The codes of the Duet model beside those of the shared error table.
constexpr int kDuetNotOpen = 351;
constexpr int kDuetAlreadyOpen = 352;
constexpr int kDuetCamerasMissing = 353;
constexpr int kDuetCidInvalid = 355;
constexpr int kDuetSizesUnequal = 357;
constexpr int kCameraTypeNotSupported = 403;
constexpr int kCalibrationUnusable = 404;
constexpr int kCustomTransformInvalid = 414;
constexpr int kExposureOutOfLightRange = 418;

}  // namespace Zelk
