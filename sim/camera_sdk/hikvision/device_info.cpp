/*
 * Turns a simulated camera into the SDK's fixed-size enumeration record and reads the serial
 * number back out of one. FillDeviceInfo writes nTLayerType together with the matching member of
 * the SpecialInfo union, and SerialOf relies on that pairing to pick the member to read. Text goes
 * through bounded copies in both directions, and addresses pass through AddressNumber as
 * host-order numbers.
 */
#include "device_info.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Zelk::Sim::Hik {
namespace {

// 32 bytes before the union plus 540 for the USB3 part, its larger member, make 572.
static_assert(sizeof(MV_CC_DEVICE_INFO) == 572, "the enumeration record keeps its size");

template <std::size_t N>
void CopyText(const std::string& text, unsigned char (&field)[N]) {
  // Zeroing first and copying at most N - 1 bytes keeps a terminator in the field: a 16-byte
  // serial field holds up to 15 characters, and the rest is cut.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N>
std::string TextOf(const unsigned char (&field)[N]) {
  const auto* begin = reinterpret_cast<const char*>(field);
  // strnlen stops at N, so a field filled to its last byte without a terminator is not read past
  // its end.
  return std::string(begin, strnlen(begin, N));
}

// The MAC address "02:00:00:00:10:01" as its two high bytes and four low bytes.
void SplitMac(const std::string& text, unsigned int* high, unsigned int* low) {
  unsigned int b[6] = {};
  // With fewer than six fields the outputs stay as they were, which is zero after the memset in
  // FillDeviceInfo.
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) return;
  *high = (b[0] & 0xFF) << 8 | (b[1] & 0xFF);
  *low = (b[2] & 0xFF) << 24 | (b[3] & 0xFF) << 16 | (b[4] & 0xFF) << 8 | (b[5] & 0xFF);
}

}  // namespace

std::uint32_t AddressNumber(const std::string& text) {
  in_addr parsed{};
  // inet_pton stores network byte order; ntohl brings the first dotted field into the high byte
  // whatever the host's own order.
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

std::string AddressText(std::uint32_t number) {
  in_addr address{};
  address.s_addr = htonl(number);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

void FillDeviceInfo(const SimCamera& camera, MV_CC_DEVICE_INFO* info) {
  // This has to come first: the fields not set below, and the union bytes beyond the GigE part,
  // are zero only because of it.
  std::memset(info, 0, sizeof(*info));
  info->nMajorVer = 1;
  if (camera.PortType() == 2) {
    info->nTLayerType = MV_GIGE_DEVICE;
    const IpConfiguration ip = camera.Ip();
    SplitMac(ip.mac, &info->nMacAddrHigh, &info->nMacAddrLow);
    MV_GIGE_DEVICE_INFO& gige = info->SpecialInfo.stGigEInfo;
    gige.nIpCfgOption = MV_IP_CFG_STATIC | MV_IP_CFG_DHCP | MV_IP_CFG_LLA;
    // The link-local bit is set in every case: a persistent address alone gives 1 | 4 = 5, with
    // DHCP as well 7.
    gige.nIpCfgCurrent = MV_IP_CFG_LLA | (ip.persistent ? MV_IP_CFG_STATIC : 0u) | (ip.dhcp ? MV_IP_CFG_DHCP : 0u);
    gige.nCurrentIp = AddressNumber(ip.ip);
    gige.nCurrentSubNetMask = AddressNumber(ip.netmask);
    gige.nDefultGateWay = AddressNumber(ip.gateway);
    gige.nNetExport = AddressNumber(ip.interface_ip);
    CopyText(camera.VendorName(), gige.chManufacturerName);
    CopyText(camera.ModelName(), gige.chModelName);
    CopyText("1.0", gige.chDeviceVersion);
    CopyText(camera.Serial(), gige.chSerialNumber);
    return;
  }
  info->nTLayerType = MV_USB_DEVICE;
  MV_USB3_DEVICE_INFO& usb = info->SpecialInfo.stUsb3VInfo;
  usb.nbcdUSB = camera.Link() == UsbLink::Usb2 ? 0x0200 : 0x0300;
  CopyText(camera.VendorName(), usb.chVendorName);
  CopyText(camera.VendorName(), usb.chManufacturerName);
  CopyText(camera.ModelName(), usb.chModelName);
  CopyText("1.0", usb.chDeviceVersion);
  CopyText(camera.Serial(), usb.chSerialNumber);
}

std::string SerialOf(const MV_CC_DEVICE_INFO& info) {
  // Any layer other than GigE is read as USB3.
  return info.nTLayerType == MV_GIGE_DEVICE ? TextOf(info.SpecialInfo.stGigEInfo.chSerialNumber)
                                            : TextOf(info.SpecialInfo.stUsb3VInfo.chSerialNumber);
}

}  // namespace Zelk::Sim::Hik
