#pragma once

#include <zelk/solo.h>

#include "api/public_call.h"
#include "api/solo_slots.h"

namespace Zelk {

// Stores {Disabled, identity} first when the board's store lacks the model's transformation, then
// reads it into the slot and hands it out with its translation in metres. GetCustomTransformation
// without its open check, for Open. False with code 107 (or the store's refusal) when the store
// cannot be written or read.
bool LoadSoloTransformation(const PublicCall& call, const SoloTarget& target, Solo::CustomTransformOptions* options);

// How a capture moves the engine's points (calibration frame, millimetres) into the frame it hands
// out, from the calibration's rotation and translation and the slot's custom transformation.
struct SoloOutputFrame {
  bool applied = false;  // false: the points stay in the calibration frame
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double translation[3] = {0, 0, 0};  // millimetres
  // Where the camera sits in the output frame, in millimetres: normals are turned toward it.
  double camera_centre[3] = {0, 0, 0};
};
SoloOutputFrame SoloOutputFrameOf(const SoloImpl& record, const double calibration_rotation[9],
                                  const double calibration_translation[3], bool transform_to_camera);

}  // namespace Zelk
