#include "board/ipv4_text.h"
#include "board/transport/zynq/socket_port.h"
#include "board/zynq/zynq_brix.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr int kSetIpAttempts = 3;
constexpr int kSetIpPauseMs = 200;

}  // namespace

int ZynqBrix::SetIp(BrixNetworkConfig& config) {
  if (config.method != 1) {
    ZELK_LOG_ERROR("The Device NotSupport Dhcp !");
    return BrixResult_NotSupported;
  }
  if (!IsValidIp(config.ip.c_str()) || !IsValidNetmask(config.netmask.c_str())) {
    ZELK_LOG_ERROR("ip {}, netmask {} is Invalid !", config.ip, config.netmask);
    return BrixResult_BadData;
  }
  // The board routes through its own address; the caller's gateway is not used.
  config.gateway = config.ip;
  // A USB board has no network address to set: saying it was set would be untrue.
  if (m_port_type == ZYNQPort::PortType_Usb) {
    ZELK_LOG_ERROR("SetIp is not supported over USB");
    return BrixResult_NotSupported;
  }
  if (m_port == nullptr) return BrixResult_Failure;
  for (int attempt = 0; attempt < kSetIpAttempts; ++attempt) {
    const int result = m_port->Ioctl(ZYNQPort::kIoctlSetIp, &config);
    if (result != BrixResult_Timeout) return result;
    ZYNQPort::SleepMilliseconds(kSetIpPauseMs);
  }
  return BrixResult_Timeout;
}

}  // namespace Zelk
