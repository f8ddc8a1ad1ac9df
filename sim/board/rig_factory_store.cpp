/*
 * Builds a JSON object from a rig: the projector type and the two working distances, then a
 * depth-model text and a calibration text for each camera at board index 4 or 2. The object is
 * filled locally and moved to the caller at the end, so a failed fit leaves *store as it was.
 */
#include "sim/board/rig_factory_store.h"

#include <cmath>

#include "sim/render/calibration_texts.h"

namespace Zelk::Sim {

bool RigFactoryStore(const Rig& rig, nlohmann::json* store, std::string* error) {
  // lround goes to the nearest millimetre, where a bare cast would cut off: 599.6 becomes 600, not
  // 599.
  nlohmann::json keys = {{"int_projector_type", rig.projector.board_projector_type},
                         {"int_wokingdist_near_mm", static_cast<int>(std::lround(rig.near_distance))},
                         {"int_wokingdist_far_mm", static_cast<int>(std::lround(rig.far_distance))}};
  for (int camera = 0; camera < static_cast<int>(rig.cameras.size()); ++camera) {
    const int index = BoardIndexOf(rig, camera);
    if (index != 4 && index != 2) continue;
    DepthModel model;
    if (!FitDepthModel(rig, camera, &model, error)) return false;
    const std::string side = index == 4 ? "left" : "right";
    keys["str_" + side + "_camera_param31415926norm"] = DepthModelText(model);
    keys["str_" + side + "_camera_param31415926535a"] = CameraCalibrationText(rig.cameras[static_cast<size_t>(camera)]);
  }
  *store = std::move(keys);
  return true;
}

}  // namespace Zelk::Sim
