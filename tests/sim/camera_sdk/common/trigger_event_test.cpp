/*
 * Pins the trigger event datagram to one fixed example, encoded and decoded field by field, and
 * checks that near misses of it are refused. The last test runs the Python check of the board
 * simulators' codec, so a change of layout has to be made on both sides together.
 */
#include "sim/camera_sdk/common/trigger_event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Zelk::Sim {
namespace {

// The same example pins the board simulators' codec (sim/trigger_line/event_codec_check.py).
const std::vector<uint8_t> kExample = {0x5A, 0x54, 0x52, 0x47, 0x06, 0x00, 0x29, 0x00, 0xB8, 0x0B,
                                       0x00, 0x00, 0xF0, 0x00, 0x08, 0x00, 0x15, 0xCD, 0x5B, 0x07};

TEST(TriggerEvent, EncodesAndDecodesTheExample) {
  TriggerEvent event;
  event.camera_mask = 6;
  event.pattern_index = 41;
  event.exposure_us = 3000;
  event.brightness = 240;
  event.colour = 8;
  event.sequence = 123456789;
  const auto bytes = EncodeTriggerEvent(event);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), kExample);
  TriggerEvent decoded;
  ASSERT_TRUE(DecodeTriggerEvent(kExample.data(), kExample.size(), &decoded));
  EXPECT_EQ(decoded.camera_mask, 6);
  EXPECT_EQ(decoded.pattern_index, 41);
  EXPECT_EQ(decoded.exposure_us, 3000u);
  EXPECT_EQ(decoded.brightness, 240);
  EXPECT_EQ(decoded.colour, 8);
  EXPECT_EQ(decoded.sequence, 123456789u);
}

TEST(TriggerEvent, RefusesOtherDatagrams) {
  TriggerEvent decoded;
  std::vector<uint8_t> wrong_magic = kExample;
  // Only one byte of the magic changes and the length stays right, so nothing but the magic can
  // cause the refusal.
  wrong_magic[3] = 'X';
  std::vector<uint8_t> longer = kExample;
  // The length must match exactly: one byte more is refused just like one byte less.
  longer.push_back(0);
  EXPECT_FALSE(DecodeTriggerEvent(kExample.data(), kExample.size() - 1, &decoded));
  EXPECT_FALSE(DecodeTriggerEvent(longer.data(), longer.size(), &decoded));
  EXPECT_FALSE(DecodeTriggerEvent(wrong_magic.data(), wrong_magic.size(), &decoded));
  EXPECT_FALSE(DecodeTriggerEvent(nullptr, kExample.size(), &decoded));
}

TEST(TriggerEvent, TheBoardSimulatorsCodecAgrees) {
  const char* dir = std::getenv("ZELK_SOURCE_DIR");
  // The environment variable takes precedence over the path compiled in, so a test binary can run
  // against a moved source tree.
  const std::string source = dir != nullptr ? dir : ZELK_SOURCE_DIR;
  // With -B Python writes no bytecode files into the source tree.
  const std::string command = "/usr/bin/python3 -B '" + source + "/sim/trigger_line/event_codec_check.py'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace Zelk::Sim
