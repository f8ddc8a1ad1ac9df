/*
 * Runs simulated Solo captures through one reconstruction context that is kept from capture to
 * capture. Open has to succeed first, since it creates the context and stores the rig whose serial
 * and sensor size Reconstruct uses. Reconstruct then rewrites the per-capture settings, checks the
 * stack's size, computes and copies out the points. Failures come back as false with a message.
 */
#include "sim/session/solo_session.h"

#include <cmath>
#include <exception>

#include "reconstruction/camera_image_info.h"
#include "reconstruction/solo_fpp.h"
#include "sim/render/calibration_texts.h"

namespace Zelk::Sim {
SoloSession::SoloSession() : context_(std::make_unique<SoloFpp>()) {}
// Defined here because the header only declares SoloFpp, and unique_ptr needs the complete type to
// delete it.
SoloSession::~SoloSession() = default;

bool SoloSession::Open(const Rig& rig, std::string* error) {
  DepthModel model;
  // Fitting comes first, so a failed fit leaves the stored rig and texts as they were.
  if (!FitDepthModel(rig, 0, &model, error)) return false;
  rig_ = rig;
  const CameraRig& cam = rig.cameras[0];
  camera_text_ = CameraCalibrationText(cam);
  model_text_ = DepthModelText(model);
  // What the Solo device model writes under its camera before it creates the context.
  SetImageWidth(cam.serial, cam.width);
  SetImageHeight(cam.serial, cam.height);
  SetCaptureImageCount(cam.serial, 20);
  SetRawImageCount(cam.serial, 21);
  SetFrequencyCount(cam.serial, 4);
  const int rc = context_->Create(model_text_, camera_text_, cam.serial, cam.width, cam.height);
  if (rc != 0) {
    *error = "Create returned " + std::to_string(rc);
    return false;
  }
  return true;
}

bool SoloSession::Reconstruct(const std::vector<uint8_t>& stack, const Roi& roi, SoloCaptureMode mode,
                              const std::vector<Exposure>& exposures, std::vector<double>* xyz, std::string* error) {
  SoloFpp& fpp = *context_;
  const CameraRig& cam = rig_.cameras[0];
  // These replace the counts Open wrote, which do not follow the mode.
  SetCaptureImageCount(cam.serial, SoloImagesPerCapture(mode));
  SetFrequencyCount(cam.serial, SoloFrequencyCount(mode));
  fpp.contrast_threshold = contrast_threshold;
  fpp.quality_threshold = quality_threshold;
  // A zero size means up to the sensor's edge: with x = 40 on a 320-pixel sensor the width is 280.
  fpp.width = roi.width == 0 ? cam.width - roi.x : roi.width;
  fpp.height = roi.height == 0 ? cam.height - roi.y : roi.height;
  fpp.roi_x = roi.x;
  fpp.roi_y = roi.y;
  // Cleared on each call, so values set through context() do not carry into a capture.
  fpp.truncate_z = false;
  fpp.truncate_in_frame = false;
  fpp.bilateral = false;
  fpp.SetPatternParams(ToPatternParams(SoloPatternRecord(mode, rig_.projector.board_projector_type)));
  const size_t n = static_cast<size_t>(fpp.width) * static_cast<size_t>(fpp.height);
  // The size must match exactly: a 100 × 50 region with 2 exposures of 20 images needs 200,000
  // bytes.
  if (exposures.empty() || exposures.size() > 3 ||
      stack.size() != n * exposures.size() * static_cast<size_t>(SoloImagesPerCapture(mode))) {
    *error = "the stack does not hold the mode's images for the region";
    return false;
  }
  int count = static_cast<int>(exposures.size());
  std::int32_t times[3] = {0, 0, 0};
  // Times are passed as whole milliseconds, halves rounding up: 2.5 becomes 3 and 0.4 becomes 0.
  // Unused slots stay 0.
  for (int i = 0; i < count; ++i) times[i] = static_cast<std::int32_t>(std::lround(exposures[i].exposure_ms));
  try {
    const int rc = fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &count, times);
    if (rc != 0) {
      *error = "ComputePointMap returned " + std::to_string(rc);
      return false;
    }
  } catch (const std::exception& e) {
    *error = std::string("ComputePointMap: ") + e.what();
    return false;
  }
  // Reached only on success, so a failed call leaves the caller's xyz untouched.
  xyz->assign(3 * n, NAN);
  fpp.WritePointMap(xyz->data(), NAN);
  return true;
}

bool SoloSession::Capture(const SceneRenderer& renderer, SoloCaptureMode mode, const std::vector<Exposure>& exposures,
                          std::vector<double>* xyz, std::string* error) {
  // Taking the region from the renderer keeps it in step with the stack; the renderer should be
  // prepared from the rig given to Open.
  return Reconstruct(renderer.RenderSoloCapture(mode, exposures), renderer.roi(), mode, exposures, xyz, error);
}

}  // namespace Zelk::Sim
