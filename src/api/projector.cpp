#include <zelk/projector.h>

#include <memory>

#include "api/device_slots.h"
#include "api/handle_registry.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// The Device that a Projector handle names; the invalid handle when the Projector handle is stale.
Handle DeviceOf(const Handle& projector) {
  ProjectorSystem& projectors = Registry().projectors;
  const auto lock = projectors.Lock();
  if (!projectors.IsValid(projector)) return {};
  const ProjectorImpl& record = projectors.At(projector.slot);
  return {record.device_slot, record.device_id};
}

// The board of a valid handle under its device's open lock, so that no other board exchange of
// device management, and no listing, runs meanwhile; empty when the handle, its device or the
// board is gone.
LockedDevice LockBoard(const Handle& projector) {
  const Handle device = DeviceOf(projector);
  return device.slot != 0 ? LockDevice(device) : LockedDevice{};
}

// The locked board when it is open; otherwise code 251 (or 250 for an invalid handle).
LockedDevice LockOpenBoard(const Handle& projector) {
  LockedDevice locked = LockBoard(projector);
  if (!locked) {
    SetLastError(Zelk_Error_ProjectorInvalid);
    return locked;
  }
  if (!locked->Board().IsOpen()) {
    SetLastError(Zelk_Error_ProjectorNotOpen);
    return LockedDevice{};
  }
  return locked;
}

// The board's code becomes the last error; true when it is 0.
bool BoardResult(int code) {
  SetLastError(code);
  return code == 0;
}

// Runs `read` on the open board into `out`; false with 250 or 251 when there is no open board, 416
// when `out` is null.
template <typename T, typename Read>
bool ReadBoard(const PublicCall& call, const Handle& projector, T* out, Read read) {
  LockedDevice locked = LockOpenBoard(projector);
  if (!locked) return false;
  if (out == nullptr) {
    call.Fail(Zelk_Error_InvalidInput, kError, "The output pointer is nullptr");
    return false;
  }
  return read(locked->Board(), out);
}

// Changes the open board's settings for the next projection; none is checked before a trigger.
template <typename Write>
bool WriteSettings(const Handle& projector, Write write) {
  LockedDevice locked = LockOpenBoard(projector);
  if (locked) write(locked->Board().m_brix_settings);
  return static_cast<bool>(locked);
}

// Checks that the board is in standby and that `count` patterns fit; false with the code and
// message set otherwise.
bool CheckPatterns(const PublicCall& call, Brix& board, const unsigned short* list, unsigned short count) {
  std::int32_t status = 0;
  if (const int code = board.GetTriggerStatus(&status)) {
    call.Fail(code, kError, "Device can not get status!");
    return false;
  }
  if (status != 1) {
    call.Fail(Zelk_Error_GeneralError, kError, "Trigger Status is not Standby , {}", status);
    return false;
  }
  if (count > PATTERNS_NUM_MAX) {
    call.Fail(Zelk_Error_InvalidInput, kError, "img_num > PATTERNS_NUM_MAX, {}", count);
    return false;
  }
  if (list == nullptr && count > 0) {
    call.Fail(Zelk_Error_InvalidInput, kError, "img_list is nullptr");
    return false;
  }
  return true;
}

// The pattern list and rounds of the next projection; the rest of the board's list keeps its values.
void WritePatterns(BrixSettings* settings, unsigned short rounds, const unsigned short* list, unsigned short count) {
  settings->patterns_num = count;
  settings->rounds = rounds;
  for (int k = 0; k < count; ++k) settings->image_array[k] = list[k];
}

// The board's camera mask for a list of CameraID values: 4 for the left camera, 2 for the right one,
// nothing for other values. A camera named twice would make a mask that names no camera output, so
// it is refused; false with code 416 and the message set then.
bool CameraMask(const PublicCall& call, const unsigned short* list, unsigned short count, std::int32_t* mask) {
  if (list == nullptr && count > 0) {
    call.Fail(Zelk_Error_InvalidInput, kError, "camera_list is nullptr");
    return false;
  }
  *mask = 0;
  for (int k = 0; k < count; ++k) {
    const std::int32_t bit = list[k] == CameraID_Left ? 4 : list[k] == CameraID_Right ? 2 : 0;
    if ((*mask & bit) != 0) {
      call.Fail(Zelk_Error_InvalidInput, kError, "camera_list names camera {} twice", list[k]);
      return false;
    }
    *mask |= bit;
  }
  return true;
}

}  // namespace

Projector Projector::Create(const Device& device) {
  return PublicCall("Create").Run(Projector{}, [&](const PublicCall& call) {
    if (!device.IsValid()) {
      call.Fail(Zelk_Error_DeviceInvalid, kError, "The device used to create Projector is invalid!");
      return Projector{};
    }
    ProjectorSystem& projectors = Registry().projectors;
    const auto lock = projectors.Lock();
    const Handle handle = projectors.Allocate();
    if (handle.slot == 0) return Projector{};
    projectors.At(handle.slot) = ProjectorImpl{handle.id, device.slot, device.id};
    Projector projector;
    projector.slot = handle.slot;
    projector.id = handle.id;
    SetLastError(Zelk_Error_OK);
    return projector;
  });
}

void Projector::Destroy(Projector& projector) {
  PublicCall("Destroy").Run([&](const PublicCall& call) {
    ProjectorSystem& projectors = Registry().projectors;
    {
      const auto lock = projectors.Lock();
      if (!projectors.IsValid(projector)) {
        call.Log(spdlog::level::warn, "Trying to destroy an invalid Projector!");
        SetLastError(Zelk_Error_ProjectorInvalid);
        return;
      }
    }
    projector.Close();
    {
      const auto lock = projectors.Lock();
      projectors.Deallocate(projector);
    }
    projector = Projector{};
    SetLastError(Zelk_Error_OK);
  });
}

