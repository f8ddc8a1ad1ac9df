/*
 * Checks the 59-byte UDP address record: command, method, three 16-byte texts, six MAC bytes,
 * result, and a CRC over the first 57 bytes, low byte first. Wire and Text16 build the expected
 * bytes by hand, apart from the codec, while Encode wraps EncodeIPConfigRecord. Tests compare the
 * two in both directions and then cover refused input and texts too long for their field.
 */
#include "board/transport/pelto/ip_config_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zelk::Pelto {
namespace {

const uint8_t kMac[6] = {0x02, 0x00, 0x5E, 0x00, 0x02, 0x02};

// Pads with zeros to 16 bytes; the text must not be longer than that.
std::vector<uint8_t> Text16(const char* text) {
  std::vector<uint8_t> field(16, 0);
  std::memcpy(field.data(), text, std::strlen(text));
  return field;
}

// The CRC is passed in, not computed, so a mistake in the CRC code cannot hide in the expected
// bytes.
std::vector<uint8_t> Wire(uint8_t command, uint8_t method, const char* ip, const char* netmask, const char* gateway,
                          uint8_t result, uint16_t crc) {
  std::vector<uint8_t> wire = {command, method};
  for (const char* text : {ip, netmask, gateway}) {
    const std::vector<uint8_t> field = Text16(text);
    wire.insert(wire.end(), field.begin(), field.end());
  }
  wire.insert(wire.end(), kMac, kMac + 6);
  wire.push_back(result);
  wire.push_back(static_cast<uint8_t>(crc & 0xFF));
  wire.push_back(static_cast<uint8_t>(crc >> 8));
  return wire;
}

std::vector<uint8_t> Encode(const IPConfigRecord& record) {
  std::vector<uint8_t> wire(kIPConfigRecordSize);
  EncodeIPConfigRecord(record, wire.data());
  return wire;
}

TEST(IPConfigRecord, DiscoveryIsZeroButCommandAndCrc) {
  std::vector<uint8_t> expected(kIPConfigRecordSize, 0);
  expected[0] = 2;
  expected[57] = 0xEB;
  expected[58] = 0x2F;
  EXPECT_EQ(Encode(MakeDiscoveryRecord()), expected);
}

TEST(IPConfigRecord, SetAddressCarriesTextsOnlyForStaticMethod) {
  EXPECT_EQ(Encode(MakeSetAddressRecord(1, "192.0.2.77", "255.255.255.0", "192.0.2.1", kMac)),
            Wire(1, 1, "192.0.2.77", "255.255.255.0", "192.0.2.1", 0, 0x51D5));
  // Method 0 drops the address texts passed in but still carries the MAC.
  const IPConfigRecord dhcp = MakeSetAddressRecord(0, "192.0.2.77", "255.255.255.0", "192.0.2.1", kMac);
  EXPECT_STREQ(dhcp.ip, "");
  EXPECT_STREQ(dhcp.netmask, "");
  EXPECT_EQ(std::memcmp(dhcp.mac, kMac, 6), 0);
}

TEST(IPConfigRecord, SetAddressCutsLongTextsTo15Characters) {
  const IPConfigRecord record = MakeSetAddressRecord(1, "1234567890123456789", "255.255.255.0", "", kMac);
  // 19 characters go in and 15 stay; the sixteenth byte is kept for the terminator.
  EXPECT_EQ(std::string(record.ip), "123456789012345");
}

TEST(IPConfigRecord, DecodesAReply) {
  const std::vector<uint8_t> wire = Wire(2, 1, "192.0.2.2", "255.255.255.0", "192.0.2.1", 1, 0x2211);
  IPConfigRecord record;
  ASSERT_EQ(DecodeIPConfigRecord(wire.data(), wire.size(), &record), 0);
  EXPECT_EQ(record.command, 2);
  EXPECT_EQ(record.method, 1);
  EXPECT_STREQ(record.ip, "192.0.2.2");
  EXPECT_STREQ(record.netmask, "255.255.255.0");
  EXPECT_STREQ(record.gateway, "192.0.2.1");
  EXPECT_EQ(std::memcmp(record.mac, kMac, 6), 0);
  EXPECT_EQ(record.result, 1);
  // Encoding again must give the same bytes, CRC included, so decoding lost no field.
  EXPECT_EQ(Encode(record), wire);
}

TEST(IPConfigRecord, RefusesWrongLengthAndCrc) {
  std::vector<uint8_t> wire = Wire(2, 1, "192.0.2.2", "255.255.255.0", "192.0.2.1", 1, 0x2211);
  IPConfigRecord record;
  // One byte short, then one too many: only exactly 59 bytes pass.
  EXPECT_EQ(DecodeIPConfigRecord(wire.data(), 58, &record), -1);
  wire.push_back(0);
  EXPECT_EQ(DecodeIPConfigRecord(wire.data(), 60, &record), -1);
  wire.pop_back();
  // The record is back at 59 bytes, so only the flipped CRC bit can cause this refusal.
  wire[57] ^= 1;
  EXPECT_EQ(DecodeIPConfigRecord(wire.data(), wire.size(), &record), -1);
}

TEST(IPConfigRecord, TextsFillingTheirFieldAreCutToStayTerminated) {
  IPConfigRecord full;
  full.command = 2;
  // Fills all 16 bytes, leaving no terminator at which reading the text could stop.
  std::memset(full.ip, '1', sizeof(full.ip));
  std::memset(full.netmask, '2', sizeof(full.netmask));
  std::memset(full.gateway, '3', sizeof(full.gateway));
  const std::vector<uint8_t> wire = Encode(full);
  IPConfigRecord record;
  ASSERT_EQ(DecodeIPConfigRecord(wire.data(), wire.size(), &record), 0);
  EXPECT_EQ(std::string(record.ip), std::string(15, '1'));
  EXPECT_EQ(std::string(record.netmask), std::string(15, '2'));
  EXPECT_EQ(std::string(record.gateway), std::string(15, '3'));
}

}  // namespace
}  // namespace Zelk::Pelto
