/*
 * Pins down board behaviour through a fake that needs no hardware. A new board starts with default
 * settings and a null m_highlevel; SetParameter turns that into a JSON object, and GetParameter
 * reads it back, converting only where the target type can take the value. CheckBrixSettings is a
 * free function, so its table runs without a board. Callers see plain result codes: 416 for a
 * setting out of range, 1 for a closed board, 3 for a value that cannot be converted or stored, 11
 * for an absent key.
 */
#include "board/brix.h"

#include <gtest/gtest.h>

#include "support/fake_brix.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

// The gap at 2 is used below: a stored 2.9 reads back as Smoothness(2), so enums are truncated
// like integers and not checked against the named values.
enum class Smoothness { Off = 0, Weak = 1, Strong = 3 };

TEST(Brix, NewBoardHasDefaults) {
  FakeBrix board;
  const BrixSettings& s = board.m_brix_settings;
  for (int i = 0; i < 22; ++i) EXPECT_EQ(s.image_array[i], i);
  for (int i = 22; i < PATTERNS_NUM_MAX; ++i) EXPECT_EQ(s.image_array[i], 0);
  EXPECT_EQ(s.patterns_num, 20);
  EXPECT_EQ(s.rounds, 1);
  EXPECT_EQ(s.trigger_wait, 0);
  EXPECT_EQ(s.cameras, 0);
  EXPECT_EQ(s.exposure_us, 6000);
  EXPECT_EQ(s.brightness, 240);
  EXPECT_EQ(s.color, 4);
  EXPECT_EQ(s.laser_delay, 0);
  EXPECT_TRUE(board.m_brix_info.support_duet);
  EXPECT_TRUE(board.m_brix_info.support_solo);
  EXPECT_TRUE(board.m_brix_info.extended_capture_modes);
  EXPECT_TRUE(board.m_highlevel.is_null());
  std::vector<float> table;
  EXPECT_EQ(board.SetLaserGparams({1.0f}), 6);
  EXPECT_EQ(board.GetLaserGparams(&table), 6);
}

// Rows sit on both sides of each limit. The shortest exposure depends on the colour: 3000 is
// enough under the default 4, while 8 needs 11000, so 10999 fails there.
TEST(CheckBrixSettings, RangesAndMessages) {
  struct Case {
    void (*change)(BrixSettings&);
    // Passed on to CheckBrixSettings; when false, a laser_delay of -1 is not an error.
    bool laser;
    int result;
    // Text the log must mention, or null for a row that has to pass.
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](BrixSettings& s) { s.exposure_us = 3000; }, true, 0, nullptr},
      {[](BrixSettings& s) { s.exposure_us = 2999; }, true, 416, "m_brix_settings.exposure_us 2999 is error"},
      {[](BrixSettings& s) { s.color = 8, s.exposure_us = 11000; }, true, 0, nullptr},
      {[](BrixSettings& s) { s.color = 8, s.exposure_us = 10999; }, true, 416, "exposure_us 10999 is error"},
      {[](BrixSettings& s) { s.exposure_us = 4000000; }, true, 0, nullptr},
      {[](BrixSettings& s) { s.exposure_us = 4000001; }, true, 416, "exposure_us 4000001 is error"},
      {[](BrixSettings& s) { s.exposure_us = -5; }, true, 416, "exposure_us -5 is error"},
      {[](BrixSettings& s) { s.brightness = 0; }, true, 416, "m_brix_settings.brightness 0 is error"},
      {[](BrixSettings& s) { s.brightness = 241; }, true, 416, "brightness 241 is error"},
      {[](BrixSettings& s) { s.brightness = 1; }, true, 0, nullptr},
      {[](BrixSettings& s) { s.patterns_num = 32; }, true, 0, nullptr},
      {[](BrixSettings& s) { s.patterns_num = 33; }, true, 416, "m_brix_settings.patterns_num 33 is error"},
      {[](BrixSettings& s) { s.patterns_num = 0; }, true, 0, nullptr},
      {[](BrixSettings& s) { s.laser_delay = -1; }, true, 416, "m_brix_settings.laser_delay -1 is error"},
      {[](BrixSettings& s) { s.laser_delay = -1; }, false, 0, nullptr},
      // The order of the checks decides which message a doubly wrong block gets.
      {[](BrixSettings& s) { s.patterns_num = 40, s.brightness = 0; }, true, 416, "patterns_num 40 is error"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A fresh log and fresh settings for each row, so an earlier row's message or change cannot
    // decide this one.
    LogCapture log;
    BrixSettings settings;
    cases[i].change(settings);
    EXPECT_EQ(CheckBrixSettings(settings, cases[i].laser), cases[i].result) << i;
    if (cases[i].message != nullptr) {
      EXPECT_TRUE(log.Mentions(cases[i].message)) << i;
    }
  }
}

