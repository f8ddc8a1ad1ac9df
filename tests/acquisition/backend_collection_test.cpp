#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/collection.h"
#include "acquisition/idevice.h"
#include "acquisition/pattern_mode_table.h"
#include "camera/basler/basler_rig.h"
#include "camera/camera_factory.h"
#include "camera/daheng/daheng_rig.h"
#include "camera/hikvision/hik_test_camera.h"
#include "camera/simulated_cameras.h"
#include "sim/camera_sdk/common/sim_frame.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

using Sim::Testing::Cameras;
using Testing::SimulatedCameras;

// One vendor's pair of simulated cameras and the records the board keeps of them.
struct VendorPair {
  const char* vendor;
  Cameras cameras;
  CameraInfo left;
  CameraInfo right;
};

CameraInfo Record(int index, int manufacturer, int port_type, const std::string& serial) {
  CameraInfo info;
  info.index = index;
  info.manufacturer = manufacturer;
  info.port_type = port_type;
  info.serial_number = serial;
  return info;
}

std::vector<VendorPair> Pairs() {
  return {
      {"Hikvision",
       {Sim::Testing::HikCamera("HL"), Sim::Testing::HikCamera("HR")},
       Record(kLeftCamera, CameraManufacturer_Hikvision, CameraPortType_USB3, "HL"),
       Record(kRightCamera, CameraManufacturer_Hikvision, CameraPortType_USB3, "HR")},
      {"Basler",
       {Testing::BaslerUsb("BL"), Testing::BaslerUsb("BR")},
       Record(kLeftCamera, CameraManufacturer_Basler, CameraPortType_USB3, "BL"),
       Record(kRightCamera, CameraManufacturer_Basler, CameraPortType_USB3, "BR")},
      {"Daheng",
       {Testing::Daheng("DL"), Testing::Daheng("DR")},
       Record(kLeftCamera, CameraManufacturer_Daheng, CameraPortType_USB3, "DL"),
       Record(kRightCamera, CameraManufacturer_Daheng, CameraPortType_USB3, "DR")},
  };
}

// The pattern index stamped into each frame of the buffer.
std::vector<int> StampedPatterns(const Buffer& buffer) {
  std::vector<int> patterns;
  for (std::int64_t k = 0; k < buffer.FramesFromData(); ++k) {
    Sim::FrameStamp stamp;
    const std::uint8_t* frame = buffer.Memory() + k * static_cast<std::int64_t>(buffer.frame_bytes);
    patterns.push_back(Sim::ReadFrameStamp(frame, static_cast<size_t>(buffer.frame_bytes), &stamp) ? stamp.pattern_index
                                                                                                   : -1);
  }
  return patterns;
}

class BackendCollection : public ZynqSimTest, public ::testing::WithParamInterface<int> {};

// The whole road of a structured-light collection: the board simulator runs the Solo Normal
// sequence, its trigger line fires the simulated cameras, and each vendor's backend files the
// frames into the device's buffers, frame k holding pattern k of the mode's row, for the left
// camera, the right one and both.
TEST_P(BackendCollection, TheCamerasCollectTheNormalPatternsInOrder) {
  const std::vector<std::int32_t> row = PatternModeImageTable().at(PatternMode{1});
  const VendorPair pair = Pairs()[static_cast<size_t>(GetParam())];
  SimulatedCameras cameras(pair.cameras);
  StartBoard({}, {{"trigger_channel", cameras.Channel()}});
  auto board = NewBoard();
  ASSERT_EQ(board->Open(), 0) << pair.vendor;
  // An opening Hikvision camera looks for itself in a published enumeration.
  std::unique_ptr<Testing::Publisher> publisher;
  if (pair.left.manufacturer == CameraManufacturer_Hikvision) publisher = std::make_unique<Testing::Publisher>();
  std::shared_ptr<Camera2D> left = CameraCreate(pair.left);
  std::shared_ptr<Camera2D> right = CameraCreate(pair.right);
  ASSERT_TRUE(left && right) << pair.vendor;
  ASSERT_EQ(left->Open(), 0) << pair.vendor;
  ASSERT_EQ(right->Open(), 0) << pair.vendor;
  publisher.reset();
  IDevice device(board.get(), left, pair.left, right, pair.right);

  for (const int mask : {kLeftCamera, kRightCamera, kBothCameras}) {
    CollectionParam3D param;
    param.pattern_mode = PatternMode{1};
    param.camera_index = mask;
    param.pattern_set.exposure_ms = 3;
    ASSERT_EQ(device.Collect3D(param), 0) << pair.vendor << " mask " << mask;
    for (const int index : {kLeftCamera, kRightCamera}) {
      std::unique_ptr<Buffer> buffer = device.TakeBuffer(index);
      if ((mask & index) == 0) {
        EXPECT_EQ(buffer, nullptr) << pair.vendor << " mask " << mask << " camera " << index;
        continue;
      }
      ASSERT_NE(buffer, nullptr) << pair.vendor << " mask " << mask << " camera " << index;
      EXPECT_EQ(StampedPatterns(*buffer), std::vector<int>(row.begin(), row.end()))
          << pair.vendor << " mask " << mask << " camera " << index;
    }
  }
  device.CloseCameras();
  EXPECT_EQ(board->Close(), 0) << pair.vendor;
}

INSTANTIATE_TEST_SUITE_P(EveryVendor, BackendCollection, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return Pairs()[info.param].vendor; });

}  // namespace
}  // namespace Zelk
