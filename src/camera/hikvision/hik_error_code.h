#pragma once

namespace Zelk::Hik {

// The library's code for a MvCameraControl status: 0 for success, a camera, range or property code
// for the statuses the backend knows, 500 (logged with the status) for any other.
int ErrorCode(int status);

}  // namespace Zelk::Hik