bool Projector::IsValid() const {
  return PublicCall("IsValid").Run(false, [&](const PublicCall&) {
    const Handle device = DeviceOf(*this);
    return device.slot != 0 && FindDevice(device) != nullptr;
  });
}

bool Projector::IsOpen() const {
  return PublicCall("IsOpen").Run(false, [&](const PublicCall&) {
    const std::shared_ptr<ListedDevice> device = FindDevice(DeviceOf(*this));
    return device && device->Board().IsOpen();
  });
}

bool Projector::Open() {
  return PublicCall("Open").Run(false, [&](const PublicCall&) {
    LockedDevice locked = LockBoard(*this);
    if (!locked) {
      SetLastError(Zelk_Error_ProjectorInvalid);
      return false;
    }
    return BoardResult(locked->Board().Open());
  });
}

bool Projector::Close() {
  return PublicCall("Close").Run(false, [&](const PublicCall&) {
    LockedDevice locked = LockOpenBoard(*this);
    return locked && BoardResult(locked->Board().Close());
  });
}

bool Projector::GetStatus(int* status) const {
  return PublicCall("GetStatus").Run(false, [&](const PublicCall& call) {
    return ReadBoard(call, *this, status,
                     [](Brix& board, int* out) { return BoardResult(board.GetTriggerStatus(out)); });
  });
}

bool Projector::SetBrightness(unsigned char brightness) {
  return PublicCall("SetBrightness").Run(false, [&](const PublicCall&) {
    return WriteSettings(*this, [brightness](BrixSettings& settings) { settings.brightness = brightness; });
  });
}

bool Projector::GetBrightness(unsigned char* brightness) const {
  return PublicCall("GetBrightness").Run(false, [&](const PublicCall& call) {
    return ReadBoard(call, *this, brightness, [](Brix& board, unsigned char* out) {
      *out = static_cast<unsigned char>(board.m_brix_settings.brightness & 0xFF);
      return true;
    });
  });
}

bool Projector::SetIlluminationTime(unsigned int us) {
  return PublicCall("SetIlluminationTime").Run(false, [&](const PublicCall&) {
    return WriteSettings(*this, [us](BrixSettings& settings) { settings.exposure_us = static_cast<std::int32_t>(us); });
  });
}

bool Projector::GetIlluminationTime(unsigned int* us) const {
  return PublicCall("GetIlluminationTime").Run(false, [&](const PublicCall& call) {
    return ReadBoard(call, *this, us, [](Brix& board, unsigned int* out) {
      *out = static_cast<unsigned int>(board.m_brix_settings.exposure_us);
      return true;
    });
  });
}

bool Projector::SetProjectorColor(ProjectorColor color) {
  return PublicCall("SetProjectorColor").Run(false, [&](const PublicCall&) {
    return WriteSettings(*this, [color](BrixSettings& settings) { settings.color = color; });
  });
}

bool Projector::GetProjectorColor(ProjectorColor* color) const {
  return PublicCall("GetProjectorColor").Run(false, [&](const PublicCall& call) {
    return ReadBoard(call, *this, color, [](Brix& board, ProjectorColor* out) {
      *out = static_cast<ProjectorColor>(board.m_brix_settings.color);
      return true;
    });
  });
}

bool Projector::GetProjectorTemperature(float* celsius) const {
  return PublicCall("GetProjectorTemperature").Run(false, [&](const PublicCall& call) {
    return ReadBoard(call, *this, celsius,
                     [](Brix& board, float* out) { return BoardResult(board.GetTemperature(0, out)); });
  });
}

bool Projector::GetSocTemperature(float* celsius) const {
  return PublicCall("GetSocTemperature").Run(false, [&](const PublicCall& call) {
    return ReadBoard(call, *this, celsius,
                     [](Brix& board, float* out) { return BoardResult(board.GetTemperature(1, out)); });
  });
}

bool Projector::StopProject() {
  return PublicCall("StopProject").Run(false, [&](const PublicCall&) {
    LockedDevice locked = LockBoard(*this);
    if (!locked) {
      SetLastError(Zelk_Error_ProjectorInvalid);
      return false;
    }
    return BoardResult(locked->Board().StopTrigger());
  });
}

bool Projector::Project(const unsigned short& rounds, const unsigned short* img_list, const unsigned short& img_num) {
  return PublicCall("Project").Run(false, [&](const PublicCall& call) {
    LockedDevice locked = LockOpenBoard(*this);
    if (!locked) return false;
    Brix& board = locked->Board();
    if (!CheckPatterns(call, board, img_list, img_num)) return false;
    WritePatterns(&board.m_brix_settings, rounds, img_list, img_num);
    return BoardResult(board.TriggerProjector());
  });
}

bool Projector::ProjectAndTrigger(const unsigned short& rounds, const unsigned short* camera_list,
                                  const unsigned short& camera_num, const unsigned short* img_list,
                                  const unsigned short& img_num) {
  return PublicCall("ProjectAndTrigger").Run(false, [&](const PublicCall& call) {
    LockedDevice locked = LockBoard(*this);
    if (!locked) {
      SetLastError(Zelk_Error_ProjectorInvalid);
      return false;
    }
    Brix& board = locked->Board();
    std::int32_t mask = 0;
    if (!CheckPatterns(call, board, img_list, img_num) || !CameraMask(call, camera_list, camera_num, &mask)) {
      return false;
    }
    board.m_brix_settings.cameras = mask;
    WritePatterns(&board.m_brix_settings, rounds, img_list, img_num);
    return BoardResult(board.TriggerCameraAndProjector());
  });
}

}  // namespace Zelk
