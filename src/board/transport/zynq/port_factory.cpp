#include "board/transport/zynq/port_factory.h"

#include "board/transport/zynq/network_config.h"
#include "board/transport/zynq/socket_port.h"
#include "board/transport/zynq/usb_port.h"

namespace Zelk {

ZYNQPort::Port* PortCreate(const ZYNQPort::PortInfo& info) {
  if (info.type == ZYNQPort::PortType_Usb) return ZYNQPort::UsbPortCreate(info);
  if (info.type == ZYNQPort::PortType_GigE) return ZYNQPort::SocketPortCreate(info);
  return nullptr;
}

void PortDestroy(ZYNQPort::Port* port) {
  if (port == nullptr) return;
  if (port->IsOpen()) port->Close();
  delete port;
}

int ListPort(std::vector<ZYNQPort::PortInfo>& ports, int option) {
  ports.clear();
  std::vector<ZYNQPort::PortInfo> found;
  if (option & 1) {
    ListUsbPort(found);
    ports.insert(ports.end(), found.begin(), found.end());
  }
  if (option & 2) {
    ListSocketPort(found);
    ports.insert(ports.end(), found.begin(), found.end());
  }
  return static_cast<int>(ports.size());
}

}  // namespace Zelk
