#pragma once

#include <memory>

#include "camera/camera2d.h"

namespace Zelk {

// The camera object for one camera record of a board's description, closed, holding a copy of the
// record; empty when the pair (manufacturer, port type) names no backend, or when the backend's SDK
// cannot start (logged at error level). Logs which class it built at debug level. Device listing is
// the only caller.
std::shared_ptr<Camera2D> CameraCreate(const CameraInfo& info);

}  // namespace Zelk
