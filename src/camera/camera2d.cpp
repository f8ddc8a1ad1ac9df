/*
 * Holds the camera record and the default answers for optional operations. A backend overrides
 * what its device can do; a call to anything else ends here, without touching a device or the
 * caller's arguments.
 */
#include "camera/camera2d.h"

#include "foundation/error_codes.h"

namespace Zelk {

Camera2D::Camera2D(const CameraInfo& info) : m_camera_info(info) {}

Camera2D::~Camera2D() = default;

// What a camera answers for the operations its backend does not offer.

int Camera2D::OpenAutoWhiteBalance(const CameraRoi&, const bool&) { return Zelk_Error_NotOffered; }

int Camera2D::CloseAutoWhiteBalance() { return Zelk_Error_NotOffered; }

int Camera2D::SetMaxFusion(bool) { return Zelk_Error_NotOffered; }

int Camera2D::SetImageCompressionMode(bool) { return Zelk_Error_NotOffered; }

int Camera2D::SetFrameRateControl(bool, float) { return Zelk_Error_NotOffered; }

// There is no code to return here, so a default-constructed range stands for an operation that is
// not offered.
ROIRange Camera2D::GetSensorRoiRange() { return ROIRange{}; }

int Camera2D::SetMaxROI(int, int, int, int) { return Zelk_Error_NotOffered; }

int Camera2D::GetMaxROI(int*, int*, int*, int*) { return Zelk_Error_NotOffered; }

int Camera2D::SetDynamicROIMode(int) { return Zelk_Error_NotOffered; }

int Camera2D::SetDynamicROI(std::vector<short>&, int&, int&, int&) { return Zelk_Error_NotOffered; }

// The output pointers are not written, so callers must check the code before reading them.
int Camera2D::GetDynamicROI(std::vector<short>*, int*, int*, int*) { return Zelk_Error_NotOffered; }

}  // namespace Zelk