TEST(BrixParameters, ClosedBoardStoresNothing) {
  FakeBrix board;
  board.open = false;
  EXPECT_EQ(board.SetParameter("solo_l_calc_normal", true), 1);
  // Still null, not an empty object: the closed board is noticed before the document is touched.
  EXPECT_TRUE(board.m_highlevel.is_null());
  bool value = false;
  EXPECT_EQ(board.GetParameter("solo_l_calc_normal", &value), 1);
}

TEST(BrixParameters, StoresTypedValuesAndReadsThemBack) {
  FakeBrix board;
  // Above 2147483647, so a detour through a signed 32-bit integer would show as a negative number.
  EXPECT_EQ(board.SetParameter("u", std::uint32_t{4000000000u}), 0);
  EXPECT_EQ(board.SetParameter("b", true), 0);
  EXPECT_EQ(board.SetParameter("i", std::int32_t{-7}), 0);
  EXPECT_EQ(board.SetParameter("f", 1.5f), 0);
  EXPECT_EQ(board.SetParameter("d", 2.25), 0);
  EXPECT_EQ(board.SetParameter("e", Smoothness::Strong), 0);
  EXPECT_TRUE(board.m_highlevel["u"].is_number_unsigned());
  EXPECT_TRUE(board.m_highlevel["f"].is_number_float());
  EXPECT_EQ(board.m_highlevel["e"], 3);
  // The JSON library keeps object keys sorted, so the text does not follow the order of the calls.
  // 1.5 and 2.25 are exact in binary and print without rounding digits.
  EXPECT_EQ(board.m_highlevel.dump(), R"({"b":true,"d":2.25,"e":3,"f":1.5,"i":-7,"u":4000000000})");

  std::uint32_t u = 0;
  std::int32_t i = 0;
  float f = 0;
  double d = 0;
  bool b = false;
  Smoothness e = Smoothness::Off;
  EXPECT_EQ(board.GetParameter("u", &u), 0);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(board.GetParameter("i", &i), 0);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(board.GetParameter("f", &f), 0);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(board.GetParameter("d", &d), 0);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(board.GetParameter("b", &b), 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(board.GetParameter("e", &e), 0);
  EXPECT_EQ(e, Smoothness::Strong);
  // Replacing a key keeps one entry.
  EXPECT_EQ(board.SetParameter("i", std::int32_t{9}), 0);
  EXPECT_EQ(board.GetParameter("i", &i), 0);
  EXPECT_EQ(i, 9);
}

TEST(BrixParameters, ConversionsAndFailures) {
  FakeBrix board;
  // Filled in directly, since some of these values, such as the text, are not written through
  // SetParameter in these tests.
  board.m_highlevel = nlohmann::json::parse(R"({"t":true,"x":2.9,"n":-2.9,"s":"text","big":5000000000,"huge":1e300})");
  std::int32_t i = 0;
  std::uint32_t u = 0;
  float f = 0;
  double d = 0;
  bool b = false;
  Smoothness e = Smoothness::Off;
  EXPECT_EQ(board.GetParameter("t", &i), 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(board.GetParameter("t", &f), 0);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(board.GetParameter("x", &i), 0);
  EXPECT_EQ(i, 2);
  // Truncation goes towards zero: -2.9 becomes -2, where rounding down would give -3.
  EXPECT_EQ(board.GetParameter("n", &i), 0);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(board.GetParameter("x", &e), 0);
  EXPECT_EQ(e, Smoothness(2));
  // A bool converts to int32 and float, as above, but not to double or an enum; nor does a number
  // convert to bool.
  EXPECT_EQ(board.GetParameter("t", &d), 3);
  EXPECT_EQ(board.GetParameter("t", &e), 3);
  EXPECT_EQ(board.GetParameter("x", &b), 3);
  EXPECT_EQ(board.GetParameter("s", &f), 3);
  // A value outside the target's range is refused, not wrapped: -2.9 has no unsigned form, and
  // 5000000000 exceeds the int32 maximum of 2147483647.
  EXPECT_EQ(board.GetParameter("n", &u), 3);
  EXPECT_EQ(board.GetParameter("big", &i), 3);
  EXPECT_EQ(board.GetParameter("huge", &f), 3);  // beyond any float
  EXPECT_EQ(board.GetParameter("huge", &d), 0);
  EXPECT_EQ(board.GetParameter("missing", &i), 11);

  // With a document that is no object, reading acts as if the key were absent, while writing fails
  // and leaves the array as it was.
  board.m_highlevel = nlohmann::json::array({1, 2});
  EXPECT_EQ(board.GetParameter("x", &i), 11);
  EXPECT_EQ(board.SetParameter("x", std::int32_t{1}), 3);
  EXPECT_EQ(board.m_highlevel.dump(), "[1,2]");
}

}  // namespace
}  // namespace Zelk
