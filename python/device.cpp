// Device: a copy of a listed device's handle. Python gets one only from the listing functions.
#include <zelk/device.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "bindings.h"

namespace PyZelk {
namespace {

py::bytes AddressBytes(const char (&address)[16]) { return py::bytes(address, strnlen(address, sizeof(address))); }

}  // namespace

void BindDevice(py::module_& m) {
  using Zelk::Device;
  py::class_<Device>(m, "Device")
      .def_static(
          "Destroy", [](Device device) { Device::Destroy(device); }, Unlocked())
      .def("IsValid", &Device::IsValid, Unlocked())
      .def("Print", &Device::Print, Unlocked())
      .def(
          "GetDeviceInfo",
          [](const Device& device) {
            Zelk::DeviceInfo info;  // every field starts empty or zero
            const bool ok = device.GetDeviceInfo(&info);
            return std::make_tuple(ok, info);
          },
          Unlocked())
      .def(
          "SetNetworkConfig",
          [](Device& device, Zelk::NetworkDevice which, Zelk::NetworkType type, const std::optional<std::string>& ip,
             const std::optional<std::string>& netmask, const std::optional<std::string>& gateway) {
            return device.SetNetworkConfig(which, type, TextArgument(ip), TextArgument(netmask),
                                           TextArgument(gateway)) == 0;
          },
          Unlocked())
      // The one result not led by a bool: GetLastError() tells how the call went.
      .def("GetNetworkConfig", [](const Device& device, Zelk::NetworkDevice which) {
        Zelk::NetworkType type = Zelk::NetworkType_DHCP;
        char ip[16] = {};
        char netmask[16] = {};
        char gateway[16] = {};
        int status = 0;
        {
          py::gil_scoped_release unlocked;
          device.GetNetworkConfig(which, &type, ip, netmask, gateway, &status);
        }
        return py::make_tuple(type, AddressBytes(ip), AddressBytes(netmask), AddressBytes(gateway), status);
      });
}

}  // namespace PyZelk
