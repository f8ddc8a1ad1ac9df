#pragma once

#include <zelk/confidence_map.h>
#include <zelk/depth_map.h>
#include <zelk/image.h>
#include <zelk/point_map.h>
#include <zelk/types.h>

#include <cstdint>
#include <memory>

#include "acquisition/buffer.h"
#include "api/normal_scratch.h"
#include "reconstruction/solo_fpp.h"

namespace Zelk {

// The slot record of a Solo handle. It owns the engine context (from Open to Close), the frame
// buffers that the model takes from the acquisition device (the single-exposure capture's and those
// of HDR exposures 1 to 3) and the normal scratch; the registry frees them when it is reset at exit.
// The result maps are value handles that Open and the captures create and Close destroys.
struct SoloImpl {
  static constexpr int kFrameBuffers = 4;
  static constexpr int kSingleExposure = 0;  // frame_buffers[1 + i] holds HDR exposure i

  std::int32_t id = 0;
  Handle device;  // the Device the model was created on
  bool opened = false;
  std::int32_t camera_index = 0;  // 4 the left camera, 2 the right one
  std::unique_ptr<Buffer> frame_buffers[kFrameBuffers];
  bool hdr_on = false;
  std::int32_t hdr_count = 0;
  Image image;
  Image encode_map;
  DepthMap depth_map;
  ConfidenceMap confidence_map;
  PointMap point_map;
  std::unique_ptr<SoloFpp> engine;
  // The size of the engine's quality map after its last decode; 0 until a decode succeeds on the
  // maps of the current capture.
  Size decoded;
  float extrinsic[16] = {};  // row-major pose from the calibration, translation in metres
  float camera_matrix[9] = {};
  float distortion[5] = {};
  NormalScratch normal_scratch;
  std::int32_t coordinate_select = 0;  // Solo::CustomTransformOptions::CoordinateSelect
  double custom_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // translation in mm
};

}  // namespace Zelk
