/*
 * Builds a device from a board's description and owns the result. BuildListedDevice gets the board
 * from the platform, makes one or two cameras and wraps both in an acquisition object;
 * ListedDevice then holds all of it until its destructor returns the board. A camera whose
 * creation throws is logged and left empty, and the build goes on.
 */
#include "api/listed_device.h"

#include <exception>
#include <utility>

#include "foundation/log.h"

namespace Zelk {
namespace {

std::shared_ptr<Camera2D> MakeCamera(Platform& platform, const CameraInfo& info) {
  try {
    return platform.CameraCreate(info);
  } catch (const std::exception& e) {
    ZELK_LOG_ERROR("Camera {} of index {} left out: {}", info.serial_number, info.index, e.what());
    return nullptr;
  }
}

}  // namespace

ListedDevice::ListedDevice(std::shared_ptr<Platform> platform, Brix* brix, std::unique_ptr<IDevice> device)
    : platform_(std::move(platform)), brix_(brix), device_(std::move(device)) {}

ListedDevice::~ListedDevice() {
  // The acquisition object was built on the board pointer, so it must be gone before the board is
  // destroyed.
  device_.reset();
  platform_->BrixDestroy(brix_);
}

bool ListedDevice::InUse() {
  if (brix_->IsOpen() || device_->GetOpenCount() > 0) return true;
  for (const int index : {kLeftCamera, kRightCamera}) {
    const std::shared_ptr<Camera2D> camera = device_->GetCamera(index);
    if (camera && camera->IsOpen()) return true;
  }
  return false;
}

std::shared_ptr<ListedDevice> BuildListedDevice(const std::shared_ptr<Platform>& platform, const BrixInfo& info) {
  // The board goes back to the platform if anything after its creation throws.
  const auto give_back = [&platform](Brix* brix) { platform->BrixDestroy(brix); };
  std::unique_ptr<Brix, decltype(give_back)> brix(platform->BrixCreate(info), give_back);
  if (!brix) return nullptr;
  const CameraInfo& left = info.cameras[0];
  std::shared_ptr<Camera2D> left_camera = MakeCamera(*platform, left);
  // Declared after `brix`, so that an exception destroys it before the board is given back.
  std::unique_ptr<IDevice> device;
  if (info.support_duet) {
    const CameraInfo& right = info.cameras[1];
    device = std::make_unique<IDevice>(brix.get(), std::move(left_camera), left, MakeCamera(*platform, right), right);
  } else {
    device = std::make_unique<IDevice>(brix.get(), std::move(left_camera), left);
  }
  auto listed = std::make_shared<ListedDevice>(platform, brix.get(), std::move(device));
  // ListedDevice now returns the board itself; without this release it would go back twice.
  brix.release();
  return listed;
}

}  // namespace Zelk
