/*
 * Holds the platform in use for the whole process and supplies the default one, which forwards to
 * the board and camera functions. CurrentPlatform and UsePlatform share one mutex-guarded pointer.
 * A caller gets its own share, so a platform replaced meanwhile lives on until that share is
 * dropped.
 */
#include "api/platform.h"

#include <mutex>
#include <utility>

#include "board/brix_factory.h"
#include "camera/camera_factory.h"

namespace Zelk {
namespace {

class HardwarePlatform final : public Platform {
 public:
  std::int32_t ListBrixInfos(BrixInfo* infos, std::int32_t max, std::int32_t port_type_mask) override {
    // The qualifier is needed: the bare name would find this method and call it again.
    return Zelk::ListBrixInfos(infos, max, port_type_mask);
  }
  Brix* BrixCreate(const BrixInfo& info) override { return Zelk::BrixCreate(info); }
  void BrixDestroy(Brix* brix) override { Zelk::BrixDestroy(brix); }
  std::shared_ptr<Camera2D> CameraCreate(const CameraInfo& info) override { return Zelk::CameraCreate(info); }
  int GetCameraIpConfig(int manufacturer, const char* serial, CameraIpConfig* config, int* status) override {
    return GetIpConfig(manufacturer, serial, config, status);
  }
  int SetCameraIpConfig(int manufacturer, const char* serial, const CameraIpConfig& config) override {
    return SetIpConfig(manufacturer, serial, config);
  }
};

struct PlatformInUse {
  std::mutex mutex;
  std::shared_ptr<Platform> platform = std::make_shared<HardwarePlatform>();
};

PlatformInUse& InUse() {
  // Built on first use, so it is ready even for calls made during static initialisation.
  static PlatformInUse in_use;
  return in_use;
}

}  // namespace

std::shared_ptr<Platform> CurrentPlatform() {
  PlatformInUse& in_use = InUse();
  std::lock_guard<std::mutex> lock(in_use.mutex);
  return in_use.platform;
}

void UsePlatform(std::shared_ptr<Platform> platform) {
  PlatformInUse& in_use = InUse();
  std::lock_guard<std::mutex> lock(in_use.mutex);
  // The pointer is never left null, so callers need not test what CurrentPlatform returns.
  in_use.platform = platform ? std::move(platform) : std::make_shared<HardwarePlatform>();
}

}  // namespace Zelk
