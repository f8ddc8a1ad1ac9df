/*
 * A fake scan function stands in for the device table's own and hands out the devices a test has
 * put in a shared list. FakeScanScope installs it, its List() fills the list and runs a listing,
 * and its destructor undoes both. Because the list is one static object, two scopes alive at once
 * would share it.
 */
#pragma once

// Drives the older device table with scan results chosen by the test.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/pelto/device_system.h"
#include "support/older_device_fixture.h"

namespace Zelk::BRIX::Testing {

// Static because the scan hook is given a plain function, which cannot carry a test's own data.
inline std::vector<Pelto::ScannedDevice>& FakeScanResults() {
  static std::vector<Pelto::ScannedDevice> results;
  return results;
}

// Copies at most `capacity` devices and drops the rest silently: with three devices and a capacity
// of 2, `*found` is 2 and the scan succeeds. An empty list gives an I/O error with `*found` at 0.
inline BrixResult FakeScan(Pelto::ScannedDevice* results, int capacity, int* found, int) {
  int n = 0;
  for (const auto& device : FakeScanResults()) {
    if (n < capacity) results[n++] = device;
  }
  *found = n;
  return n > 0 ? BrixResult_Success : BrixResult_IoError;
}

// A scanned serial-line device with a document of the given serial.
inline Pelto::ScannedDevice Scanned(const std::string& name, const std::string& serial) {
  Pelto::ScannedDevice device;
  std::strncpy(device.record.name, name.c_str(), sizeof(device.record.name) - 1);
  std::strncpy(device.record.serial.name, name.c_str(), sizeof(device.record.serial.name) - 1);
  device.record.kind = Pelto::kDevicePortSerial;
  device.record.sector_size = 4096;
  device.record.fw_date = 20210101;
  // Only the board's serial varies; camera data is the same for every device, so tests tell
  // devices apart by name and serial.
  device.document = {{"Board", {{"serialNum", serial}, {"productID", "P"}, {"manufacDate", "D"}, {"model", 2}}},
                     {"CameraInfo_Left",
                      {{"cameraIndex", 4},
                       {"cameraType", 1},
                       {"sn", "L1"},
                       {"cameraParam31415926Norm", "ln"},
                       {"cameraParam31415926535A", "la"}}},
                     {"CameraInfo_Right",
                      {{"cameraIndex", 2},
                       {"cameraType", 3},
                       {"sn", "R1"},
                       {"cameraParam31415926Norm", "rn"},
                       {"cameraParam31415926535A", "ra"}}}};
  return device;
}

// Installs the fake scan; on the way out closes every open device and empties the table.
class FakeScanScope {
 public:
  FakeScanScope() { SetScanFunctionForTesting(&FakeScan); }
  ~FakeScanScope() {
    std::vector<DeviceHandle> handles;
    // The order matters: the scan must find nothing before the remaining handles are listed and
    // closed, and the fake stays installed until the second listing is done.
    FakeScanResults().clear();
    ListDevices(&handles, 3);
    for (DeviceHandle& handle : handles) handle.Close();
    ListDevices(&handles, 3);
    SetScanFunctionForTesting(nullptr);
  }
  std::vector<DeviceHandle> List(std::vector<Pelto::ScannedDevice> devices) {
    FakeScanResults() = std::move(devices);
    std::vector<DeviceHandle> handles;
    EXPECT_EQ(ListDevices(&handles, 3), 0);
    return handles;
  }
};

// Compares only the two ids, so handles from separate listings can match.
inline bool Same(const DeviceHandle& a, const DeviceHandle& b) { return a.sid == b.sid && a.gid == b.gid; }

}  // namespace Zelk::BRIX::Testing
