// Opening and closing a Duet: the device's hold count, its cameras and board opened side by side,
// the result maps, the engine context and what the board keeps for the model.
#include <zelk/duet.h>

#include <algorithm>
#include <thread>

#include "api/camera_parameters.h"
#include "api/device_slots.h"
#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/duet_transform.h"
#include "api/encode_map.h"
#include "api/public_call.h"
#include "api/white_balance_keys.h"
#include "foundation/error_codes.h"
#include "foundation/scope_guard.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// A Hikvision camera that cannot signal that it waits for a frame trigger needs the board to wait.
constexpr std::int32_t kHikvisionTriggerWait = 65000;

// One of Open's three openers on its own thread; an exception there is its result 413. Joined at
// the latest when the object goes.
class Opener {
 public:
  template <typename Work>
  explicit Opener(Work work)
      : thread_([this, work]() mutable {
          try {
            result_ = work();
          } catch (...) {
            result_ = Zelk_Error_Exception;
          }
        }) {}
  ~Opener() { Join(); }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  int Join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  int result_ = 0;
  std::thread thread_;
};

// Opens what no model holds yet: both cameras and the board, side by side. The first failure of
// left, right and board in that order; all three have ended when it returns.
int OpenDevice(bool held, Camera2D& left, Camera2D& right, Brix& board) {
  const auto open_camera = [held](Camera2D& camera) { return held || camera.IsOpen() ? 0 : camera.Open(); };
  Opener left_opener([&] { return open_camera(left); });
  Opener right_opener([&] { return open_camera(right); });
  Opener board_opener([&] {
    if (held || board.IsOpen()) return 0;
    const int code = board.Open();
    if (code != 0) PublicCall("operator()").Note(kError, "Can not open device!");
    return code;
  });
  const int results[3] = {left_opener.Join(), right_opener.Join(), board_opener.Join()};
  for (const int code : results) {
    if (code != 0) {
      SetLastError(code);
      return code;
    }
  }
  return 0;
}

// Resets a camera's region to its whole sensor and reports that size.
bool FullSensor(const PublicCall& call, Camera2D& camera, Size* size) {
  if (const int code = camera.GetWidthMax(&size->width)) {
    call.Fail(code, kError, "Failed GetWidth! Closing device.");
    return false;
  }
  if (const int code = camera.GetHeightMax(&size->height)) {
    call.Fail(code, kError, "Failed GetHeight! Closing device!");
    return false;
  }
  if (const int code = camera.SetROI(size->width, size->height, 0, 0)) {
    call.Fail(code, kError, "Failed SetROI! Closing device!");
    return false;
  }
  return true;
}

// The image of a camera at the slot's size, of its pixel format; false when the camera has none.
bool CreateImage(const PublicCall& call, Camera2D& camera, Size size, Image* image) {
  const PixelFormat format = camera.GetCameraPixelFormat();
  if (format == PixelFormat_Default) {
    call.Fail(Zelk_Error_GeneralError, kError, "Failed calling GetCameraChannel");
    return false;
  }
  *image = Image::Create(format == PixelFormat_BGR ? ImageType::BGR8 : ImageType::Mono8, size);
  return true;
}

// Every image and map of the slot at its size, each owning its memory.
bool CreateMaps(const PublicCall& call, DuetImpl& record, Camera2D& left, Camera2D& right) {
  if (!CreateImage(call, left, record.size, &record.left_image) ||
      !CreateImage(call, right, record.size, &record.right_image)) {
    return false;
  }
  record.point_map = PointMap::Create(PointMapType::PointsNormals, record.size);
  record.depth_map = DepthMap::Create(record.size);
  record.confidence_map = ConfidenceMap::Create(record.size);
  if (record.left_image.IsValid()) record.encode_map = Image::Create(record.left_image.GetType(), record.size);
  if (!record.left_image.IsValid() || !record.right_image.IsValid() || !record.point_map.IsValid() ||
      !record.depth_map.IsValid() || !record.confidence_map.IsValid() || !record.encode_map.IsValid()) {
    call.Fail(kCalibrationUnusable, kError, "Can not create the result maps of {} x {}!", record.size.width,
              record.size.height);
    return false;
  }
  return true;
}

// Both cameras' calibration texts, read from the board; the second text of each is the model's.
bool ReadCalibration(const PublicCall& call, Brix& board, std::int32_t index, CalibrationInfo* calibration) {
  calibration->camera_index = index;
  if (const int code = board.GetCalibrationInfo(index, calibration)) {
    call.Fail(code, kError, "Can not read the calibration of camera {} from the device!", index);
    return false;
  }
  return true;
}

