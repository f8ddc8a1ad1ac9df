#pragma once

// A Duet device end to end inside the test namespace: a rig with two GigE Hikvision cameras drawing
// the scene on the board's trigger line, the board simulator serving the rig's board with the factory
// store fitted from the rig, and the device listed through the public interface. The scene's truth,
// seen by both cameras, answers how far a point map lies from it.

#include <gtest/gtest.h>
#include <zelk/duet.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/duet_impl.h"
#include "api/handle_registry.h"
#include "sim/render/stereo_renderer.h"
#include "simulated_device.h"

namespace Zelk::Testing {

constexpr const char* kDuetLeftSerial = "DUET-L";
constexpr const char* kDuetRightSerial = "DUET-R";
constexpr const char* kDuetBoardSerial = "ZB0001";

// The rig of a test: fields of each camera beside the defaults, of the board and of its factory store.
struct DuetRigSpec {
  nlohmann::json left = nlohmann::json::object();
  nlohmann::json right = nlohmann::json::object();
  nlohmann::json board = nlohmann::json::object();    // replaces or adds keys of the board object
  nlohmann::json factory = nlohmann::json::object();  // replaces keys of the fitted factory store
  int projector_type = 2;                             // 4 lays the laser board's Gray-code patterns
  std::vector<std::string> faults;                    // board simulator knobs
  nlohmann::json rig = nlohmann::json::object();      // replaces top-level keys of the rig ("scene", "light")
};

inline nlohmann::json DuetCameraJson(bool left) {
  return {
      {"serial", left ? kDuetLeftSerial : kDuetRightSerial},
      {"width", 320},
      {"height", 256},
      {"vendor", 2},
      {"port_type", 2},
      {"board_index", left ? 4 : 2},
      {"model_name", "MV-CA016-10GM"},
      {"ip", {{"address", left ? "192.0.2.40" : "192.0.2.41"}, {"mode", "none"}}},
      {"intrinsics", left ? nlohmann::json{{"fx", 800}, {"fy", 800}, {"cx", 163.66}, {"cy", 125.2}}
                          : nlohmann::json{{"fx", 806.4}, {"fy", 803.2}, {"cx", 156.94}, {"cy", 129.04}}},
      {"pose", {{"position", left ? nlohmann::json{-80, 0, 0} : nlohmann::json{80, 1.5, 2}}, {"look_at", {0, 0, 500}}}},
      {"readout_us", 200}};
}

// A tilted back plane at about 600 mm with a ball in front of it, seen by two 320 × 256 cameras
// 160 mm apart with the projector between them, lit for exposures of about 40 ms.
inline nlohmann::json DuetRigJson(const std::string& channel, const DuetRigSpec& spec) {
  nlohmann::json left = DuetCameraJson(true);
  nlohmann::json right = DuetCameraJson(false);
  left.update(spec.left);
  right.update(spec.right);
  nlohmann::json board = {{"trigger_channel", channel}, {"hardware_version", 2}};
  board.update(spec.board);
  nlohmann::json rig = {{"cameras", {left, right}},
                        {"board", board},
                        {"projector",
                         {{"width", 1280},
                          {"height", 800},
                          {"board_projector_type", spec.projector_type},
                          {"intrinsics", {{"fx", 1200}, {"fy", 1050}, {"cx", 639.5}, {"cy", 399.5}}},
                          {"pose", {{"position", {0, -3, 1}}, {"look_at", {0, 0, 500}}}}}},
                        {"scene",
                         {{"planes", {{{"point", {0, 0, 600}}, {"normal", {0.15, -0.1, -1}}, {"albedo", 0.7}}}},
                          {"spheres", {{{"centre", {-40, 20, 520}}, {"radius", 45}, {"albedo", 0.85}}}}}},
                        {"light", {{"ambient", 0.125}, {"projector", 5}}},
                        {"noise", {{"sigma", 0.0}}},
                        {"working_distance", {{"near", 300}, {"far", 900}}}};
  rig.update(spec.rig);
  return rig;
}

class SimulatedDuet : public SimulatedDevice {
 public:
  // Writes the rig, gives its cameras to the SDK stand-ins, starts its board and lists the device.
  Device StartDevice(const DuetRigSpec& spec = DuetRigSpec()) {
    return StartRig(DuetRigJson(TriggerChannel(), spec), RigBoard{kDuetLeftSerial, kDuetRightSerial, kDuetBoardSerial,
                                                                  spec.board, spec.factory, spec.faults});
  }

  // A Duet on the device, opened.
  static Duet OpenDuet(const Device& device) {
    Duet duet = Duet::Create(device);
    EXPECT_TRUE(duet.IsValid()) << GetLastErrorMessage();
    EXPECT_TRUE(duet.Open()) << GetLastError() << " " << GetLastErrorMessage();
    return duet;
  }

  // The truth of both cameras over their whole sensors.
  std::unique_ptr<Sim::StereoRenderer> Truth() const {
    auto truth = std::make_unique<Sim::StereoRenderer>();
    std::string error;
    EXPECT_TRUE(truth->Prepare(rig(), &error)) << error;
    return truth;
  }

  // The slot record behind a handle, for what the model keeps but does not hand out.
  static DuetImpl& Record(const Duet& duet) { return Registry().duets.At(duet.slot); }
  static int HoldCount(const Device& device) { return Listed(device)->Acquisition().GetOpenCount(); }
};

}  // namespace Zelk::Testing
