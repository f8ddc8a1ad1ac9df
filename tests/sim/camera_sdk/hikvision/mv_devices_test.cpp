// The MvCameraControl layer's devices: enumeration records, the exclusive open, features by name,
// user memory and GigE addressing, over the rig's simulated cameras.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/mv_test_rig.h"

namespace Zelk::Sim {
namespace {

using Testing::Cameras;
using Testing::HikCamera;
using Testing::HikGigECamera;
using Testing::Listed;
using Testing::LoadedRig;
using Testing::MvHandle;
using Testing::SmallCamera;

// The library's error constants are unsigned while its calls return int, so the cast lets both be
// compared as the same type.
int Status(unsigned int value) { return static_cast<int>(value); }

// The records hold text as unsigned char; the field must be zero-terminated, since its length is
// not passed along.
std::string Text(const unsigned char* field) { return reinterpret_cast<const char*>(field); }

// The disconnected camera and the one of another vendor must appear in no list, so each transport
// yields one device and both together yield two.
TEST(MvDevices, EnumerationListsTheConnectedHikvisionCamerasByTransport) {
  LoadedRig rig(Cameras{
      HikCamera("U0", {{"colour", true}}),
      HikGigECamera("G0", {{"ip",
                            {{"address", "192.0.2.20"},
                             {"netmask", "255.255.255.0"},
                             {"gateway", "192.0.2.1"},
                             {"mode", "dhcp"},
                             {"interface", {{"address", "192.0.2.1"}}}}}}),
      HikCamera("GONE", {{"connected", false}}),
      SmallCamera("B0", {{"vendor", 1}}),
  });
  // Pins the size of the record, which callers built against the library's header depend on.
  EXPECT_EQ(sizeof(MV_CC_DEVICE_INFO), 572u);
  MV_CC_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
  ASSERT_EQ(list.nDeviceNum, 1u);
  const MV_USB3_DEVICE_INFO& usb = list.pDeviceInfo[0]->SpecialInfo.stUsb3VInfo;
  EXPECT_EQ(list.pDeviceInfo[0]->nTLayerType, static_cast<unsigned int>(MV_USB_DEVICE));
  EXPECT_EQ(Text(usb.chSerialNumber), "U0");
  EXPECT_EQ(Text(usb.chModelName), "MV-CA013-21UM");
  EXPECT_EQ(Text(usb.chManufacturerName), "Hikrobot");

  ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
  ASSERT_EQ(list.nDeviceNum, 1u);
  const MV_GIGE_DEVICE_INFO& gige = list.pDeviceInfo[0]->SpecialInfo.stGigEInfo;
  EXPECT_EQ(Text(gige.chSerialNumber), "G0");
  EXPECT_EQ(Text(gige.chManufacturerName), "Hikrobot");
  // Addresses are packed into one number with the first part in the top byte: 192 becomes 0xC0 and
  // a final 20 becomes 0x14.
  EXPECT_EQ(gige.nCurrentIp, 0xC0000214u);
  EXPECT_EQ(gige.nCurrentSubNetMask, 0xFFFFFF00u);
  EXPECT_EQ(gige.nDefultGateWay, 0xC0000201u);
  EXPECT_EQ(gige.nNetExport, 0xC0000201u);
  // Only the static and DHCP bits are compared, so other bits in the field do not matter.
  EXPECT_EQ(gige.nIpCfgCurrent & (MV_IP_CFG_STATIC | MV_IP_CFG_DHCP), static_cast<unsigned int>(MV_IP_CFG_DHCP));

  ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
  EXPECT_EQ(list.nDeviceNum, 2u);
  EXPECT_EQ(MV_CC_EnumDevices(MV_USB_DEVICE, nullptr), Status(MV_E_PARAMETER));
}

// Access is judged per camera, not per handle: a second handle to an open camera is denied access,
// while opening the same handle twice is an error in the order of calls.
TEST(MvDevices, OpenIsExclusiveAndStaleHandlesAreRefused) {
  LoadedRig rig(Cameras{HikCamera("U0"), HikCamera("HELD", {{"owner", "another process"}})});
  MV_CC_DEVICE_INFO_LIST list{};
  MV_CC_DEVICE_INFO* info = const_cast<MV_CC_DEVICE_INFO*>(Listed(&list, "U0"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(MV_CC_IsDeviceAccessible(info, MV_ACCESS_Exclusive));
  {
    MvHandle first("U0");
    EXPECT_TRUE(MV_CC_IsDeviceConnected(first.get()));
    EXPECT_FALSE(MV_CC_IsDeviceAccessible(info, MV_ACCESS_Exclusive));
    // With false the handle is created but not opened, which leaves the open and its status to the
    // test.
    MvHandle second("U0", false);
    EXPECT_EQ(MV_CC_OpenDevice(second.get(), MV_ACCESS_Exclusive, 0), Status(MV_E_ACCESS_DENIED));
    EXPECT_EQ(MV_CC_OpenDevice(first.get(), MV_ACCESS_Exclusive, 0), Status(MV_E_CALL_ORDER));
  }
  // The handles went out of scope with the block, which released the camera.
  EXPECT_TRUE(MV_CC_IsDeviceAccessible(info, MV_ACCESS_Exclusive));

  MvHandle held("HELD", false);
  EXPECT_EQ(MV_CC_OpenDevice(held.get(), MV_ACCESS_Exclusive, 0), Status(MV_E_ACCESS_DENIED));

  // A raw handle is used because the test needs its value after it has been destroyed. Both later
  // calls must recognise that value as stale.
  void* handle = nullptr;
  ASSERT_EQ(MV_CC_CreateHandle(&handle, info), MV_OK);
  ASSERT_EQ(MV_CC_DestroyHandle(handle), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(handle, MV_ACCESS_Exclusive, 0), Status(MV_E_INVALID_HANDLE));
  EXPECT_EQ(MV_CC_DestroyHandle(handle), Status(MV_E_INVALID_HANDLE));

  MvHandle unplugged("U0");
  // The camera is unplugged while its handle is open, so the following calls fail on the
  // connection and not on the handle.
  rig.Camera("U0")->SetConnected(false);
  EXPECT_FALSE(MV_CC_IsDeviceConnected(unplugged.get()));
  MVCC_INTVALUE value{};
  EXPECT_EQ(MV_CC_GetIntValue(unplugged.get(), "Width", &value), Status(MV_E_NETER));
}

TEST(MvDevices, FeaturesByNameKeepTheirKindsLimitsAndLocks) {
  LoadedRig rig(Cameras{HikCamera("C0", {{"colour", true}}), HikCamera("M0", {{"usb_speed", "usb2"}})});
  MvHandle colour("C0");
  void* h = colour.get();
  MVCC_INTVALUE width{};
  ASSERT_EQ(MV_CC_GetIntValue(h, "Width", &width), MV_OK);
  EXPECT_EQ(width.nCurValue, 64u);
  EXPECT_EQ(width.nMin, 32u);
  EXPECT_EQ(width.nMax, 64u);
  EXPECT_EQ(width.nInc, 16u);
  // Widths run from 32 in steps of 16, so 40 lies within the limits but between two steps.
  EXPECT_EQ(MV_CC_SetIntValue(h, "Width", 40), Status(MV_E_OUT_OF_RANGE));
  MVCC_FLOATVALUE exposure{};
  ASSERT_EQ(MV_CC_GetFloatValue(h, "ExposureTime", &exposure), MV_OK);
  EXPECT_FLOAT_EQ(exposure.fCurValue, 1000.0f);
  EXPECT_FLOAT_EQ(exposure.fMin, 15.0f);
  EXPECT_EQ(MV_CC_SetEnumValueByString(h, "TriggerSource", "Line9"), Status(MV_E_PARAMETER));
  EXPECT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 7), MV_OK);
  MVCC_ENUMVALUE source{};
  ASSERT_EQ(MV_CC_GetEnumValue(h, "TriggerSource", &source), MV_OK);
  EXPECT_EQ(source.nCurValue, 7u);
  EXPECT_EQ(MV_CC_SetIntValue(h, "AutoExposureTimeLowerLimit", 3000), MV_OK);
  // The kind of a feature is checked as well as its name: this limit is a whole number, so the
  // float call is refused even for the value just accepted.
  EXPECT_EQ(MV_CC_SetFloatValue(h, "AutoExposureTimeLowerLimit", 3000.0f), Status(MV_E_WRONG_KIND));
  EXPECT_EQ(MV_CC_SetCommandValue(h, "UserDataSave"), MV_OK);
  EXPECT_EQ(MV_CC_SetBoolValue(h, "NoSuchFeature", true), Status(MV_E_NOT_SUPPORTED));
  EXPECT_EQ(MV_CC_SetBoolValue(h, "MaxFusionEnable", true), Status(MV_E_NOT_SUPPORTED));
  // Writing a read-only feature gives the same status as the locked features further down.
  EXPECT_EQ(MV_CC_SetIntValue(h, "PayloadSize", 1), Status(MV_E_NOT_IMPLEMENTED));

  // The caller fills in the kind and name of the node, and the call returns the entries the camera
  // offers, here the Bayer format before Mono8.
  MV_XML_NODE_FEATURE node{};
  node.enType = IFT_IEnumeration;
  std::strcpy(node.strName, "PixelFormat");
  MV_XML_FEATURE_Enumeration entries{};
  ASSERT_EQ(MV_XML_GetNodeFeature(h, &node, &entries), MV_OK);
  ASSERT_EQ(entries.nSymbolicNum, 2);
  EXPECT_STREQ(entries.strSymbolic[0], "BayerRG8");
  EXPECT_STREQ(entries.strSymbolic[1], "Mono8");

  // Balance ratios are whole numbers, 1024 for a gain of 1; reading one leaves the selector on it.
  ASSERT_EQ(MV_CC_SetBalanceRatioGreen(h, 1023), MV_OK);
  MVCC_INTVALUE ratio{};
  ASSERT_EQ(MV_CC_GetBalanceRatioGreen(h, &ratio), MV_OK);
  EXPECT_EQ(ratio.nCurValue, 1023u);
  double gain = 0.0;
  // Reads the gain from the simulator without choosing a colour, so it depends on the selector
  // still standing on green. 1023 / 1024 is exact in binary, so no rounding gets in the way.
  ASSERT_EQ(rig.Camera("C0")->GetFloat("BalanceRatio", &gain), SimStatus::Ok);
  EXPECT_DOUBLE_EQ(gain, 1023.0 / 1024.0);
  // The numeric 1 must arrive at the camera as the entry named Continuous.
  ASSERT_EQ(MV_CC_SetBalanceWhiteAuto(h, 1), MV_OK);
  std::string entry;
  int64_t number = 0;
  ASSERT_EQ(rig.Camera("C0")->GetEnum("BalanceWhiteAuto", &entry, &number), SimStatus::Ok);
  EXPECT_EQ(entry, "Continuous");

  MVCC_ENUMVALUE speed{};
  // The link speed is reported as a number: 8 for this camera, and 4 for the one the rig puts on
  // usb2.
  ASSERT_EQ(MV_CC_GetEnumValue(h, "USBSpeedMode", &speed), MV_OK);
  EXPECT_EQ(speed.nCurValue, 8u);
  MvHandle usb2("M0");
  ASSERT_EQ(MV_CC_GetEnumValue(usb2.get(), "USBSpeedMode", &speed), MV_OK);
  EXPECT_EQ(speed.nCurValue, 4u);

  // What shapes the frame stays while frames are sent; offsets may move.
  ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
  EXPECT_EQ(MV_CC_SetIntValue(h, "Width", 32), Status(MV_E_NOT_IMPLEMENTED));
  EXPECT_EQ(MV_CC_SetPixelFormat(h, PixelType_Gvsp_Mono8), Status(MV_E_NOT_IMPLEMENTED));
  EXPECT_EQ(MV_CC_SetIntValue(h, "OffsetY", 0), MV_OK);
  ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
  // The same write that was refused during grabbing succeeds after the stop, so the lock ends with
  // it.
  EXPECT_EQ(MV_CC_SetIntValue(h, "Width", 32), MV_OK);

  const unsigned char written[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(MV_CC_WriteMemory(h, written, 0x400000, 6), MV_OK);
  unsigned char read[6] = {};
  ASSERT_EQ(MV_CC_ReadMemory(h, read, 0x400000, 6), MV_OK);
  EXPECT_EQ(std::memcmp(read, written, 6), 0);
  // 0x401000 is the first address past the memory, and a negative address is refused in the same
  // way.
  EXPECT_EQ(MV_CC_ReadMemory(h, read, 0x401000, 6), Status(MV_E_PARAMETER));
  EXPECT_EQ(MV_CC_ReadMemory(h, read, -1, 6), Status(MV_E_PARAMETER));

  // Without an open, even reading a feature counts as a call out of order.
  MvHandle closed("M0", false);
  EXPECT_EQ(MV_CC_GetIntValue(closed.get(), "Width", &width), Status(MV_E_CALL_ORDER));
}

TEST(MvDevices, GigEPacketSizeAndAddressing) {
  LoadedRig rig(
      Cameras{HikGigECamera("G0", {{"features", {{"GevSCPSPacketSize", {{"max", 1500}}}}}}), HikCamera("U0")});
  // The simulator's side of the camera shows what the addressing calls below really changed.
  auto camera = rig.Camera("G0");
  {
    MvHandle open("G0");
    // The answer is the maximum that the rig gives the packet size feature.
    EXPECT_EQ(MV_CC_GetOptimalPacketSize(open.get()), 1500);
    EXPECT_EQ(MV_GIGE_SetResend(open.get(), 1, 100, 50), MV_OK);
    // The percentage may be 100 at most, so 101 is the first value refused.
    EXPECT_EQ(MV_GIGE_SetResend(open.get(), 1, 101, 50), Status(MV_E_PARAMETER));
    // An open camera keeps its address.
    EXPECT_EQ(MV_GIGE_ForceIpEx(open.get(), 0xC0000233, 0xFFFFFF00, 0xC0000201), Status(MV_E_ACCESS_DENIED));
    MvHandle usb("U0");
    // A USB camera has no network packet size; the result below 1 is how callers tell that from a
    // real size.
    EXPECT_LT(MV_CC_GetOptimalPacketSize(usb.get()), 1);
    EXPECT_EQ(MV_GIGE_SetIpConfig(usb.get(), MV_IP_CFG_STATIC), Status(MV_E_NOT_SUPPORTED));
  }
  // Address changes go through a handle that was created but never opened, since an open camera
  // refuses them.
  MvHandle closed("G0", false);
  // The two modes are set one after the other so that each flag is seen to follow its own call.
  ASSERT_EQ(MV_GIGE_SetIpConfig(closed.get(), MV_IP_CFG_DHCP), MV_OK);
  EXPECT_TRUE(camera->Ip().dhcp);
  EXPECT_FALSE(camera->Ip().persistent);
  ASSERT_EQ(MV_GIGE_SetIpConfig(closed.get(), MV_IP_CFG_STATIC), MV_OK);
  EXPECT_TRUE(camera->Ip().persistent);
  EXPECT_EQ(MV_GIGE_SetIpConfig(closed.get(), 0x8), Status(MV_E_PARAMETER));
  // The mask differs from the usual 24 bits so that its change is visible; the last byte of the
  // address, 0x33, reads back as 51.
  ASSERT_EQ(MV_GIGE_ForceIpEx(closed.get(), 0xC0000233, 0xFFFF0000, 0xC0000201), MV_OK);
  EXPECT_EQ(camera->Ip().ip, "192.0.2.51");
  EXPECT_EQ(camera->Ip().netmask, "255.255.0.0");
  EXPECT_EQ(camera->Ip().gateway, "192.0.2.1");
}

}  // namespace
}  // namespace Zelk::Sim
