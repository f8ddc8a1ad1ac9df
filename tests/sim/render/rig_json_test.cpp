#include <gtest/gtest.h>

#include "sim/render/rig.h"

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
  EXPECT_DOUBLE_EQ(rig.cameras[0].distortion[2], 0.0);
  EXPECT_NEAR((rig.cameras[0].pose.Centre() - Eigen::Vector3d(-50, 0, 0)).norm(), 0.0, 1e-12);
  EXPECT_NEAR(rig.projector.pose.Centre().x(), 50.0, 1e-12);
  EXPECT_EQ(rig.projector.board_projector_type, 4);
  EXPECT_NEAR(rig.scene.planes[0].normal.z(), -1.0, 1e-15);
  EXPECT_DOUBLE_EQ(rig.scene.spheres[0].albedo, 0.8);
  EXPECT_DOUBLE_EQ(rig.scene.boxes[0].half_size.y(), 15.0);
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
    error.clear();
    EXPECT_FALSE(ParseRig(text, &rig, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace Zelk::Sim
