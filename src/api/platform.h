#pragma once

#include <cstdint>
#include <memory>

#include "board/brix.h"
#include "camera/camera2d.h"
#include "camera/camera_ip_config.h"

namespace Zelk {

// Everything device management asks of the hardware: the boards that answer now, a board object for
// a board's description, a camera object for a camera record, and the GigE cameras' network
// settings. The library's own platform is board control and the camera backends; tests put a
// platform of their own in its place with UsePlatform.
class Platform {
 public:
  virtual ~Platform() = default;

  // As ListBrixInfos, BrixCreate and BrixDestroy of board/brix_factory.h.
  virtual std::int32_t ListBrixInfos(BrixInfo* infos, std::int32_t max, std::int32_t port_type_mask) = 0;
  virtual Brix* BrixCreate(const BrixInfo& info) = 0;
  virtual void BrixDestroy(Brix* brix) = 0;
  // As CameraCreate of camera/camera_factory.h: empty when no backend serves the record.
  virtual std::shared_ptr<Camera2D> CameraCreate(const CameraInfo& info) = 0;
  // As GetIpConfig and SetIpConfig of camera/camera_ip_config.h.
  virtual int GetCameraIpConfig(int manufacturer, const char* serial, CameraIpConfig* config, int* status) = 0;
  virtual int SetCameraIpConfig(int manufacturer, const char* serial, const CameraIpConfig& config) = 0;
};

// The platform that listings and network calls use now.
std::shared_ptr<Platform> CurrentPlatform();
// Makes `platform` the one in use; null brings back the library's own. A device keeps the platform
// that built it, which also releases its board.
void UsePlatform(std::shared_ptr<Platform> platform);

}  // namespace Zelk
