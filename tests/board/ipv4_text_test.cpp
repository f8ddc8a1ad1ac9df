/*
 * Table tests of the address and netmask text checks, with rows for the limits and for malformed
 * text.
 */
#include "board/ipv4_text.h"

#include <gtest/gtest.h>

namespace Zelk {
namespace {

TEST(IsValidIp, AcceptsHostAddressesOnly) {
  // A last part of 0 or 255 is refused, but leading zeros are not. 4294967297 is 2^32 + 1 and
  // would pass as 1 if the parser wrapped at 32 bits.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"192.168.1.10", true},      {"10.0.0.254", true},  {"1.2.3.1", true},    {"192.168.1.0", false},
      {"192.168.1.255", false},    {"10.0.0.255", false}, {"1.2.3", false},     {"1..2.3", false},
      {"1.2.3.4.", false},         {".1.2.3.4", false},   {"1.2.3.4.5", false}, {"256.1.1.1", false},
      {"+1.2.3.4", false},         {"1.2.3. 4", false},   {"", false},          {"1.2.3.00000000000000000004", true},
      {"1.2.3.4294967297", false}, {"a.b.c.d", false}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidIp(text), valid) << text;
  EXPECT_FALSE(IsValidIp(nullptr));
}

TEST(IsValidNetmask, AcceptsContiguousMasks) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"255.255.255.0", true}, {"255.255.255.255", true},  {"255.255.0.0", true},  {"128.0.0.0", true},
      {"0.0.0.0", false},      {"00.0.0.0", false},        {"255.0.255.0", false}, {"255.255.254.1", false},
      {"255.255.255", false},  {"255.255.255.256", false}, {"255..255.0", false},  {".255.255.0", false}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidNetmask(text), valid) << text;
  EXPECT_FALSE(IsValidNetmask(nullptr));
}

}  // namespace
}  // namespace Zelk