// Applies the white balance stored for a colour camera; true when none is stored.
bool RestoreWhiteBalance(const PublicCall& call, Brix& board, Camera2D& camera) {
  float ratios[3] = {};
  const char* name = camera.GetCameraInfo().index == kLeftCamera ? "duet_l" : "duet_r";
  if (ReadWhiteBalanceRatios(board, name, ratios) != 0) return true;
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

// The body of Open once the device is held and its cameras and board are open: everything that can
// fail, in order.
bool OpenHeld(const PublicCall& call, DuetImpl& record, const DuetTarget& target) {
  Camera2D& left = *target.left;
  Camera2D& right = *target.right;
  Brix& board = target.Board();
  Size left_size, right_size;
  if (!FullSensor(call, left, &left_size) || !FullSensor(call, right, &right_size)) return false;
  if (left_size.width != right_size.width || left_size.height != right_size.height) {
    call.Fail(kDuetSizesUnequal, kError, "the size of two camera is not equal! Closing device!");
    return false;
  }
  record.size = left_size;
  const CameraInfo& left_info = left.GetCameraInfo();
  const CameraInfo& right_info = right.GetCameraInfo();
  if (left_info.manufacturer == CameraManufacturer_Hikvision) {
    board.m_brix_settings.trigger_wait = left.CheckSupportFrameTriggerWait() ? 0 : kHikvisionTriggerWait;
  }
  if (!CreateMaps(call, record, left, right)) return false;
  record.engine = std::make_unique<DuetFpp>();
  FillEncodeMap(record.encode_map);
  for (const CameraInfo* info : {&left_info, &right_info}) {
    SetImageWidth(info->serial_number, record.size.width);
    SetImageHeight(info->serial_number, record.size.height);
  }
  CalibrationInfo left_calibration, right_calibration;
  if (!ReadCalibration(call, board, kLeftCamera, &left_calibration) ||
      !ReadCalibration(call, board, kRightCamera, &right_calibration)) {
    return false;
  }
  ParsingCameraParameterA(left_calibration.param_535a, record.size.height, record.left_extrinsic,
                          record.left_camera_matrix, record.left_distortion);
  ParsingCameraParameterA(right_calibration.param_535a, record.size.height, record.right_extrinsic,
                          record.right_camera_matrix, record.right_distortion);
  if (record.engine->Create(left_calibration.param_535a, right_calibration.param_535a, left_info.serial_number,
                            right_info.serial_number) != 0) {
    call.Fail(kCalibrationUnusable, kError, "pimpl->fpp->Create error.");
    return false;
  }
  record.coordinate_select = Duet::CustomTransformOptions::CoordinateSelect_Disabled;
  const Duet::CustomTransformOptions identity;
  std::copy(identity.matrix, identity.matrix + 16, record.custom_matrix);
  Duet::CustomTransformOptions stored;
  if (!LoadDuetTransformation(call, target, &stored)) {
    call.Note(kError, "Get custom transformation failed!");
    return false;
  }
  if (left.GetCameraPixelFormat() != PixelFormat_BGR) return true;
  return RestoreWhiteBalance(call, board, left) && RestoreWhiteBalance(call, board, right);
}

}  // namespace

bool Duet::Open() {
  return PublicCall("Open").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Duet is not valid!");
      return false;
    }
    DuetImpl& record = *target.record;
    LockedDevice locked = LockDevice(record.device);
    if (!locked) {
      call.Fail(Zelk_Error_DeviceInvalid, kError, "The device used to create Duet is invalid!");
      return false;
    }
    if (record.opened) {
      call.Log(spdlog::level::warn, "Duet is already open!");
      SetLastError(kDuetAlreadyOpen);
      return false;
    }
    // A listing may have rebuilt the device since Create; what Open works on is the device as it is now.
    target.device = locked.device;
    target.left = locked->Acquisition().GetCamera(kLeftCamera);
    target.right = locked->Acquisition().GetCamera(kRightCamera);
    if (!target.left || !target.right) {
      call.Fail(kDuetCamerasMissing, kError,
                "Create Duet failed, because valid 2d camera less than two. Please check whether two camera is "
                "valid!");
      return false;
    }
    IDevice& acquisition = locked->Acquisition();
    const bool held = acquisition.GetOpenCount() > 0;
    // Settled while the device is still held: a success joins the holders; a failure frees what this
    // Open made and, when no other model holds the device, closes its cameras and board again.
    bool opened = false;
    const ScopeGuard settle([&] {
      if (opened) {
        ++acquisition.GetOpenCount();
        return;
      }
      ReleaseDuetResources(record);
      if (acquisition.GetOpenCount() <= 0) {
        acquisition.CloseCameras();
        acquisition.CloseBrix();
      }
    });
    if (OpenDevice(held, *target.left, *target.right, target.Board()) != 0) return false;
    if (!OpenHeld(call, record, target)) return false;
    record.opened = true;
    opened = true;
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

void Duet::Close() {
  PublicCall("Close").Run([&](const PublicCall& call) {
    SetLastError(Zelk_Error_OK);
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Log(spdlog::level::warn, "Duet is not valid!");
      return;
    }
    DuetImpl& record = *target.record;
    LockedDevice locked = LockDevice(record.device);
    // Only the model's own state counts: a camera closed meanwhile by another handle must not keep
    // the slot's resources, the hold count and the unsaved store from being released.
    if (!record.opened) {
      call.Log(spdlog::level::warn, "Duet is not open!");
      return;
    }
    ReleaseDuetResources(record);
    record.opened = false;
    if (!locked) return;  // the device has been destroyed, and its cameras and board with it
    IDevice& acquisition = locked->Acquisition();
    std::int32_t& holders = acquisition.GetOpenCount();
    if (holders > 1) {
      --holders;
      return;
    }
    if (holders <= 0) call.Fail(Zelk_Error_GeneralError, kError, "Camera_Hold_Num_Left <= 0! Invalid State!");
    acquisition.CloseCameras();
    acquisition.CloseBrix();
    if (holders == 1) holders = 0;
  });
}

}  // namespace Zelk
