/*
 * Exercises FeatureTable on a small table of an integer, an enumeration and a float that depends
 * on the enumeration. Writes are checked against kind, limits and entries, and refusals come back
 * as a status. Rig overrides then change the same table, some lasting and some for a single
 * access.
 */
#include "sim/camera_sdk/common/feature_table.h"

#include <gtest/gtest.h>

namespace Zelk::Sim {
namespace {

// Width leaves its kind at the default, which is integer. BalanceRatio names a selector, so it
// holds a separate value for Red, Green and Blue.
FeatureTable Table() {
  FeatureTable t;
  Feature width;
  width.name = "Width";
  width.value.integer = 64;
  width.min = 32;
  width.max = 128;
  width.increment = 16;
  t.Define(width);
  Feature selector;
  selector.name = "BalanceRatioSelector";
  selector.kind = FeatureKind::Enumeration;
  selector.value.text = "Red";
  selector.entries = {{"Red", 0}, {"Green", 1}, {"Blue", 2}};
  t.Define(selector);
  Feature ratio;
  ratio.name = "BalanceRatio";
  ratio.kind = FeatureKind::Float;
  ratio.value.number = 1.0;
  ratio.max = 16.0;
  ratio.selector = "BalanceRatioSelector";
  t.Define(ratio);
  return t;
}

TEST(FeatureTable, IntegerLimitsAndIncrements) {
  FeatureTable t = Table();
  struct Case {
    int64_t value;
    SimStatus status;
  };
  // Valid widths count from the minimum in steps of 16: 48 is 32 + 16 and 128 is 32 + 6 * 16,
  // while 40 lies between steps, and 16 and 144 lie outside the limits.
  for (const Case& c : {Case{16, SimStatus::OutOfRange}, Case{40, SimStatus::OutOfRange},
                        Case{144, SimStatus::OutOfRange}, Case{48, SimStatus::Ok}, Case{128, SimStatus::Ok}}) {
    EXPECT_EQ(t.SetInt("Width", c.value), c.status) << c.value;
  }
  int64_t value = 0;
  ASSERT_EQ(t.GetInt("Width", &value), SimStatus::Ok);
  EXPECT_EQ(value, 128);
  double number = 0.0;
  EXPECT_EQ(t.GetFloat("Width", &number), SimStatus::WrongKind);
  EXPECT_EQ(t.GetInt("Height", &value), SimStatus::NotAvailable);
  // The log holds refused writes too, with their status, so five attempts give five entries; the
  // reads before this line add none.
  ASSERT_EQ(t.Writes().size(), 5u);
  EXPECT_EQ(t.Writes()[1].value, "40");
  EXPECT_EQ(t.Writes()[1].status, SimStatus::OutOfRange);
}

TEST(FeatureTable, SelectedValuesAndEnumerationsByNameOrNumber) {
  FeatureTable t = Table();
  // The selector starts at Red, so 2.5 belongs to Red; selecting entry 2 sends the next write to
  // Blue. Green keeps its initial 1.0.
  ASSERT_EQ(t.SetFloat("BalanceRatio", 2.5), SimStatus::Ok);
  ASSERT_EQ(t.SetEnumNumber("BalanceRatioSelector", 2), SimStatus::Ok);
  ASSERT_EQ(t.SetFloat("BalanceRatio", 0.75), SimStatus::Ok);
  // An unknown entry leaves the selection as it was, which is why Blue is read back below.
  EXPECT_EQ(t.SetEnumEntry("BalanceRatioSelector", "Purple"), SimStatus::UnknownEntry);
  EXPECT_EQ(t.SetEnumNumber("BalanceRatioSelector", 9), SimStatus::UnknownEntry);
  EXPECT_EQ(t.Peek("BalanceRatio", "Red")->number, 2.5);
  EXPECT_EQ(t.Peek("BalanceRatio", "Blue")->number, 0.75);
  EXPECT_EQ(t.Peek("BalanceRatio", "Green")->number, 1.0);
  std::string entry;
  int64_t number = -1;
  ASSERT_EQ(t.GetEnum("BalanceRatioSelector", &entry, &number), SimStatus::Ok);
  EXPECT_EQ(entry, "Blue");
  EXPECT_EQ(number, 2);
  EXPECT_EQ(t.SetFloat("BalanceRatio", 17.0), SimStatus::OutOfRange);
}

TEST(FeatureTable, RigChangesRefuseSwitchAndOneShotFaults) {
  FeatureTable t = Table();
  std::string error;
  FeatureOverride refuse;
  refuse.name = "Width";
  // This refusal lasts: 48 is a valid width, yet both writes fail.
  refuse.refuse = true;
  ASSERT_TRUE(t.Apply(refuse, &error)) << error;
  EXPECT_EQ(t.SetInt("Width", 48), SimStatus::Refused);
  EXPECT_EQ(t.SetInt("Width", 48), SimStatus::Refused);

  // An override may add a feature the table lacks, provided it names a kind; the "Brand new" one
  // below has none and is rejected.
  FeatureOverride added;
  added.name = "GevSCPSPacketSize";
  added.kind = "int";
  added.value = 1500;
  added.min = 576;
  added.max = 9000;
  ASSERT_TRUE(t.Apply(added, &error)) << error;
  // Spent by the first write, so the same value is accepted the second time. Hiding the feature
  // works likewise for one access.
  t.RefuseNextWrite("GevSCPSPacketSize");
  EXPECT_EQ(t.SetInt("GevSCPSPacketSize", 8000), SimStatus::Refused);
  EXPECT_EQ(t.SetInt("GevSCPSPacketSize", 8000), SimStatus::Ok);
  t.HideForNextAccess("GevSCPSPacketSize");
  int64_t value = 0;
  EXPECT_EQ(t.GetInt("GevSCPSPacketSize", &value), SimStatus::NotAvailable);
  EXPECT_EQ(t.GetInt("GevSCPSPacketSize", &value), SimStatus::Ok);

  FeatureOverride gone;
  gone.name = "BalanceRatio";
  gone.available = false;
  ASSERT_TRUE(t.Apply(gone, &error));
  EXPECT_EQ(t.Find("BalanceRatio"), nullptr);

  FeatureOverride off_increment;
  off_increment.name = "Width";
  // 50 is 18 above the minimum and so no multiple of 16; overrides are held to the same increments
  // as writes.
  off_increment.value = 50;
  EXPECT_FALSE(t.Apply(off_increment, &error));
  FeatureOverride unnamed_kind;
  unnamed_kind.name = "Brand new";
  EXPECT_FALSE(t.Apply(unnamed_kind, &error));
  FeatureOverride wrong_entry;
  wrong_entry.name = "BalanceRatioSelector";
  wrong_entry.text = "Purple";
  EXPECT_FALSE(t.Apply(wrong_entry, &error));
}

}  // namespace
}  // namespace Zelk::Sim
