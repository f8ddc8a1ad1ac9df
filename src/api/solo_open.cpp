// Opening and closing a Solo: the device's hold count, its camera and board, the result maps, the
// engine context and what the board keeps for the model.
#include <zelk/solo.h>

#include <algorithm>

#include "api/camera_parameters.h"
#include "api/device_slots.h"
#include "api/encode_map.h"
#include "api/public_call.h"
#include "api/solo_slots.h"
#include "api/solo_transform.h"
#include "api/white_balance_keys.h"
#include "foundation/error_codes.h"
#include "foundation/scope_guard.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// A Hikvision camera that cannot signal that it waits for a frame trigger needs the board to wait.
constexpr std::int32_t kHikvisionTriggerWait = 65000;

// Applies the white balance stored for a colour camera; true when none is stored.
bool RestoreWhiteBalance(const PublicCall& call, Brix& board, Camera2D& camera, int camera_index) {
  float ratios[3] = {};
  if (ReadWhiteBalanceRatios(board, camera_index == 4 ? "solo_l" : "solo_r", ratios) != 0) return true;
  const CameraBalanceSelector channels[3] = {CameraBalanceSelector_Blue, CameraBalanceSelector_Green,
                                             CameraBalanceSelector_Red};
  for (int i = 0; i < 3; ++i) {
    if (const int code = camera.SetBalanceRatio(channels[i], ratios[i])) {
      call.Fail(code, kError, "SetBalance ratio bgr = ({}, {}, {}) failed", ratios[0], ratios[1], ratios[2]);
      return false;
    }
  }
  return true;
}

// The body of Open once the device is held: everything that can fail, in order.
bool OpenHeld(const PublicCall& call, SoloImpl& record, LockedDevice& locked, const std::shared_ptr<Camera2D>& camera) {
  Brix& board = locked->Board();
  if (locked->Acquisition().GetOpenCount() == 0) {
    if (!camera->IsOpen()) {
      if (const int code = camera->Open()) {
        call.Fail(code, kError, "Open Camera failed! Closing device.");
        return false;
      }
    }
    if (!board.IsOpen()) {
      if (const int code = board.Open()) {
        call.Fail(code, kError, "Can not open device!");
        return false;
      }
    }
  }
  int width_max = 0, height_max = 0, width = 0, height = 0;
  if (const int code = camera->GetWidthMax(&width_max)) {
    call.Fail(code, kError, "Failed GetWidthMax! Closing device.");
    return false;
  }
  if (const int code = camera->GetHeightMax(&height_max)) {
    call.Fail(code, kError, "Failed GetHeightMax! Closing device!");
    return false;
  }
  if (const int code = camera->GetWidth(&width)) {
    call.Fail(code, kError, "Failed GetWidth! Closing device.");
    return false;
  }
  if (const int code = camera->GetHeight(&height)) {
    call.Fail(code, kError, "Failed GetHeight! Closing device!");
    return false;
  }
  const CameraInfo& info = camera->GetCameraInfo();
  if (info.manufacturer == CameraManufacturer_Hikvision) {
    board.m_brix_settings.trigger_wait = camera->CheckSupportFrameTriggerWait() ? 0 : kHikvisionTriggerWait;
  }
  const PixelFormat format = camera->GetCameraPixelFormat();
  if (format == PixelFormat_Default) {
    SetLastError(Zelk_Error_GeneralError);
    return false;
  }
  const ImageType::Enum type = format == PixelFormat_BGR ? ImageType::BGR8 : ImageType::Mono8;
  const Size size{width, height};
  record.image = Image::Create(type, size);
  if (!record.image.IsValid() || !RenewSoloMaps(record, type, size)) {
    call.Fail(404, kError, "Can not create the result maps of {} x {}!", width, height);
    return false;
  }
  record.engine = std::make_unique<SoloFpp>();
  FillEncodeMap(record.encode_map);

  CalibrationInfo calibration;
  calibration.camera_index = info.index;
  if (const int code = board.GetCalibrationInfo(info.index, &calibration)) {
    call.Fail(code, kError, "Can not read the calibration of camera {} from the device!", info.serial_number);
    return false;
  }
  ParsingCameraParameterA(calibration.param_535a, height, record.extrinsic, record.camera_matrix, record.distortion);
  SetImageWidth(info.serial_number, width);
  SetImageHeight(info.serial_number, height);
  if (record.engine->Create(calibration.param_norm, calibration.param_535a, info.serial_number, width_max,
                            height_max) != 0) {
    call.Fail(404, kError, "pimpl->fpp->Create error.");
    return false;
  }

  record.coordinate_select = Solo::CustomTransformOptions::CoordinateSelect_Disabled;
  const Solo::CustomTransformOptions identity;
  std::copy(identity.matrix, identity.matrix + 16, record.custom_matrix);
  Solo::CustomTransformOptions stored;
  if (!LoadSoloTransformation(call, SoloTarget{&record, locked.device, camera}, &stored)) {
    call.Note(kError, "Get custom transformation failed!");
    return false;
  }
  return format != PixelFormat_BGR || RestoreWhiteBalance(call, board, *camera, record.camera_index);
}

}  // namespace

bool Solo::Open() {
  return PublicCall("Open").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Solo is not valid!");
      return false;
    }
    SoloImpl& record = *target.record;
    if (record.opened) {
      call.Fail(105, kError, "Solo is already open!");
      return false;
    }
    LockedDevice locked = LockDevice(record.device);
    if (!locked) {
      call.Fail(Zelk_Error_GeneralError, kError, "Solo Can't get deviceinfo!");
      return false;
    }
    // A listing may have rebuilt the device without this camera since Create.
    const std::shared_ptr<Camera2D> camera = locked->Acquisition().GetCamera(record.camera_index);
    if (!camera) {
      call.Fail(Zelk_Error_CameraNotExistent, kError, "Can not found camera from device!");
      return false;
    }
    // Settled while the device is still held: a success joins the holders; a failure frees what this
    // Open made and, when no other model holds the device, closes its cameras and board again.
    bool opened = false;
    IDevice& acquisition = locked->Acquisition();
    const ScopeGuard settle([&] {
      if (opened) {
        ++acquisition.GetOpenCount();
        return;
      }
      ReleaseSoloResources(record);
      if (acquisition.GetOpenCount() <= 0) {
        acquisition.CloseCameras();
        acquisition.CloseBrix();
      }
    });
    if (!OpenHeld(call, record, locked, camera)) return false;
    record.opened = true;
    opened = true;
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

void Solo::Close() {
  PublicCall("Close").Run([&](const PublicCall& call) {
    SetLastError(Zelk_Error_OK);
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Log(spdlog::level::warn, "Solo is not valid!");
      return;
    }
    SoloImpl& record = *target.record;
    // Only the model's own state counts: a camera closed meanwhile by another handle must not keep
    // the slot's resources, the hold count and the unsaved store from being released.
    if (!record.opened) {
      call.Log(spdlog::level::warn, "Solo is not open!");
      return;
    }
    LockedDevice locked = LockDevice(record.device);
    ReleaseSoloResources(record);
    record.opened = false;
    if (!locked) return;  // the device has been destroyed, and its camera and board with it
    IDevice& acquisition = locked->Acquisition();
    std::int32_t& holders = acquisition.GetOpenCount();
    if (holders > 1) {
      --holders;
      return;
    }
    if (holders <= 0) call.Fail(Zelk_Error_GeneralError, kError, "Hold_Num <= 0! Invalid State!");
    acquisition.CloseCameras();
    acquisition.CloseBrix();
    if (holders == 1) holders = 0;
  });
}

}  // namespace Zelk
