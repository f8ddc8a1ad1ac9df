#pragma once

#include <zelk/device.h>
#include <zelk/device_types.h>
#include <zelk/export.h>
#include <zelk/types.h>

namespace Zelk {

// The projector board of a listed device, driven directly: open and close it, read its trigger
// status and temperatures, set what the next projection shows, project up to 32 patterns, with or
// without triggering cameras, and stop a projection.
//
// The board object is the device's own, shared with every user of the device: Open and Close open
// and close it for all of them (a Solo or Duet model included), and the settings written here are
// used by whatever triggers the board next.
//
// Every operation sets the last-error code: 0 on success, the board's code when the board refuses,
// 250 for an invalid handle (including a device destroyed or replaced since Create), 251 when the
// board is not open, 416 for arguments out of range, 500 when the board is not in standby.
class ZELK_API Projector : public Handle {
 public:
  // 301 when the device is invalid.
  static Projector Create(const Device& device);
  // Closes the board when it is open, for every user of the device, frees the handle and zeroes the
  // caller's copy.
  static void Destroy(Projector& projector);

  // The handle's id and its device's id are current and the device has a board.
  bool IsValid() const;
  bool IsOpen() const;
  bool Open();
  bool Close();

  // The board's trigger status: 1 standby, 2 running, 3 to 5 failure states.
  bool GetStatus(int* status) const;
  bool SetBrightness(unsigned char brightness);
  bool GetBrightness(unsigned char* brightness) const;
  bool SetIlluminationTime(unsigned int us);
  bool GetIlluminationTime(unsigned int* us) const;
  bool SetProjectorColor(ProjectorColor color);
  bool GetProjectorColor(ProjectorColor* color) const;
  bool GetProjectorTemperature(float* celsius) const;
  bool GetSocTemperature(float* celsius) const;

  bool StopProject();
  // Shows img_num (at most 32) patterns of img_list, `rounds` times, without triggering cameras.
  bool Project(const unsigned short& rounds, const unsigned short* img_list, const unsigned short& img_num);
  // The same, triggering at each pattern the cameras that camera_list names (CameraID_Left,
  // CameraID_Right; each at most once, other values add none).
  bool ProjectAndTrigger(const unsigned short& rounds, const unsigned short* camera_list,
                         const unsigned short& camera_num, const unsigned short* img_list,
                         const unsigned short& img_num);
};

}  // namespace Zelk
