#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/render/renderer.h"

namespace Zelk {
class SoloFpp;
}

namespace Zelk::Sim {

// Drives the Solo reconstruction context the way the Solo device model does, with a rig's calibration texts
// in place of the board's factory store: image table entries and Create at open, region, thresholds and the
// mode's pattern record before each capture, then ComputePointMap and WritePointMap.
class SoloSession {
 public:
  SoloSession();
  ~SoloSession();
  SoloSession(const SoloSession&) = delete;
  SoloSession& operator=(const SoloSession&) = delete;

  // Fits the calibration texts of camera 0 and creates the context for the full sensor.
  bool Open(const Rig& rig, std::string* error);

  // Reconstructs a stack of the given mode (exposure groups one after another) taken over `roi` (as the
  // renderer that made it saw it). xyz receives roi width × height interleaved points, NaN for none.
  bool Reconstruct(const std::vector<uint8_t>& stack, const Roi& roi, SoloCaptureMode mode,
                   const std::vector<Exposure>& exposures, std::vector<double>* xyz, std::string* error);

  // Renders the capture with the renderer and reconstructs it.
  bool Capture(const SceneRenderer& renderer, SoloCaptureMode mode, const std::vector<Exposure>& exposures,
               std::vector<double>* xyz, std::string* error);

  // Options of the capture that the device model writes into the context.
  int contrast_threshold = 3;
  double quality_threshold = 0.6;

  SoloFpp& context() { return *context_; }
  const std::string& camera_text() const { return camera_text_; }
  const std::string& model_text() const { return model_text_; }

 private:
  std::unique_ptr<SoloFpp> context_;
  Rig rig_;
  std::string camera_text_;
  std::string model_text_;
};

}  // namespace Zelk::Sim
