#pragma once

#include <zelk/solo.h>

#include "api/public_call.h"
#include "board/brix.h"
#include "camera/camera2d.h"

namespace Zelk {

// The checks of a 3D capture's options against the device, each failing with its message under the
// call and its code, in the order the capture makes them.

// Exposure times against the board kind: laser boards 20 to 100 ms in 3D, white light from 11 ms.
bool CheckCaptureExposures(const PublicCall& call, const BrixInfo& board, const Solo::CaptureOptions& options);

// The mode the capture runs in: the requested one when the device offers it, Ultra for the
// deprecated Robust; false for a mode the device does not offer or one of several bits.
bool ResolveCaptureMode(const PublicCall& call, CaptureMode supported, CaptureMode requested, CaptureMode* mode);

// Brightness (boards of hardware version 1 and 2), the contrast threshold, finite floating options
// and a normal radius that is not negative.
bool CheckCaptureSettings(const PublicCall& call, const BrixInfo& board, const Solo::CaptureOptions& options);

// Z truncation limits and the bilateral filter's kernel and sigmas.
bool CheckCaptureFilters(const PublicCall& call, const Solo::CaptureOptions& options);

// Sets the camera's region to `roi` unless it already is (width and height 0: the full sensor) and
// gives the capture region. False with the camera's code, or with 400 for a region that is neither.
bool SetCaptureRegion(const PublicCall& call, Camera2D& camera, const ROI& roi, ROI* region);

}  // namespace Zelk
