#pragma once

// Simulated Daheng cameras for the backend tests: small stamping USB3 cameras wired to line 2.

#include <nlohmann/json.hpp>
#include <string>

#include "camera/camera_info.h"
#include "support/camera_test_rig.h"

namespace Zelk::Testing {

inline nlohmann::json Daheng(const std::string& serial, const std::string& model = "MER2-160-227U3M",
                             const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json camera = Sim::Testing::SmallCamera(
      serial, {{"vendor", 3}, {"port_type", 1}, {"model_name", model}, {"trigger_line", "Line2"}});
  camera.merge_patch(fields);
  return camera;
}

inline CameraInfo DahengInfo(const std::string& serial) { return CameraInfo{4, 3, 1, serial, ""}; }

}  // namespace Zelk::Testing
