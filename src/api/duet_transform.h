#pragma once

#include <zelk/duet.h>

#include "api/duet_slots.h"
#include "api/public_call.h"

namespace Zelk {

// Stores {Disabled, identity} first when the board's store lacks the model's transformation, then
// reads it into the slot and hands it out with its translation in metres. GetCustomTransformation
// without its open check, for Open. False with code 107 when the store cannot be written or read.
bool LoadDuetTransformation(const PublicCall& call, const DuetTarget& target, Duet::CustomTransformOptions* options);

// How a capture moves the engine's points (calibration frame, millimetres) into the frame it hands
// out, from the cameras' calibrated poses, the slot's custom transformation and the options' camera.
struct DuetOutputFrame {
  bool applied = false;  // false: the points stay in the calibration frame
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double translation[3] = {0, 0, 0};  // millimetres
  // Where the camera of the chosen frame (the left one unless the right one is chosen) sits in the
  // output frame, in millimetres: normals are turned toward it.
  double camera_centre[3] = {0, 0, 0};
};
DuetOutputFrame DuetOutputFrameOf(const DuetImpl& record, const DuetFpp& engine, CameraID transform_to_camera);

}  // namespace Zelk
