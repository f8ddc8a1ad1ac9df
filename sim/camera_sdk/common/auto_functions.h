#pragma once

#include <cstdint>
#include <vector>

#include "sim/camera_sdk/common/camera_sim_api.h"

namespace Zelk::Sim {

// What a camera's automatic exposure and automatic white balance do after each frame they see, as a
// real camera's firmware does between frames: the exposure is driven toward a mid-grey level within
// the camera's limits, the balance ratios toward equal channel means.

// The level the automatic exposure aims the frame's mean at.
constexpr double kAutoExposureTarget = 128.0;

// The exposure (µs) for the next frame after one of `mean` level taken with `exposure_us`, kept within
// lower to upper. A saturated or black frame moves the exposure by a bounded factor, so the loop
// settles over a few frames instead of jumping past the target.
ZELK_SIM_API double NextAutoExposure(double exposure_us, double mean, double lower, double upper);

// The frame's mean level close enough to the target that a one-shot automatic exposure ends.
ZELK_SIM_API bool AutoExposureSettled(double mean);

// The mean of a width × height 8-bit frame.
ZELK_SIM_API double FrameMean(const std::vector<uint8_t>& pixels);

// New red, green, blue ratios after a Bayer RG 8 frame whose first pixel sits at the sensor's
// (offset_x, offset_y): green keeps its ratio, red and blue are scaled so that their means meet the
// green mean, within min to max. Channels without a measurable mean keep their ratio.
ZELK_SIM_API void NextBalanceRatios(const std::vector<uint8_t>& pixels, int width, int height, int offset_x,
                                    int offset_y, double ratios[3], double min, double max);

}  // namespace Zelk::Sim
