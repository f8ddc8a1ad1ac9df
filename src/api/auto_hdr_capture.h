#pragma once

#include <zelk/types.h>

#include <cstdint>

#include "acquisition/idevice.h"
#include "reconstruction/hdr_analysis.h"

namespace Zelk {

// The HDR search of one call: the engine's record, whose grey target (the level no chosen exposure may
// exceed, its `saturation`) the measurement also aims at, plus the grey limit that only the
// measurement uses.
struct AutoHdrRecord {
  // The record as the search starts, the caller's region of interest handed on to the analysis.
  AutoHdrRecord(std::int32_t light_contrast_threshold, const ROI& roi);

  FppHdrSetting analysis;
  std::uint8_t grey_limit = 250;
};

// Measures the scene for the HDR analysis: a dark frame and a frame under full light fix the
// brightness, exposure and gain of a five-pattern stack, which is collected and left with the device
// for the caller's TakeBuffer. The region of interest is clipped to the frames for the measurement.
// 0, or the code of the collection or camera read that failed, also set as the last error.
int AutoHdrCaptureImage(IDevice& device, std::int32_t camera_index, AutoHdrRecord& record,
                        std::int32_t projector_colour);

// Mean 8-bit level of a width × height frame over the part of roi that lies inside it (the whole
// frame when roi is empty or lies wholly outside), by unsigned integer division.
std::uint32_t MeanLevel(const std::uint8_t* frame, int width, int height, const ROI& roi);

}  // namespace Zelk
