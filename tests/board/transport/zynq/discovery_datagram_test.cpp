/*
 * Checks the discovery and address-setting texts on literals alone, with no socket involved.
 * Requests are compared with exact strings; one complete reply is parsed as it stands and then
 * with single keys damaged, to show how far the filling gets before it gives up. Replies to an
 * address change are mapped to result codes. The last test hands made-up records to
 * AddDiscoveredPort, always into the same list, so its steps depend on the entries left by the
 * earlier ones and cannot be reordered.
 */
#include "board/transport/zynq/discovery_datagram.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board/transport/brix_network_config.h"
#include "board/transport/fixed_text.h"
#include "board/transport/zynq/network_config.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

using ZYNQPort::PortInfo;

// A complete reply that parses with success. Tests that need a bad one parse this text, change or
// erase a key and dump it again, so the changed key is the sole reason for a different outcome.
const char kReply[] =
    R"({"int_left_camera_type":2,"int_right_camera_type":1,"int_socket_method":1,"int_status":1,)"
    R"("str_dna":"0x00c0ffee","str_fwversion":"fw_20230101","str_left_camera_sn":"L1","str_nickname":"bench",)"
    R"("str_pc_ip":"192.0.2.1","str_pc_mac":"","str_product_id":"ZelkSolo","str_right_camera_sn":"R1",)"
    R"("str_serial_num":"ZB0001","str_socket_gateway":"192.0.2.1","str_socket_ip":"192.0.2.2",)"
    R"("str_socket_mac":"02:00:00:00:00:02","str_socket_netmask":"255.255.255.0"})";

TEST(DiscoveryDatagram, RequestTexts) {
  EXPECT_EQ(BuildDiscoveryRequest(""), R"({"IPConfig_CMD":"Type_Discovery","str_pc_mac":""})");
  PortInfo port;
  port.gige.mac = "02:00:00:00:00:02";
  BrixNetworkConfig config{1, "192.0.2.7", "255.255.255.0", "192.0.2.7"};
  // The MAC comes from the port record and says which board is meant, while method, address,
  // netmask and gateway come from the config.
  EXPECT_EQ(BuildSetIpRequest(port, config),
            R"({"IPConfig_CMD":"Type_SetIp","str_gateway":"192.0.2.7","str_ip":"192.0.2.7",)"
            R"("str_mac":"02:00:00:00:00:02","str_method":1,"str_netmask":"255.255.255.0"})");
}

TEST(DiscoveryDatagram, ParsesAReplyIntoAPortInfo) {
  PortInfo info;
  ASSERT_TRUE(ParseNetworkConfigBuffer(kReply, &info));
  // The board's socket address serves twice: as the name of the port here and as gige.ip below.
  EXPECT_EQ(FixedText(info.name), "192.0.2.2");
  EXPECT_EQ(FixedText(info.serial_num), "ZB0001");
  EXPECT_EQ(FixedText(info.product_id), "ZelkSolo");
  EXPECT_EQ(FixedText(info.nickname), "bench");
  EXPECT_EQ(FixedText(info.dna), "0x00c0ffee");
  EXPECT_EQ(FixedText(info.fwversion), "fw_20230101");
  EXPECT_EQ(info.left_camera_type, 2);
  EXPECT_EQ(FixedText(info.left_camera_sn), "L1");
  EXPECT_EQ(info.right_camera_type, 1);
  EXPECT_EQ(FixedText(info.right_camera_sn), "R1");
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.gige.method, 1);
  EXPECT_EQ(info.gige.ip, "192.0.2.2");
  EXPECT_EQ(info.gige.netmask, "255.255.255.0");
  EXPECT_EQ(info.gige.gateway, "192.0.2.1");
  EXPECT_EQ(info.gige.mac, "02:00:00:00:00:02");
  EXPECT_EQ(info.gige.host_mac, "");
  EXPECT_EQ(info.gige.interface_ip, "192.0.2.1");
}

TEST(DiscoveryDatagram, LongTextsAreCutToTheirFields) {
  nlohmann::json reply = nlohmann::json::parse(kReply);
  // Text that is too long is cut, not refused: 40 characters end as 31 and 300 as 127, and the
  // parse still returns true.
  reply["str_serial_num"] = std::string(40, 'S');
  reply["str_fwversion"] = std::string(300, 'F');
  PortInfo info;
  ASSERT_TRUE(ParseNetworkConfigBuffer(reply.dump(), &info));
  EXPECT_EQ(FixedText(info.serial_num), std::string(31, 'S'));
  EXPECT_EQ(FixedText(info.fwversion), std::string(127, 'F'));
}

