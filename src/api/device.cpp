/*
 * Implements the public calls that check, describe and destroy a device and that read or write the
 * calibration texts of its two cameras. The device is found from its handle through the shared
 * registry. Describing it takes only a share, while destroying it and both calibration calls go
 * through LockDevice and so wait until its open lock is free. Handles and arguments are checked
 * before the board is addressed, and a non-zero code from the board is returned as it is.
 */
#include <zelk/device.h>

#include <cstring>
#include <string>

#include "api/device_info.h"
#include "api/device_slots.h"
#include "api/handle_registry.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"
#include "foundation/scope_guard.h"

namespace Zelk {
namespace {

// The longest calibration text a caller's buffer of 2049 bytes holds.
constexpr std::size_t kCalibrationTextMax = 2048;

// Reads at most limit + 1 characters, so a longer text is not scanned to its end. With a limit of
// 2048, a text of 2048 characters passes and one of 2049 is too long.
bool IsLongerThan(const char* text, std::size_t limit) { return strnlen(text, limit + 1) > limit; }

// Writes size + 1 bytes without knowing the buffer's room, so the text must already be checked
// against kCalibrationTextMax: 2048 characters and the NUL make 2049 bytes.
void CopyCalibrationText(const std::string& text, char* buffer) {
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

// The first non-zero code ends the write: a failure on the left camera (4) leaves the right one
// (2) unwritten, while a failure on the right comes after the left was written.
int WriteCalibration(Brix& board, const char* left_first, const char* left_second, const char* right_first,
                     const char* right_second) {
  if (const int code = board.SetCalibrationInfo(CalibrationInfo{4, left_first, left_second})) return code;
  return board.SetCalibrationInfo(CalibrationInfo{2, right_first, right_second});
}

}  // namespace

// The answer holds only for the moment of the lock, so calls that go on to use the device look it
// up again.
bool Device::IsValid() const {
  DeviceSystem& devices = Registry().devices;
  const auto lock = devices.Lock();
  return devices.IsValid(*this);
}

void Device::Print() const { SetLastError(Zelk_Error_OK); }

void Device::Destroy(Device device) {
  PublicCall("Destroy").Run([&](const PublicCall& call) {
    // Unlike a listing, this does not ask InUse: once the open lock is had, the device is removed
    // even if something of it is open.
    LockedDevice locked = LockDevice(device);
    if (!locked) {
      call.Fail(Zelk_Error_DeviceInvalid, spdlog::level::err, "Invalid device!");
      return;
    }
    RemoveDevice(device, locked);
    SetLastError(Zelk_Error_OK);
  });
}

bool Device::GetDeviceInfo(DeviceInfo* info) const {
  return PublicCall("GetDeviceInfo").Run(false, [&](const PublicCall& call) {
    const std::shared_ptr<ListedDevice> device = FindDevice(*this);
    if (!device) {
      SetLastError(Zelk_Error_DeviceInvalid);
      return false;
    }
    if (info == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "Invalid device or pinfo is nullptr!");
      return false;
    }
    *info = DescribeDevice(device->Description());
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

int Device::GetDeviceCalibrationData(char* left_first, char* left_second, char* right_first, char* right_second) const {
  return PublicCall("GetDeviceCalibrationData").Run(Zelk_Error_Exception, [&](const PublicCall& call) {
    if (!IsValid()) {
      SetLastError(Zelk_Error_DeviceInvalid);
      return static_cast<int>(Zelk_Error_DeviceInvalid);
    }
    if (left_first == nullptr || left_second == nullptr || right_first == nullptr || right_second == nullptr) {
      SetLastError(Zelk_Error_InvalidInput);
      return static_cast<int>(Zelk_Error_InvalidInput);
    }
    LockedDevice locked = LockDevice(*this);
    if (!locked) return static_cast<int>(Zelk_Error_DeviceInvalid);
    CalibrationInfo left, right;
    left.camera_index = 4;
    right.camera_index = 2;
    // Both cameras are read before the first copy, so a failed read of either leaves all four
    // buffers untouched.
    if (const int code = locked->Board().GetCalibrationInfo(4, &left)) return code;
    if (const int code = locked->Board().GetCalibrationInfo(2, &right)) return code;
    // Texts the caller's buffers cannot hold are refused whole, so no buffer is left half-written.
    for (const std::string* text : {&left.param_norm, &left.param_535a, &right.param_norm, &right.param_535a}) {
      if (text->size() > kCalibrationTextMax) {
        call.Log(spdlog::level::err, "A calibration text on the board has {} characters, more than {}", text->size(),
                 kCalibrationTextMax);
        return static_cast<int>(BrixResult_BadData);
      }
    }
    CopyCalibrationText(left.param_norm, left_first);
    CopyCalibrationText(left.param_535a, left_second);
    CopyCalibrationText(right.param_norm, right_first);
    CopyCalibrationText(right.param_535a, right_second);
    return static_cast<int>(Zelk_Error_OK);
  });
}

int Device::SetDeviceCalibrationData(const char* left_first, const char* left_second, const char* right_first,
                                     const char* right_second) {
  return PublicCall("SetDeviceCalibrationData").Run(Zelk_Error_Exception, [&](const PublicCall&) {
    if (!IsValid()) {
      SetLastError(Zelk_Error_DeviceInvalid);
      return static_cast<int>(Zelk_Error_DeviceInvalid);
    }
    for (const char* text : {left_first, left_second, right_first, right_second}) {
      // Null is tested first because the length check reads the text.
      if (text == nullptr || IsLongerThan(text, kCalibrationTextMax)) {
        SetLastError(Zelk_Error_InvalidInput);
        return static_cast<int>(Zelk_Error_InvalidInput);
      }
    }
    LockedDevice locked = LockDevice(*this);
    if (!locked) {
      SetLastError(Zelk_Error_DeviceInvalid);
      return static_cast<int>(Zelk_Error_DeviceInvalid);
    }
    Brix& board = locked->Board();
    if (!board.IsOpen()) {
      if (const int code = board.Open()) return code;
      // Opened for this write only: closed again whatever the write gives, so that the device is
      // not left open (and so never refreshed by a listing).
      ScopeGuard close([&board] { board.Close(); });
      // The write ends before close runs, and close runs before locked lets go, so the closing
      // also happens under the open lock.
      return WriteCalibration(board, left_first, left_second, right_first, right_second);
    }
    return WriteCalibration(board, left_first, left_second, right_first, right_second);
  });
}

}  // namespace Zelk
