#pragma once

#include <zelk/device_types.h>
#include <zelk/export.h>
#include <zelk/types.h>

namespace Zelk {

// One listed device: a projector board with its one or two cameras. Only SystemListDevices and
// SystemFindDevice hand out valid handles. A handle stays valid while its device is listed again, or
// while the device's board or one of its cameras is open; it becomes invalid for every copy with
// Destroy or with a listing that no longer finds the device while nothing of it is open.
//
// The members that return an int return 0 on success or an error code (board codes unchanged).
class ZELK_API Device : public Handle {
 public:
  bool IsValid() const;
  // Writes nothing; sets the last error to 0.
  void Print() const;
  // Releases the device's board, cameras and acquisition object and frees its handle (every copy
  // becomes invalid). Solo, Duet, Camera and Projector handles on it fail from then on.
  static void Destroy(Device device);

  bool GetDeviceInfo(DeviceInfo* info) const;

  // The two calibration texts of each camera as the board keeps them, into buffers of 2049 bytes
  // (2048 characters and the terminating NUL). Reads a board that is open; a closed board answers
  // with its own code. A stored text longer than 2048 characters is refused with 3 and nothing is
  // written.
  int GetDeviceCalibrationData(char* left_first, char* left_second, char* right_first, char* right_second) const;
  // Writes both cameras' texts (each at most 2048 characters) to the board, opening it for the
  // write when it is closed and closing it again afterwards, whether the write succeeded or not.
  int SetDeviceCalibrationData(const char* left_first, const char* left_second, const char* right_first,
                               const char* right_second);

  // The network settings of the board or of one of its GigE cameras, into buffers of 16 bytes.
  // status: 0 reachable; 2 the camera is occupied or refuses access (for the board: the state it
  // reported); 3 a camera's network error, or two boards answering with one address; 1 anything
  // else, such as an address outside the host interface's subnet.
  int GetNetworkConfig(NetworkDevice which, NetworkType* type, char* ip, char* netmask, char* gateway,
                       int* status) const;
  // Only NetworkType_STATIC is accepted.
  int SetNetworkConfig(NetworkDevice which, NetworkType type, const char* ip, const char* netmask, const char* gateway);
  // The host interface through which the board answered discovery (LightMachine), or the first host
  // interface whose subnet holds the camera's address (cameras), into buffers of 16 bytes.
  int GetNetworkInterfaceInfo(NetworkDevice which, char* name, char* ip, char* netmask) const;
};

}  // namespace Zelk
