#pragma once

#include <zelk/device.h>
#include <zelk/export.h>

#include <cstddef>
#include <vector>

namespace Zelk {

// Names the logger (and so its log file); takes effect at the next log record. Null is ignored.
ZELK_API void SystemSetLoggerName(const char* name);

// The calling thread's last error code, 0 after a successful call.
ZELK_API int GetLastError();

// The last error message stored by any thread. The text stays readable until this thread
// asks again, whatever other threads store meanwhile.
ZELK_API const char* GetLastErrorMessage();

// "v<version>_<build id>".
ZELK_API const char* GetVersion();

struct ZELK_API SystemListDeviceType {
  // A fixed underlying type, so that any number a caller or the binding passes is a value ToString
  // can refuse rather than undefined behaviour.
  enum Enum : int { None = 0, USB = 1, GigE = 2, All = 3 };
  static const char* ToString(Enum value);
};

// Starts the library's background work (the list of GigE cameras' network settings, which opening a
// Hikvision camera also waits for) and clears the last error. Listing and finding call it
// themselves. That work runs once per process: after SystemShutdown it cannot start again, and
// SystemInit then returns false with code 500 and says so, while boards and cameras otherwise keep
// working.
ZELK_API bool SystemInit();
// Stops the background work and waits for its end. Devices and handles stay as they are.
ZELK_API void SystemShutdown();
ZELK_API bool SystemIsInited();

// Lists the devices whose boards answer now (USB, GigE or both) into `devices`, whose previous
// content is dropped, and returns their number. Known devices keep their handles: a device found
// again is rebuilt from the board's fresh description when nothing of it is open, and kept as it is
// otherwise; a device no longer found is destroyed unless its board or a camera of it is open, and
// then still listed.
ZELK_API int SystemListDevices(std::vector<Device>* devices, SystemListDeviceType::Enum type);
// The same into an array with room for `capacity` handles; stores the number copied in `*count` and
// returns the number found. Devices beyond the capacity are destroyed unless something of them is
// open (those stay registered and are listed again next time).
ZELK_API int SystemListDevices(Device* devices, std::size_t capacity, std::size_t* count,
                               SystemListDeviceType::Enum type);
// The listed device whose serial number is serialNumber; an invalid handle (code 301) when none.
ZELK_API Device SystemFindDevice(const char* serialNumber);

}  // namespace Zelk
