#include <gtest/gtest.h>

#include "acquisition/collection.h"
#include "acquisition/idevice.h"
#include "collection_checks.h"
#include "support/double_rig.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

using Testing::FrameFault;
using Testing::HoldsPatterns;
using Testing::MakeCameraDouble;
using Testing::PatternRun;
using Testing::TriggeredCameraDouble;
using Testing::TriggerEvent;

// The simulated board has no trigger output here: each camera, once armed, triggers itself with
// the patterns that the board's settings name, as the board would.
std::shared_ptr<TriggeredCameraDouble> SelfTriggeredCamera(int index, Brix* brix) {
  auto camera = MakeCameraDouble(index);
  camera->time_scale = 0.05;
  TriggeredCameraDouble* raw = camera.get();
  camera->on_armed = [raw, brix](int count) {
    const BrixSettings& settings = brix->m_brix_settings;
    for (int k = 0; k < count; ++k) {
      raw->Trigger(TriggerEvent{settings.image_array[k], k, settings.exposure_us, settings.brightness, settings.color});
    }
  };
  EXPECT_EQ(camera->Open(), 0);
  return camera;
}

class ZynqCollectionTest : public ZynqSimTest {
 protected:
  std::vector<nlohmann::json> Starts() {
    std::vector<nlohmann::json> starts;
    for (const auto& event : RequestsOf("Type_Projector", "str_ProjectorCmd", "StartTriggerCameraAndProjector")) {
      starts.push_back(event["json"]);
    }
    return starts;
  }
  std::size_t StatusQueries() {
    std::size_t queries = 0;
    for (const auto& event : RequestsOf("Type_Projector"))
      queries += event["json"].contains("str_ProjectorCmd") ? 0 : 1;
    return queries;
  }
};

// A Duet collection on the simulated board whose right camera breaks a frame: the board reports a
// failed trigger (status 3), every frame of both cameras is collected again pattern by pattern, and
// the board's settings come back to those of the collection.
TEST_F(ZynqCollectionTest, ALostFrameIsCollectedAgainThroughTheBoard) {
  StartBoard({"query_status=3"});
  auto board = NewBoard();
  ASSERT_EQ(board->Open(), 0);
  auto left = SelfTriggeredCamera(4, board.get());
  auto right = SelfTriggeredCamera(2, board.get());
  IDevice device(board.get(), left, left->GetCameraInfo(), right, right->GetCameraInfo());
  right->faults[5] = FrameFault::Incomplete;
  CollectionParam3D param;
  param.pattern_mode = PatternMode{1};
  param.camera_index = 6;
  ASSERT_EQ(device.Collect3D(param), 0);

  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 41u);
  EXPECT_EQ(starts[0]["int_ImageNum"], 20);
  EXPECT_EQ(std::vector<int>(starts[0]["int_ImageArray"].begin(), starts[0]["int_ImageArray"].begin() + 20),
            PatternRun(0, 20));
  EXPECT_EQ(starts[0]["int_Cameras"], 6);
  EXPECT_EQ(starts[0]["int_ExposureUs"], 11000);
  EXPECT_EQ(starts[0]["int_Brightness"], 240);
  EXPECT_EQ(starts[0]["int_Color"], 2);
  for (int k = 0; k < 20; ++k) {
    for (const auto& [slot, mask] : {std::pair<int, int>{1, 4}, std::pair<int, int>{21, 2}}) {
      const nlohmann::json& single = starts[static_cast<std::size_t>(slot + k)];
      EXPECT_EQ(single["int_ImageNum"], 1);
      EXPECT_EQ(single["int_ImageArray"][0], k);
      EXPECT_EQ(single["int_Cameras"], mask);
    }
  }
  EXPECT_GE(StatusQueries(), 1u);
  EXPECT_EQ(board->m_brix_settings.patterns_num, 20);
  EXPECT_EQ(board->m_brix_settings.cameras, 6);
  EXPECT_EQ(board->m_brix_settings.image_array[19], 19);
  auto left_buffer = device.TakeBuffer(4);
  auto right_buffer = device.TakeBuffer(2);
  EXPECT_TRUE(HoldsPatterns(*left_buffer, PatternRun(0, 20)));
  EXPECT_TRUE(HoldsPatterns(*right_buffer, PatternRun(0, 20)));

  // The same failure, this time without the retransmission: the board's status decides.
  right->faults[right->triggers + 3] = FrameFault::Incomplete;
  EXPECT_EQ(_Collection(board.get(), left, left_buffer.get(), right, right_buffer.get(), PixelFormat_Mono, 20, nullptr,
                        FrameCallback()),
            302);
  EXPECT_EQ(Starts().size(), 42u);
  EXPECT_EQ(board->Close(), 0);
}

}  // namespace
}  // namespace Zelk
