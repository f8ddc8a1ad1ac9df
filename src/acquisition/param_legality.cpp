/*
 * Judges exposure and brightness against the kind of board and its calibrated light, refusing
 * everything when there is no board.
 */
#include "acquisition/idevice.h"

namespace Zelk {
namespace {

bool Within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// Under calibrated white light the projector needs more than 10 ms.
bool ExposureFitsLight(const BrixInfo& board, std::int32_t exposure_ms) {
  // With white light 10 is refused and 11 passes; with another colour 3 is enough.
  return Within(exposure_ms, 3, 100) && !(exposure_ms <= 10 && board.projector_calibration_color == kColorWhite);
}

}  // namespace

bool IDevice::IsCollectionParamLegal(const CollectionParam3D& param) {
  if (m_brix == nullptr) return false;
  // These two modes pass without a look at their settings.
  if (param.mode == kCollectMaxFusion || param.mode == kCollectLineScan) return true;
  if (param.mode != kCollectPatterns) return false;
  const PatternCollectSet& set = param.pattern_set;
  // A laser board has its own exposure range, and its brightness is not checked.
  if (m_brix->m_brix_info.hardware_version == kLaserBoardVersion) return Within(set.exposure_ms, 20, 100);
  return ExposureFitsLight(m_brix->m_brix_info, set.exposure_ms) && Within(set.brightness, 1, 240);
}

bool IDevice::IsCollectionParamLegal(const CollectionParam2D& param) {
  if (m_brix == nullptr) return false;
  if (!Within(param.exposure_ms, 3, 100)) return false;
  if (m_brix->m_brix_info.hardware_version == kLaserBoardVersion) return true;
  return ExposureFitsLight(m_brix->m_brix_info, param.exposure_ms) && Within(param.brightness, 1, 240);
}

}  // namespace Zelk
