/*
 * Moves and sizes the image region of the sensor and reports which regions the camera accepts.
 * Callers use coordinates relative to m_base_offset_x and m_base_offset_y; SetROI adds these
 * before writing the nodes, and GetROI takes them off again when it reads the nodes. SetROI stops
 * grabbing, writes the region, updates the shared size in m_config and starts grabbing again.
 * AdjustRoi and CheckRoi both build on GetRoiRange.
 */
#include "camera/basler/basler_device.h"
#include "camera/basler/basler_error_code.h"
#include "camera/basler/basler_nodes.h"
#include "camera/roi_rules.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

using Basler::GetIntNode;
using Basler::SetIntNode;
using Basler::SetIntNodeToMinimum;

// Holds node values as the camera counts them, with the base offset already included.
struct SensorRegion {
  std::int64_t offset_x;
  std::int64_t offset_y;
  std::int64_t width;
  std::int64_t height;
};

SensorRegion ReadRegion(GenApi::INodeMap& map) {
  return SensorRegion{GetIntNode(map, "OffsetX"), GetIntNode(map, "OffsetY"), GetIntNode(map, "Width"),
                      GetIntNode(map, "Height")};
}

// The offsets go to their minimum first, so that any width and height within the sensor can be set.
void WriteRegion(GenApi::INodeMap& map, const SensorRegion& region) {
  // With a sensor 1920 wide and an old offset of 800, a width above 1120 would be refused until
  // the offset is lowered.
  SetIntNodeToMinimum(map, "OffsetX");
  SetIntNodeToMinimum(map, "OffsetY");
  SetIntNode(map, "Width", region.width);
  SetIntNode(map, "Height", region.height);
  SetIntNode(map, "OffsetX", region.offset_x);
  SetIntNode(map, "OffsetY", region.offset_y);
}

}  // namespace

// Returns 0 with grabbing started again. When the camera refuses the region, the old one is
// written back before the error code is returned.
int BaslerDevice::SetROI(int width, int height, int x, int y) {
  return Basler::Guarded(Usable(), __func__, "Failed cause by:", [&] {
    GenApi::INodeMap& map = *m_node_map;
    // Read before anything changes, since this is what the error path restores.
    const SensorRegion before = ReadRegion(map);
    // The camera does not accept a new width or height while it is grabbing.
    m_camera->StopGrabbing();
    try {
      WriteRegion(map,
                  SensorRegion{std::int64_t{x} + m_base_offset_x, std::int64_t{y} + m_base_offset_y, width, height});
    } catch (const GenICam::GenericException&) {
      // A refused region leaves the camera as it was and grabbing again, so that its frames still
      // match the grab state and the camera goes on delivering.
      try {
        WriteRegion(map, before);
      } catch (const GenICam::GenericException&) {
      }
      if (!m_camera->IsGrabbing()) {
        m_camera->StartGrabbing(Pylon::GrabStrategy_OneByOne, Pylon::GrabLoop_ProvidedByInstantCamera);
      }
      // Passes the first refusal on to Guarded, which logs it and makes the return code from it; a
      // failure while restoring is swallowed above so that it does not take its place.
      throw;
    }
    if (GigE()) {
      {
        std::lock_guard<std::mutex> lock(m_config.mutex);
        m_config.height = height;
        m_config.width = width;
      }
      // Kept in the caller's coordinates, without the base offset, because GetROI hands it out
      // unchanged for GigE cameras.
      m_roi_cache = CameraRoi{x, y, width, height, false};
    }
    m_camera->StartGrabbing(Pylon::GrabStrategy_OneByOne, Pylon::GrabLoop_ProvidedByInstantCamera);
    if (!GigE()) {
      // For other cameras the size is read back from the nodes, so m_config holds what the camera
      // reports and not the request.
      const int read_height = static_cast<int>(GetIntNode(map, "Height"));
      const int read_width = static_cast<int>(GetIntNode(map, "Width"));
      std::lock_guard<std::mutex> lock(m_config.mutex);
      m_config.height = read_height;
      m_config.width = read_width;
    }
    return 0;
  });
}

int BaslerDevice::GetROI(int* width, int* height, int* x, int* y) {
  // Served from the cache alone, so this path needs no open camera.
  if (GigE()) {
    *x = m_roi_cache.x;
    *y = m_roi_cache.y;
    *width = m_roi_cache.width;
    *height = m_roi_cache.height;
    return 0;
  }
  return Basler::Guarded(Usable(), __func__, "Failed cause by:", [&] {
    GenApi::INodeMap& map = *m_node_map;
    *x = static_cast<int>(GetIntNode(map, "OffsetX") - m_base_offset_x);
    *y = static_cast<int>(GetIntNode(map, "OffsetY") - m_base_offset_y);
    *width = static_cast<int>(GetIntNode(map, "Width"));
    *height = static_cast<int>(GetIntNode(map, "Height"));
    return 0;
  });
}

// Gives an empty ROIRange when the camera is missing, closed or fails a read, so callers get no
// error code.
ROIRange BaslerDevice::GetRoiRange() {
  if (!IsValid() || !IsOpen()) return ROIRange{};
  try {
    GenApi::INodeMap& map = *m_node_map;
    GenApi::CIntegerPtr offset_x(map.GetNode("OffsetX"));
    GenApi::CIntegerPtr offset_y(map.GetNode("OffsetY"));
    GenApi::CIntegerPtr width(map.GetNode("Width"));
    GenApi::CIntegerPtr height(map.GetNode("Height"));
    ROIRange range;
    range.offset_x_step = static_cast<int>(offset_x->GetInc());
    range.offset_y_step = static_cast<int>(offset_y->GetInc());
    range.width_step = static_cast<int>(width->GetInc());
    range.height_step = static_cast<int>(height->GetInc());
    range.width_min = static_cast<int>(width->GetMin());
    range.height_min = static_cast<int>(height->GetMin());
    // The maxima are the default size and not the nodes' own maxima, which shrink as the current
    // offset grows.
    range.width_max = m_default_width;
    range.height_max = m_default_height;
    return range;
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR("Failed cause by:");
    // Called for its log of the description; a ROIRange has no place for the code.
    Basler::ErrorCode(e);
    return ROIRange{};
  }
}

// Queries the camera on each call, so the steps and minima are current.
CameraRoi BaslerDevice::AdjustRoi(CameraRoi roi) {
  CameraRoi adjusted;
  AdjustRoiToRange(GetRoiRange(), roi, &adjusted);
  return adjusted;
}

bool BaslerDevice::CheckRoi(CameraRoi roi) { return RoiFitsRange(GetRoiRange(), roi); }

}  // namespace Zelk
