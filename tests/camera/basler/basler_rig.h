#pragma once

// Simulated Basler cameras for the backend tests: small stamping cameras wired to the line each model
// takes its trigger on.

#include <nlohmann/json.hpp>
#include <string>

#include "camera/camera_info.h"
#include "support/camera_test_rig.h"

namespace Zelk::Testing {

// A USB3 camera; models beginning with "a2" take the trigger on Line1, the others on Line3.
inline nlohmann::json BaslerUsb(const std::string& serial, const std::string& model = "acA640-750um",
                                const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json camera =
      Sim::Testing::SmallCamera(serial, {{"vendor", 1},
                                         {"port_type", 1},
                                         {"model_name", model},
                                         {"trigger_line", model.compare(0, 2, "a2") == 0 ? "Line1" : "Line3"}});
  camera.merge_patch(fields);
  return camera;
}

// A GigE camera on Line1, addressed in the host interface's subnet; `host` numbers its address and MAC.
inline nlohmann::json BaslerGigE(const std::string& serial, int host, const std::string& model = "acA640-120gm",
                                 const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json camera = Sim::Testing::SmallCamera(
      serial,
      {{"vendor", 1},
       {"port_type", 2},
       {"model_name", model},
       {"trigger_line", "Line1"},
       {"ip",
        {{"address", "192.0.2." + std::to_string(host)}, {"mac", "02:00:00:00:20:" + std::to_string(10 + host)}}}});
  camera.merge_patch(fields);
  return camera;
}

// The board's record of a Basler camera (left, port type 1 USB3 or 2 GigE).
inline CameraInfo BaslerInfo(const std::string& serial, int port_type) {
  return CameraInfo{4, 1, port_type, serial, ""};
}

}  // namespace Zelk::Testing
