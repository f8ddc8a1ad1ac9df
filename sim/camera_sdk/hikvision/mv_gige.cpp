// GigE transport and addressing.

#include <MvCameraControl.h>

#include "device_info.h"
#include "mv_device.h"
#include "mv_status.h"

using namespace Zelk::Sim;
using namespace Zelk::Sim::Hik;

namespace {

// The device behind a handle when it is a GigE camera; the refusing status otherwise. Addressing
// works on a handle whose device is not open.
int GigEDevice(void* handle, std::shared_ptr<MvDevice>* device) {
  *device = FindDevice(handle);
  if (*device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  return (*device)->layer == MV_GIGE_DEVICE ? MV_OK : static_cast<int>(MV_E_NOT_SUPPORTED);
}

}  // namespace

extern "C" {

int MV_CC_GetOptimalPacketSize(void* handle) {
  std::shared_ptr<MvDevice> device;
  int status = GigEDevice(handle, &device);
  if (status != MV_OK) return status;
  if (!device->open) return static_cast<int>(MV_E_CALL_ORDER);
  // The largest packet the camera can send: the link in the rig carries jumbo frames.
  IntRange range;
  status = ToMvStatus(device->camera->GetIntRange("GevSCPSPacketSize", &range));
  return status != MV_OK ? status : static_cast<int>(range.max);
}

int MV_GIGE_SetResend(void* handle, unsigned int bEnable, unsigned int nMaxResendPercent, unsigned int nResendTimeout) {
  std::shared_ptr<MvDevice> device;
  const int status = GigEDevice(handle, &device);
  if (status != MV_OK) return status;
  if (!device->open) return static_cast<int>(MV_E_CALL_ORDER);
  // The simulated link loses no packet that a resend could bring back; the request is only checked.
  return bEnable > 1 || nMaxResendPercent > 100 || nResendTimeout == 0 ? static_cast<int>(MV_E_PARAMETER) : MV_OK;
}

int MV_GIGE_SetIpConfig(void* handle, unsigned int nType) {
  std::shared_ptr<MvDevice> device;
  const int status = GigEDevice(handle, &device);
  if (status != MV_OK) return status;
  if (nType != MV_IP_CFG_STATIC && nType != MV_IP_CFG_DHCP && nType != MV_IP_CFG_LLA) {
    return static_cast<int>(MV_E_PARAMETER);
  }
  return ToMvStatus(device->camera->SetIpMode(nType == MV_IP_CFG_STATIC, nType == MV_IP_CFG_DHCP));
}

int MV_GIGE_ForceIpEx(void* handle, unsigned int nIP, unsigned int nSubNetMask, unsigned int nDefaultGateWay) {
  std::shared_ptr<MvDevice> device;
  const int status = GigEDevice(handle, &device);
  if (status != MV_OK) return status;
  return ToMvStatus(device->camera->ForceIp(AddressText(nIP), AddressText(nSubNetMask), AddressText(nDefaultGateWay)));
}

}  // extern "C"
