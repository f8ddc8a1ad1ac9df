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
#include "reconstruction/duet_fpp.h"

namespace Zelk {

// The slot record of a Duet handle. It owns the engine context (from Open to Close), the frame
// buffers that the model takes from the acquisition device, the four of a Solo for each camera (the
// single-exposure capture's and those of HDR exposures 1 to 3), and the normal scratch; the registry
// frees them when it is reset at exit. The images and maps are value handles that Open creates (the
// images also each 2D capture) and Close destroys.
struct DuetImpl {
  static constexpr int kFrameBuffersPerCamera = 4;
  static constexpr int kSingleExposure = 0;  // frame buffer 1 + i holds HDR exposure i

  std::int32_t id = 0;
  Handle device;  // the Device the model was created on
  bool opened = false;
  std::unique_ptr<Buffer> left_frame_buffers[kFrameBuffersPerCamera];
  std::unique_ptr<Buffer> right_frame_buffers[kFrameBuffersPerCamera];
  bool hdr_on = false;
  std::int32_t hdr_count = 0;
  Image left_image;
  Image right_image;
  Image encode_map;
  PointMap point_map;
  DepthMap depth_map;
  ConfidenceMap confidence_map;
  std::unique_ptr<DuetFpp> engine;
  Size size;                      // the cameras' common full size, the size of every map
  float left_extrinsic[16] = {};  // row-major pose from the calibration, translation in metres
  float right_extrinsic[16] = {};
  float left_camera_matrix[9] = {};
  float right_camera_matrix[9] = {};
  float left_distortion[5] = {};
  float right_distortion[5] = {};
  NormalScratch normal_scratch;
  std::int32_t coordinate_select = 0;  // Duet::CustomTransformOptions::CoordinateSelect
  double custom_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // translation in mm
};

}  // namespace Zelk
