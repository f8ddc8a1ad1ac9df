// Module functions of the system: version, last error, start and stop, listing and lookup.
#include <zelk/system.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bindings.h"

namespace PyZelk {
namespace {

// Room that a Python listing has; the library keeps what did not fit where something of it is open.
constexpr std::size_t kListingRoom = 16;

}  // namespace

void BindVersionAndErrors(py::module_& m) {
  m.def(
      "GetVersion", [] { return Text(Zelk::GetVersion()); }, Unlocked());
  m.def("GetLastError", &Zelk::GetLastError, Unlocked());
  // Copied at once: another thread's failure may replace the message right after.
  m.def(
      "GetLastErrorMessage", [] { return Text(Zelk::GetLastErrorMessage()); }, Unlocked());
}

void BindListing(py::module_& m) {
  m.def(
      "SystemListDeviceTypeToString",
      [](Zelk::SystemListDeviceType::Enum type) { return Text(Zelk::SystemListDeviceType::ToString(type)); },
      Unlocked());
  m.def(
      "SystemListDevices",
      [](Zelk::SystemListDeviceType::Enum type) {
        std::array<Zelk::Device, kListingRoom> room{};
        std::size_t count = 0;
        const int found = Zelk::SystemListDevices(room.data(), room.size(), &count, type);
        count = std::min(count, room.size());
        return std::make_tuple(found, std::vector<Zelk::Device>(room.begin(), room.begin() + count));
      },
      Unlocked());
}

void BindSystem(py::module_& m) {
  m.def("SystemInit", &Zelk::SystemInit, "Initialize system.", Unlocked());
  m.def("SystemIsInited", &Zelk::SystemIsInited, "System Is Inited?", Unlocked());
  m.def("SystemShutdown", &Zelk::SystemShutdown, "Shut down the system.", Unlocked());
  m.def(
      "SystemFindDevice",
      [](const std::optional<std::string>& serial) { return Zelk::SystemFindDevice(TextArgument(serial)); },
      "Find the device with serial number.", py::arg("serialNumber"), Unlocked());
}

}  // namespace PyZelk