// Keys are read in a fixed order and the first bad one ends the parse with false, while fields
// filled before it keep their values. A caller therefore can't take a filled serial number as a
// sign of success.
TEST(DiscoveryDatagram, MissingOrIllTypedKeysStopTheFilling) {
  struct Case {
    const char* key;
    nlohmann::json value;  // null: remove the key
    bool serial_filled;
    bool status_filled;
  };
  // The two flags locate each key in the reading order. Without str_product_id the serial number
  // is filled but the status is not, so the product id is read between them; without str_pc_ip
  // both are filled, so that key comes after the status. The value 1e12 is a number but doesn't
  // fit an int, and is refused like the text "1".
  const std::vector<Case> cases = {
      {"str_product_id", nullptr, true, false},
      {"int_status", "1", true, false},
      {"str_pc_ip", nullptr, true, true},
      {"str_serial_num", 5, false, false},
      {"int_left_camera_type", nlohmann::json::array(), true, false},
      {"int_status", 1e12, true, false},
  };
  for (const Case& c : cases) {
    nlohmann::json reply = nlohmann::json::parse(kReply);
    // A null in the table means removal, so a key that is present with a JSON null is not among
    // these cases.
    if (c.value.is_null()) {
      reply.erase(c.key);
    } else {
      reply[c.key] = c.value;
    }
    // A fresh record for each case, or values from the case before could pass for filled ones.
    PortInfo info;
    EXPECT_FALSE(ParseNetworkConfigBuffer(reply.dump(), &info)) << c.key;
    EXPECT_EQ(FixedText(info.serial_num) == "ZB0001", c.serial_filled) << c.key;
    EXPECT_EQ(info.status == 1, c.status_filled) << c.key;
  }
  nlohmann::json reply = nlohmann::json::parse(kReply);
  // A boolean is accepted where a number is expected, and true becomes 1.
  reply["int_status"] = true;
  PortInfo info;
  EXPECT_TRUE(ParseNetworkConfigBuffer(reply.dump(), &info));
  EXPECT_EQ(info.status, 1);
  LogCapture log;
  EXPECT_FALSE(ParseNetworkConfigBuffer("not json", &info));
  EXPECT_TRUE(log.Mentions("buffer is not Json format!"));
  // Valid JSON is not enough: the outermost value must be an object.
  EXPECT_FALSE(ParseNetworkConfigBuffer("[1]", &info));
}

TEST(DiscoveryDatagram, SetIpReplies) {
  // Three texts have codes of their own: OK gives 0, Permission denied 14 and IP Invalid 3. An
  // object with another text, a value that isn't text or no such key gives 1, whereas input that
  // is no object or no JSON gives 3, the same code as an invalid address.
  const std::vector<std::pair<const char*, int>> cases = {{R"({"SetIp_result":"OK"})", 0},
                                                          {R"({"SetIp_result":"Permission denied"})", 14},
                                                          {R"({"SetIp_result":"IP Invalid"})", 3},
                                                          {R"({"SetIp_result":"Busy"})", 1},
                                                          {R"({"SetIp_result":7})", 1},
                                                          {R"({})", 1},
                                                          {R"(["OK"])", 3},
                                                          {"garbage", 3}};
  for (const auto& [text, result] : cases) EXPECT_EQ(ParseSetIpReply(text), result) << text;
}

// Makes a record as it would look before it is listed. The interface name and netmask stay unset
// because AddDiscoveredPort is expected to fill them from the host interface whose address equals
// interface_ip.
PortInfo Discovered(const char* ip, const char* mac, const char* netmask, const char* interface_ip, int status = 1) {
  PortInfo info;
  info.type = 2;
  info.status = status;
  CopyFixedText(info.name, ip);
  info.gige.ip = ip;
  info.gige.mac = mac;
  info.gige.netmask = netmask;
  info.gige.interface_ip = interface_ip;
  return info;
}

TEST(AddDiscoveredPort, StatusRules) {
  // The netmask of a record is compared with that of the host interface it was heard on, so both
  // entries need one.
  const std::vector<NetworkInterfaceInfo> hosts = {{"eth0", "192.0.2.1", "255.255.255.0", ""},
                                                   {"eth1", "198.51.100.1", "255.255.255.0", ""}};
  LogCapture log;
  std::vector<PortInfo> ports;
  AddDiscoveredPort(ports, Discovered("192.0.2.2", "m1", "255.255.255.0", "192.0.2.1"), hosts);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].status, 1);
  EXPECT_EQ(ports[0].gige.interface_name, "eth0");
  EXPECT_EQ(ports[0].gige.interface_netmask, "255.255.255.0");

  // The same board through a second interface: listed once, with status 4.
  AddDiscoveredPort(ports, Discovered("192.0.2.2", "m1", "255.255.255.0", "198.51.100.1"), hosts);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].status, 4);
  EXPECT_TRUE(log.Mentions("find zynqbrix : 192.0.2.2 m1 in interface 198.51.100.1, is duplicate !"));

  // Another board on the same address: 4, or 3 when its netmask differs from the interface's.
  AddDiscoveredPort(ports, Discovered("192.0.2.2", "m2", "255.255.255.0", "192.0.2.1"), hosts);
  AddDiscoveredPort(ports, Discovered("192.0.2.2", "m3", "255.255.0.0", "192.0.2.1"), hosts);
  // The same address with another MAC makes a new entry, so the list now holds m1, m2 and m3. The
  // netmask rule outranks the shared address: m3 meets both conditions and gets 3, not 4.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[1].status, 4);
  EXPECT_EQ(ports[2].status, 3);

  // An unknown or empty host address drops the reply.
  AddDiscoveredPort(ports, Discovered("192.0.2.9", "m9", "255.255.255.0", ""), hosts);
  EXPECT_EQ(ports.size(), 3u);
  EXPECT_TRUE(log.Mentions("info.gige.interface_ip  not found"));

  // A board's own status stands when nothing else applies.
  AddDiscoveredPort(ports, Discovered("192.0.2.10", "m10", "255.255.255.0", "192.0.2.1", 2), hosts);
  // The address is new and the netmask agrees with eth0, so the reported 2 is not replaced.
  EXPECT_EQ(ports.back().status, 2);
}

}  // namespace
}  // namespace Zelk
