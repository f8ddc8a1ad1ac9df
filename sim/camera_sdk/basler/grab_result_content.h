#pragma once

#include <optional>
#include <string>

#include "camera_nodes.h"
#include "pylon/grab_result.h"
#include "sim/camera_sdk/common/sim_frame.h"

namespace Pylon {

// What a grab result holds: the frame as the camera sent it and the chunk values that came with it
// (none when the camera did not send that chunk).
class CBaslerUniversalGrabResultData::Content {
 public:
  Content(Zelk::Sim::SimFrame frame, std::optional<int64_t> frame_id, std::optional<int64_t> counter_value);

  Zelk::Sim::SimFrame frame;
  uint32_t error_code = 0;
  std::string error_description;
  Zelk::Sim::Basler::ValueNode frame_id;
  Zelk::Sim::Basler::ValueNode counter_value;
};

}  // namespace Pylon
