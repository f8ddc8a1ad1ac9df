/*
 * Feeds rig descriptions to ParseRig and LoadRigFile and checks the resulting Rig field by field.
 * One text covers optics, scene, light and noise and says nothing about the camera as a device, so
 * it also serves to check the device defaults; a second text sets the device keys. Broken texts
 * must be refused with a message. The last test loads the rig files from the source tree and
 * prepares a StereoRenderer with the two-camera one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "sim/render/rig.h"
#include "sim/render/stereo_renderer.h"

namespace Zelk::Sim {
namespace {

const char* kRig = R"({
  "cameras": [{"serial": "C1", "width": 640, "height": 480,
               "intrinsics": {"fx": 800, "fy": 801, "skew": 0.5, "cx": 320, "cy": 240},
               "distortion": [-0.1, 0.01],
               "pose": {"position": [-50, 0, 0], "look_at": [0, 0, 500]}}],
  "projector": {"width": 1280, "height": 800, "board_projector_type": 4,
                "intrinsics": {"fx": 1200, "fy": 1200, "cx": 639.5, "cy": 399.5},
                "pose": {"rotation": [1, 0, 0, 0, 1, 0, 0, 0, 1], "translation": [-50, 0, 0]}},
  "scene": {"planes": [{"point": [0, 0, 500], "normal": [0, 0, -2], "albedo": 0.6}],
            "spheres": [{"centre": [0, 0, 400], "radius": 30}],
            "boxes": [{"centre": [10, 0, 450], "size": [20, 30, 40], "rotation_deg": [0, 0, 90]}]},
  "light": {"ambient": 1.0, "projector": 15.0},
  "noise": {"sigma": 0.5, "seed": 9},
  "working_distance": {"near": 350, "far": 700}
})";

TEST(RigJson, ReadsEveryPart) {
  Rig rig;
  std::string error;
  ASSERT_TRUE(ParseRig(kRig, &rig, &error)) << error;
  ASSERT_EQ(rig.cameras.size(), 1u);
  EXPECT_EQ(rig.cameras[0].serial, "C1");
  EXPECT_DOUBLE_EQ(rig.cameras[0].intrinsics.skew, 0.5);
  EXPECT_DOUBLE_EQ(rig.cameras[0].distortion[1], 0.01);
  // The text lists two distortion coefficients; those left out must read as zero.
  EXPECT_DOUBLE_EQ(rig.cameras[0].distortion[2], 0.0);
  EXPECT_NEAR((rig.cameras[0].pose.Centre() - Eigen::Vector3d(-50, 0, 0)).norm(), 0.0, 1e-12);
  // A pose given as rotation and translation maps world to device, so its centre is −Rᵀt:
  // translation −50 puts the projector at x = +50. The camera's "position" is the centre itself
  // and keeps its sign.
  EXPECT_NEAR(rig.projector.pose.Centre().x(), 50.0, 1e-12);
  EXPECT_EQ(rig.projector.board_projector_type, 4);
  EXPECT_NEAR(rig.scene.planes[0].normal.z(), -1.0, 1e-15);
  // The sphere names no albedo, so this is the default.
  EXPECT_DOUBLE_EQ(rig.scene.spheres[0].albedo, 0.8);
  // The text gives full edge lengths and the rig keeps halves: 30 becomes 15.
  EXPECT_DOUBLE_EQ(rig.scene.boxes[0].half_size.y(), 15.0);
  // A turn of 90 degrees about z takes the x axis onto y, so this entry is sin 90° = 1.
  EXPECT_NEAR(rig.scene.boxes[0].rotation(1, 0), 1.0, 1e-12);
  EXPECT_EQ(rig.noise.seed, 9u);
  EXPECT_DOUBLE_EQ(rig.far_distance, 700.0);
}

TEST(RigJson, RefusesBrokenDescriptions) {
  Rig rig;
  std::string error;
  for (const char* text : {"{", "{}", R"({"cameras": [], "projector": {}})",
                           R"({"cameras": [{"width": -1, "height": 2, "intrinsics": {"fx":1,"fy":1,"cx":0,"cy":0}}],
                               "projector": {"width": 10, "height": 10,
                               "intrinsics": {"fx":1,"fy":1,"cx":0,"cy":0}}})"}) {
    // Cleared on each pass so that a message left by the previous text cannot satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(ParseRig(text, &rig, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(RigJson, CamerasDescribeTheDeviceAndOlderRigsKeepItsDefaults) {
  Rig rig;
  std::string error;
  ASSERT_TRUE(ParseRig(kRig, &rig, &error)) << error;
  const CameraDevice& d = rig.cameras[0].device;
  EXPECT_EQ(d.manufacturer, 2);
  EXPECT_EQ(d.port_type, 1);
  EXPECT_FALSE(d.colour);
  EXPECT_TRUE(d.connected);
  EXPECT_EQ(d.usb_link, UsbLink::Usb3);
  EXPECT_EQ(d.frames, FrameContent::Scene);
  EXPECT_EQ(d.trigger_line, "Line0");
  EXPECT_TRUE(rig.board.trigger_channel.empty());
  EXPECT_EQ(rig.board.hardware_version, 2);
  // With no board_index in the text, camera 0 gets trigger output 4; the description below
  // overrides that with 2.
  EXPECT_EQ(BoardIndexOf(rig, 0), 4);

  const char* described = R"({
    "cameras": [{"serial": "D1", "width": 64, "height": 48, "intrinsics": {"fx": 80, "fy": 80, "cx": 32, "cy": 24},
                 "vendor": 3, "port_type": 2, "board_index": 2, "model_name": "MER2-160", "vendor_name": "Daheng",
                 "colour": true, "roi": {"offset_x_step": 4, "width_step": 8, "width_min": 16},
                 "features": {"ExposureTime": {"value": 3000, "min": 20}, "Extra": {"kind": "enum", "value": "B",
                              "entries": {"A": 1, "B": 2}}, "Gamma": {"available": false, "refuse": true}},
                 "user_memory": {"size": 8192, "contents": [{"address": 4096, "text": "hi"}, {"address": 0, "hex": "0aff"}]},
                 "owner": "other", "connected": false, "usb_speed": "usb2",
                 "ip": {"address": "192.0.2.20", "mode": "dhcp", "persistent": {"address": "192.0.2.21"},
                        "interface": {"name": "zk0"}},
                 "trigger_line": "Line2", "readout_us": 500, "frames": "stamp",
                 "faults": [{"kind": "late", "edge": 3, "delay_ms": 50}, {"kind": "refuse_feature", "feature": "Gain"}]}],
    "board": {"trigger_channel": "trig", "hardware_version": 3},
    "projector": {"width": 1280, "height": 800, "intrinsics": {"fx": 1200, "fy": 1200, "cx": 639.5, "cy": 399.5}}
  })";
  // The last argument is the directory that a relative trigger_channel is resolved against. The
  // rig is reused on purpose of the checks below: they read cameras[0], so the new camera must
  // replace the old one. Treat d as stale from here on, since it refers into the previous camera
  // list.
  ASSERT_TRUE(ParseRig(described, &rig, &error, "/rigs/here")) << error;
  const CameraDevice& e = rig.cameras[0].device;
  EXPECT_EQ(e.manufacturer, 3);
  EXPECT_EQ(e.port_type, 2);
  EXPECT_EQ(BoardIndexOf(rig, 0), 2);
  EXPECT_EQ(e.model_name, "MER2-160");
  EXPECT_TRUE(e.colour);
  EXPECT_EQ(e.roi.offset_x, 4);
  // The fields without a suffix hold step sizes. offset_y_step is missing from the text, so it
  // keeps its default of 2 although its neighbours were set.
  EXPECT_EQ(e.roi.offset_y, 2);
  EXPECT_EQ(e.roi.width, 8);
  EXPECT_EQ(e.roi.width_min, 16);
  ASSERT_EQ(e.features.size(), 3u);
  // Extra comes second both in the text and in alphabetical order, so this index does not depend
  // on which order the parser keeps.
  EXPECT_EQ(e.features[1].name, "Extra");
  EXPECT_EQ(*e.features[1].text, "B");
  EXPECT_EQ(e.features[1].entries.size(), 2u);
  EXPECT_FALSE(*e.features[2].available);
  EXPECT_EQ(e.user_memory_size, 8192u);
  // A "text" entry is stored with a closing zero byte, so "hi" takes three bytes; a "hex" entry is
  // stored exactly as written.
  EXPECT_EQ(e.user_memory[0].bytes, (std::vector<uint8_t>{'h', 'i', 0}));
  EXPECT_EQ(e.user_memory[1].bytes, (std::vector<uint8_t>{0x0a, 0xff}));
  EXPECT_EQ(e.owner, "other");
  EXPECT_FALSE(e.connected);
  EXPECT_EQ(e.usb_link, UsbLink::Usb2);
  EXPECT_TRUE(e.ip.dhcp);
  // A persistent address in the text is kept without switching persistent mode on; "mode" alone
  // names dhcp here.
  EXPECT_FALSE(e.ip.persistent);
  EXPECT_EQ(e.ip.ip, "192.0.2.20");
  EXPECT_EQ(e.ip.persistent_ip, "192.0.2.21");
  EXPECT_EQ(e.trigger_line, "Line2");
  EXPECT_EQ(e.readout_us, 500);
  EXPECT_EQ(e.frames, FrameContent::Stamp);
  ASSERT_EQ(e.faults.size(), 2u);
  EXPECT_EQ(e.faults[0].edge, 3);
  EXPECT_EQ(e.faults[0].delay_ms, 50);
  EXPECT_EQ(rig.board.trigger_channel, "/rigs/here/trig");
  EXPECT_EQ(rig.board.hardware_version, 3);
}

TEST(RigJson, RefusesDevicesThatMakeNoSense) {
  // The text stops inside the camera object. Each fragment below adds one member, and "}]}" then
  // closes the camera, the list and the document. Keep this part valid by itself, or every case
  // would be refused for the wrong reason.
  const std::string head =
      R"({"projector": {"width": 10, "height": 10, "intrinsics": {"fx":1,"fy":1,"cx":0,"cy":0}},
          "cameras": [{"width": 64, "height": 48, "intrinsics": {"fx":1,"fy":1,"cx":0,"cy":0}, )";
  // Each fragment breaks one rule. For example, two bytes at address 15 would end at 17 in a
  // memory of 16, "abc" has an odd number of hex digits, and refuse_feature does not say which
  // feature.
  for (const char* device :
       {R"("vendor": 4)", R"("port_type": 3)", R"("board_index": 6)", R"("roi": {"width_step": 0})",
        R"("usb_speed": "usb1")", R"("frames": "movie")", R"("ip": {"address": "300.1.1.1"})",
        R"("faults": [{"kind": "fire"}])", R"("faults": [{"kind": "refuse_feature"}])",
        R"("user_memory": {"size": 16, "contents": [{"address": 15, "hex": "0102"}]})",
        R"("user_memory": {"contents": [{"address": 0, "hex": "abc"}]})", R"("features": {"X": {"kind": "matrix"}})",
        R"("features": {"X": {"increment": 0}})"}) {
    Rig rig;
    std::string error;
    EXPECT_FALSE(ParseRig(head + device + "}]}", &rig, &error)) << device;
    EXPECT_FALSE(error.empty()) << device;
  }
}

TEST(RigJson, ShippedRigsLoadAndTheDuetRigServesTheStereoRenderer) {
  for (const char* name : {"solo_demo.json", "duet_demo.json"}) {
    Rig rig;
    std::string error;
    EXPECT_TRUE(LoadRigFile(std::string(ZELK_SOURCE_DIR) + "/sim/rigs/" + name, &rig, &error)) << name << ": " << error;
  }
  Rig duet;
  std::string error;
  ASSERT_TRUE(LoadRigFile(std::string(ZELK_SOURCE_DIR) + "/sim/rigs/duet_demo.json", &duet, &error)) << error;
  EXPECT_EQ(BoardIndexOf(duet, 1), 2);
  StereoRenderer renderer;
  ASSERT_TRUE(renderer.Prepare(duet, &error)) << error;
  // A lit point shows that the second camera of the loaded rig sees a surface the projector
  // reaches.
  EXPECT_TRUE(renderer.camera(1).PointAt(160, 128).lit);
}

}  // namespace
}  // namespace Zelk::Sim
