/*
 * Produces one camera's 8-bit frame for a shot, either as a stamp of its counters or as a rendered
 * scene. Render sizes the buffer and prepares the scene for the region; RenderScene then draws the
 * light, applies colour effects per pixel and finishes with a gamma table. The prepared region and
 * the dark buffer are kept between calls.
 */
#include "sim/camera_sdk/common/frame_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/camera_sdk/common/sim_frame.h"
#include "sim/render/pattern_bank.h"

namespace Zelk::Sim {
namespace {

constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBlue = 4;
constexpr int kWhite = 8;
// Noise of one camera's frames differs from the other camera's at the same counter.
constexpr uint32_t kNoisePerCamera = 100000;

// Which colours the light holds; a colour of 0 is taken as white.
int LitChannels(int colour) {
  if (colour == 0 || (colour & kWhite) != 0) return kRed | kGreen | kBlue;
  return colour & (kRed | kGreen | kBlue);
}

// Share of the light that a luminance (Mono 8) frame of a colour sensor sees.
double LumaShare(int channels) {
  // The weights add up to 1, so white light keeps its full brightness, while red and blue together
  // give 0.413.
  return ((channels & kRed) ? 0.299 : 0.0) + ((channels & kGreen) ? 0.587 : 0.0) + ((channels & kBlue) ? 0.114 : 0.0);
}

// RGGB from the sensor's even rows and columns: 0 red, 1 green, 2 blue.
int BayerChannel(int sensor_x, int sensor_y) {
  if ((sensor_y & 1) == 0) return (sensor_x & 1) == 0 ? 0 : 1;
  return (sensor_x & 1) == 0 ? 1 : 2;
}

// Rounds halves up before limiting: 127.5 becomes 128 and 300 becomes 255.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

}  // namespace

FrameRenderer::FrameRenderer(std::shared_ptr<const Rig> rig, int camera_index)
    : rig_(std::move(rig)), camera_index_(camera_index) {}

bool FrameRenderer::Prepare(const Roi& roi, std::string* error) {
  // Preparation is reused while the region stays the same; after a failure prepared_ is false, so
  // the next call tries again.
  if (prepared_ && roi.x == prepared_roi_.x && roi.y == prepared_roi_.y && roi.width == prepared_roi_.width &&
      roi.height == prepared_roi_.height) {
    return true;
  }
  prepared_ = scene_.Prepare(*rig_, camera_index_, roi, error);
  prepared_roi_ = roi;
  return prepared_;
}

bool FrameRenderer::Render(const FrameShot& shot, std::vector<uint8_t>* pixels, std::string* error) {
  if (shot.roi.width <= 0 || shot.roi.height <= 0) {
    *error = "empty region";
    return false;
  }
  const size_t n = static_cast<size_t>(shot.roi.width) * static_cast<size_t>(shot.roi.height);
  pixels->assign(n, 0);
  const CameraRig& camera = rig_->cameras[static_cast<size_t>(camera_index_)];
  // Stamp frames return before Prepare, so they need no scene.
  if (camera.device.frames == FrameContent::Stamp) {
    WriteFrameStamp(FrameStamp{shot.pattern_index, shot.counter, shot.sequence}, pixels->data(), n);
    return true;
  }
  if (!Prepare(shot.roi, error)) return false;
  RenderScene(shot, pixels->data());
  return true;
}

void FrameRenderer::RenderScene(const FrameShot& shot, uint8_t* out) {
  // A negative pattern index means an unlit frame: an empty pattern and zero brightness.
  const bool lit = shot.pattern_index >= 0;
  const Pattern pattern = lit ? BoardPattern(shot.pattern_index, rig_->board, rig_->projector) : Pattern{};
  const int channels = LitChannels(shot.colour);
  const bool colour_camera = rig_->cameras[static_cast<size_t>(camera_index_)].device.colour;
  Exposure exposure;
  exposure.exposure_ms = shot.exposure_us / 1000.0;
  // Gain is an amplitude in decibels: 20 dB multiplies by 10, 6 dB by about 2.
  exposure.gain = std::pow(10.0, shot.gain_db / 20.0);
  exposure.brightness = lit ? shot.light : 0.0;
  const uint32_t image = shot.counter + kNoisePerCamera * static_cast<uint32_t>(camera_index_);
  const int w = shot.roi.width;
  const int h = shot.roi.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const bool partial_light = channels != (kRed | kGreen | kBlue);
  if (!shot.bayer && colour_camera) exposure.brightness *= LumaShare(channels);
  scene_.RenderImage(pattern, exposure, image, out);
  // Under partial light, Bayer pixels of an unlit colour must show the scene without projected
  // light, so a second image is rendered at zero brightness with the same image number.
  if (shot.bayer && partial_light) {
    Exposure dark = exposure;
    dark.brightness = 0.0;
    dark_.resize(n);
    scene_.RenderImage(pattern, dark, image, dark_.data());
  }
  // A tinted light reaches the colour sensor's channels unequally; the white balance evens them out.
  const double* tint = rig_->light.tint;
  const bool tinted = tint[0] != 1.0 || tint[1] != 1.0 || tint[2] != 1.0;
  const double luma_tint = 0.299 * tint[0] + 0.587 * tint[1] + 0.114 * tint[2];
  std::array<uint8_t, 256> curve{};
  // One table entry per level avoids a pow per pixel. With gamma 0.5, level 64 becomes 128.
  for (int v = 0; v < 256; ++v) curve[static_cast<size_t>(v)] = Clamp(255.0 * std::pow(v / 255.0, shot.gamma));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      double v = out[i];
      if (shot.bayer) {
        // The region's offset keeps the colour tied to the sensor position: a region starting at
        // (1, 0) begins with green.
        const int c = BayerChannel(x + shot.roi.x, y + shot.roi.y);
        // Shifting by c turns channel 0, 1 or 2 into the bits 1, 2 and 4 of the light's colours.
        if (partial_light && (channels & (1 << c)) == 0) v = dark_[i];
        v *= tint[c] * shot.balance[c];
      } else if (tinted && colour_camera) {
        v *= luma_tint;
      }
      // Clamping first keeps the table index within 0 to 255 after tint and balance have scaled
      // the level.
      out[i] = curve[Clamp(v)];
    }
  }
}

}  // namespace Zelk::Sim
