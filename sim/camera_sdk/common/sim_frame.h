#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/camera_sdk/common/camera_sim_api.h"

namespace Zelk::Sim {

enum class SimPixelFormat { Mono8, BayerRG8 };

// One frame as the camera sends it: width × height bytes of Mono 8 or Bayer RG 8 (red at even rows and
// columns of the sensor), with what the camera knows of it.
struct SimFrame {
  int width = 0;
  int height = 0;
  int offset_x = 0;
  int offset_y = 0;
  SimPixelFormat format = SimPixelFormat::Mono8;
  std::vector<uint8_t> data;
  uint32_t frame_counter = 0;     // trigger edges taken since open (or since a counter reset), this one included
  uint32_t frame_number = 0;      // frames sent since open, this one included
  int pattern_index = -1;         // the pattern the projector showed; -1 when it showed none
  uint32_t trigger_sequence = 0;  // the board's sequence number of the edge (0 for a software trigger)
  bool software_trigger = false;
  bool incomplete = false;    // parts of the frame were lost on the way; its data are not all there
  uint32_t lost_packets = 0;  // GigE cameras: packets missing from an incomplete frame
  uint64_t timestamp_ns = 0;  // start of the exposure, steady clock
  double exposure_us = 0.0;
  double gain_db = 0.0;
};

// The stamp that a camera whose rig says "frames": "stamp" writes instead of the scene, so tests can
// tell which edge a frame came from:
//   bytes 0-1  pattern index, little-endian (0xFFFF when no pattern was lit)
//   bytes 2-5  frame counter, little-endian
//   bytes 6-9  trigger sequence number, little-endian
//   every further byte: the low byte of the pattern index (0xFF when none), so that a colour frame
//   converted by any interpolation still shows it away from its first row.
struct FrameStamp {
  int pattern_index = -1;
  uint32_t frame_counter = 0;
  uint32_t trigger_sequence = 0;
};

constexpr size_t kFrameStampSize = 10;

ZELK_SIM_API void WriteFrameStamp(const FrameStamp& stamp, uint8_t* data, size_t size);
// False when the frame is too small to hold a stamp.
ZELK_SIM_API bool ReadFrameStamp(const uint8_t* data, size_t size, FrameStamp* stamp);

}  // namespace Zelk::Sim
