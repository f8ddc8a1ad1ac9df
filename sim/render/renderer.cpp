#include "sim/render/renderer.h"

#include <cmath>
#include <limits>

#include "sim/render/scene_hit.h"
#include "sim/render/sensor_noise.h"

namespace Zelk::Sim {
namespace {

// The point the projector lights at the end of the ray from its centre, or false when it does not; with the
// phase and the projector row that light it.
bool ProjectorLight(const Rig& rig, const SurfaceHit& hit, const PhaseLayout& layout, double* phase,
                    double* row_position, double* cosine) {
  const ProjectorRig& p = rig.projector;
  const Eigen::Vector3d local = p.pose.rotation * hit.point + p.pose.translation;
  if (!(local.z() > 0.0)) return false;
  double column = 0.0, row = 0.0;
  NormalisedToPixel(p.intrinsics, local.x() / local.z(), local.y() / local.z(), &column, &row);
  if (column < -0.5 || column > p.width - 0.5 || row < -0.5 || row > p.height - 0.5) return false;
  const Eigen::Vector3d centre = p.pose.Centre();
  const Eigen::Vector3d to_point = hit.point - centre;
  const double length = to_point.norm();
  *cosine = -hit.normal.dot(to_point) / length;
  if (!(*cosine > 0.0)) return false;
  // Anything between the projector and the point, short of a tenth of a micrometre, casts a shadow.
  SurfaceHit blocker;
  if (NearestHit(rig.scene, centre, to_point, 1e-12, 1.0 - 1e-4 / length, &blocker)) return false;
  *phase = PhaseOfColumn(layout, p.width, column);
  *row_position = row + 0.5;
  return true;
}

}  // namespace

bool SceneRenderer::Prepare(const Rig& rig, int camera_index, const Roi& requested, std::string* error) {
  if (camera_index < 0 || camera_index >= static_cast<int>(rig.cameras.size())) {
    *error = "no camera " + std::to_string(camera_index) + " in the rig";
    return false;
  }
  const CameraRig& cam = rig.cameras[camera_index];
  Roi roi = requested;
  if (roi.width == 0) roi.width = cam.width - roi.x;
  if (roi.height == 0) roi.height = cam.height - roi.y;
  if (roi.x < 0 || roi.y < 0 || roi.width <= 0 || roi.height <= 0 || roi.x + roi.width > cam.width ||
      roi.y + roi.height > cam.height) {
    *error = "region of interest outside the sensor";
    return false;
  }
  // Per pixel the renderer keeps about 40 bytes; a quarter of a gigapixel is far beyond any sensor.
  if (static_cast<int64_t>(roi.width) * roi.height > (int64_t{1} << 28)) {
    *error = "region of interest too large to render";
    return false;
  }
  if (rig.scene.planes.size() + rig.scene.spheres.size() + rig.scene.boxes.size() > 32767) {
    *error = "too many surfaces";
    return false;
  }
  rig_ = rig;
  camera_index_ = camera_index;
  sensor_width_ = cam.width;
  roi_ = roi;
  layout_ = NativePhaseLayout(rig.projector.board_projector_type);
  const size_t n = static_cast<size_t>(roi.width) * static_cast<size_t>(roi.height);
  phase_.assign(n, NAN);
  row_position_.assign(n, NAN);
  ambient_.assign(n, 0.0f);
  projected_.assign(n, 0.0f);
  points_.assign(3 * n, NAN);
  surface_.assign(n, -1);

  const Eigen::Matrix3d to_world = cam.pose.rotation.transpose();
  const Eigen::Vector3d origin = cam.pose.Centre();
#pragma omp parallel for schedule(static)
  for (int r = 0; r < roi.height; ++r) {
    for (int c = 0; c < roi.width; ++c) {
      const size_t i = static_cast<size_t>(r) * roi.width + c;
      double xd = 0.0, yd = 0.0, x = 0.0, y = 0.0;
      PixelToNormalised(cam.intrinsics, c + roi.x, r + roi.y, &xd, &yd);
      if (!Undistort(cam.distortion, xd, yd, &x, &y)) continue;
      SurfaceHit hit;
      const Eigen::Vector3d direction = to_world * Eigen::Vector3d(x, y, 1.0);
      if (!NearestHit(rig.scene, origin, direction, 1e-9, std::numeric_limits<double>::infinity(), &hit)) continue;
      surface_[i] = static_cast<int16_t>(hit.surface);
      points_[3 * i] = hit.point.x();
      points_[3 * i + 1] = hit.point.y();
      points_[3 * i + 2] = hit.point.z();
      ambient_[i] = static_cast<float>(hit.albedo * rig.light.ambient);
      double phase = 0.0, row_position = 0.0, cosine = 0.0;
      if (ProjectorLight(rig, hit, layout_, &phase, &row_position, &cosine)) {
        phase_[i] = phase;
        row_position_[i] = row_position;
        projected_[i] = static_cast<float>(hit.albedo * rig.light.projector * cosine);
      }
    }
  }
  return true;
}

uint8_t SceneRenderer::PixelValue(int64_t i, const Pattern& pattern, const Exposure& exposure,
                                  uint32_t image_number) const {
  const SensorResponse& response = rig_.response;
  const double where = pattern.along_rows ? row_position_[i] : phase_[i];
  const double light = std::isnan(phase_[i]) ? 0.0 : exposure.brightness * projected_[i] * pattern.Value(where);
  double v = exposure.exposure_ms * exposure.gain * response.gain * (ambient_[i] + light);
  if (response.gamma != 1.0 && v > 0.0) v = response.full_scale * std::pow(v / response.full_scale, response.gamma);
  if (rig_.noise.sigma > 0.0) {
    // Noise is keyed by the sensor pixel, so a region of interest sees the same noise as the full sensor.
    const int64_t w = roi_.width;
    const uint64_t sensor_index = static_cast<uint64_t>(i / w + roi_.y) * static_cast<uint64_t>(sensor_width_) +
                                  static_cast<uint64_t>(i % w + roi_.x);
    v += rig_.noise.sigma * GaussianSample(rig_.noise.seed, image_number, sensor_index);
  }
  v = std::floor(v + 0.5);
  return static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
}

void SceneRenderer::RenderImage(const Pattern& pattern, const Exposure& exposure, uint32_t image_number,
                                uint8_t* out) const {
  const int64_t n = static_cast<int64_t>(phase_.size());
  // A small frame is drawn faster than a parallel region starts on a busy machine, and a camera that
  // draws late misses the trigger edges that follow.
  constexpr int64_t kParallelPixels = 256 * 1024;
#pragma omp parallel for schedule(static) if (n >= kParallelPixels)
  for (int64_t i = 0; i < n; ++i) out[i] = PixelValue(i, pattern, exposure, image_number);
}

std::vector<uint8_t> SceneRenderer::RenderStack(const std::vector<Pattern>& patterns,
                                                const std::vector<Exposure>& exposures) const {
  const int64_t n = static_cast<int64_t>(phase_.size());
  const size_t images = patterns.size() * exposures.size();
  std::vector<uint8_t> stack(static_cast<size_t>(n) * images);
  uint8_t* out = stack.data();
  // One parallel region for the whole stack: a region per image costs more than the image on a busy machine.
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < images; ++k) {
      out[k * n + i] =
          PixelValue(i, patterns[k % patterns.size()], exposures[k / patterns.size()], static_cast<uint32_t>(k));
    }
  }
  return stack;
}

std::vector<uint8_t> SceneRenderer::RenderSoloCapture(SoloCaptureMode mode,
                                                      const std::vector<Exposure>& exposures) const {
  return RenderStack(StackPatterns(SoloPatternRecord(mode, rig_.projector.board_projector_type)), exposures);
}

TruePoint SceneRenderer::PointAt(int column, int row) const {
  TruePoint t;
  if (column < 0 || row < 0 || column >= roi_.width || row >= roi_.height) return t;
  const size_t i = static_cast<size_t>(row) * roi_.width + column;
  t.surface = surface_[i] >= 0;
  t.surface_index = surface_[i];
  t.point = Eigen::Vector3d(points_[3 * i], points_[3 * i + 1], points_[3 * i + 2]);
  t.lit = !std::isnan(phase_[i]);
  t.phase = phase_[i];
  return t;
}

}  // namespace Zelk::Sim
