/*
 * Supplies the version string and printable names for the device list types.
 */
#include <fmt/format.h>
#include <zelk/system.h>

#include "build_info.h"

namespace Zelk {

const char* GetVersion() {
  static char buffer[128];
  // Output is cut at 127 characters, leaving room for the terminator that format_to_n does not
  // write.
  const auto result = fmt::format_to_n(buffer, sizeof buffer - 1, "v{}_{}", ZELK_VERSION_TEXT, ZELK_BUILD_ID);
  *result.out = '\0';
  return buffer;
}

const char* SystemListDeviceType::ToString(Enum value) {
  switch (value) {
    case None: return "SystemListDeviceType::None";
    case USB: return "SystemListDeviceType::USB";
    case GigE: return "SystemListDeviceType::GigE";
    case All: return "SystemListDeviceType::All";
  }
  return "Invalid";
}

}  // namespace Zelk
