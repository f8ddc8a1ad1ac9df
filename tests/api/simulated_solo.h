#pragma once

// A Solo device end to end inside the test namespace: a rig with one Hikvision camera (a small sensor
// drawing the scene, or stamps, on the board's trigger line), the board simulator serving the rig's
// board with the factory store fitted from the rig, and the device listed through the public
// interface. The scene's truth answers how far a point map lies from it.

#include <gtest/gtest.h>
#include <zelk/solo.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/render/point_map_check.h"
#include "sim/render/renderer.h"
#include "simulated_device.h"

namespace Zelk::Testing {

constexpr const char* kSoloCameraSerial = "SOLO-CAM";
constexpr const char* kSoloBoardSerial = "ZB0001";

// The rig of a test: its camera's fields beside the defaults, its board's and its factory store's.
struct SoloRigSpec {
  nlohmann::json camera = nlohmann::json::object();   // replaces or adds keys of the camera
  nlohmann::json board = nlohmann::json::object();    // replaces or adds keys of the board object
  nlohmann::json factory = nlohmann::json::object();  // replaces keys of the fitted factory store
  std::vector<std::string> faults;                    // board simulator knobs
  nlohmann::json rig = nlohmann::json::object();      // replaces top-level keys of the rig ("scene", "light")
};

// A tilted back plane at about 600 mm with a ball in front of it, seen by a 128 × 96 camera.
inline nlohmann::json SoloRigJson(const std::string& channel, const SoloRigSpec& spec) {
  nlohmann::json camera = {{"serial", kSoloCameraSerial},
                           {"width", 128},
                           {"height", 96},
                           {"vendor", 2},
                           {"port_type", 2},
                           {"board_index", 4},
                           {"model_name", "MV-CA013-20GM"},
                           {"ip", {{"address", "192.0.2.40"}, {"mode", "none"}}},
                           {"intrinsics", {{"fx", 800}, {"fy", 800}, {"cx", 63.5}, {"cy", 47.5}}},
                           {"pose", {{"position", {-50, 0, 0}}, {"look_at", {0, 0, 550}}}},
                           {"readout_us", 200}};
  camera.update(spec.camera);
  nlohmann::json board = {{"trigger_channel", channel}, {"hardware_version", 2}};
  board.update(spec.board);
  nlohmann::json rig = {{"cameras", {camera}},
                        {"board", board},
                        {"projector",
                         {{"width", 1280},
                          {"height", 800},
                          {"board_projector_type", 2},
                          {"intrinsics", {{"fx", 1200}, {"fy", 1050}, {"cx", 639.5}, {"cy", 399.5}}},
                          {"pose", {{"position", {50, 0, 2}}, {"look_at", {0, 0, 550}}}}}},
                        {"scene",
                         {{"planes", {{{"point", {0, 0, 620}}, {"normal", {0.15, -0.1, -1}}, {"albedo", 0.7}}}},
                          {"spheres", {{{"centre", {-10, 5, 540}}, {"radius", 15}, {"albedo", 0.85}}}}}},
                        {"light", {{"ambient", 0.5}, {"projector", 20}}},
                        {"noise", {{"sigma", 0.0}}},
                        {"working_distance", {{"near", 300}, {"far", 900}}}};
  rig.update(spec.rig);
  return rig;
}

class SimulatedSolo : public SimulatedDevice {
 protected:
  // Writes the rig, gives its camera to the SDK stand-ins, starts its board and lists the device.
  Device StartDevice(const SoloRigSpec& spec = SoloRigSpec()) {
    return StartRig(SoloRigJson(TriggerChannel(), spec),
                    RigBoard{kSoloCameraSerial, "", kSoloBoardSerial, spec.board, spec.factory, spec.faults});
  }

  // A Solo on the device's left camera, opened.
  static Solo OpenSolo(const Device& device) {
    Solo solo = Solo::Create(device, CameraID_Left);
    EXPECT_TRUE(solo.IsValid()) << GetLastErrorMessage();
    EXPECT_TRUE(solo.Open()) << GetLastError() << " " << GetLastErrorMessage();
    return solo;
  }

  // The truth of the rig's camera over a region (width and height 0: the full sensor).
  std::unique_ptr<Sim::SceneRenderer> Truth(const ROI& roi = ROI()) const {
    auto truth = std::make_unique<Sim::SceneRenderer>();
    std::string error;
    EXPECT_TRUE(truth->Prepare(rig(), 0, Sim::Roi{roi.x, roi.y, roi.width, roi.height}, &error)) << error;
    return truth;
  }
};

}  // namespace Zelk::Testing
