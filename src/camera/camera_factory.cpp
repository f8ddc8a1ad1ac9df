/*
 * Turns a camera record into the matching backend object by searching a constant table for its
 * manufacturer and port type. The first row that fits constructs the camera, and callers see it
 * only as a Camera2D.
 */
#include "camera/camera_factory.h"

#include <exception>

#include "camera/basler/basler_camera.h"
#include "camera/daheng/daheng_camera.h"
#include "camera/hikvision/hik_camera.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// Gives every backend constructor the same signature, so that the table can hold plain function
// pointers.
template <class Backend>
std::shared_ptr<Camera2D> Build(const CameraInfo& info) {
  return std::make_shared<Backend>(info);
}

struct BackendRow {
  std::int32_t manufacturer;
  std::int32_t port_type;
  const char* message;
  std::shared_ptr<Camera2D> (*build)(const CameraInfo&);
};

// A new backend needs a row here. Daheng is listed for USB3 only, so manufacturer 3 with port type
// 2 finds no row and yields an empty pointer.
constexpr BackendRow kBackends[] = {
    {CameraManufacturer_Basler, CameraPortType_USB3, "Success create Zelk_Basler_USB3 camera!", Build<BaslerCameraUSB>},
    {CameraManufacturer_Basler, CameraPortType_GigE, "Success create Zelk_Basler_GigE camera!",
     Build<BaslerCameraGigE>},
    {CameraManufacturer_Hikvision, CameraPortType_USB3, "Success create Zelk_Hik_USB3 camera!", Build<HikCameraUSB>},
    {CameraManufacturer_Hikvision, CameraPortType_GigE, "Success create Zelk_Hik_GigE camera!", Build<HikCameraGigE>},
    {CameraManufacturer_Daheng, CameraPortType_USB3, "Success create daheng camera!", Build<DahengCamera>},
};

}  // namespace

std::shared_ptr<Camera2D> CameraCreate(const CameraInfo& info) {
  for (const BackendRow& row : kBackends) {
    if (row.manufacturer != info.manufacturer || row.port_type != info.port_type) continue;
    try {
      std::shared_ptr<Camera2D> camera = row.build(info);
      // Reached only once the constructor has returned without throwing.
      ZELK_LOG_DEBUG("{}", row.message);
      return camera;
    } catch (const std::exception& e) {
      // A backend whose SDK cannot start (the Daheng library failing to initialise) leaves this camera
      // out; the listing goes on with the others.
      ZELK_LOG_ERROR("Skipped camera {} of manufacturer {}, cause by: {}", info.serial_number, info.manufacturer,
                     e.what());
      return nullptr;
    }
  }
  // A pair without a row ends here unlogged, unlike a failed construction.
  return nullptr;
}

}  // namespace Zelk
