/*
 * Traces the scene once per camera, then makes 8-bit fringe images from the stored light. Prepare
 * has to succeed first: it fills, per pixel, the ambient light, the projector light and the
 * projector row that RenderSecondary reads. RenderDuetStack takes its main images from
 * SceneRenderer and its secondary ones from RenderSecondary, group by group, under one running
 * image number that feeds the noise.
 */
#include "sim/render/stereo_renderer.h"

#include <cmath>
#include <limits>

#include "sim/render/scene_hit.h"
#include "sim/render/sensor_noise.h"

namespace Zelk::Sim {
namespace {

// Images of the right camera draw other noise than the left camera's at the same pixel.
constexpr uint32_t kRightNoiseOffset = 100000;

}  // namespace

bool StereoRenderer::Prepare(const Rig& rig, std::string* error) {
  if (rig.cameras.size() != 2) {
    *error = "a stereo rig has two cameras";
    return false;
  }
  const ProjectorRig& p = rig.projector;
  const Eigen::Vector3d projector_centre = p.pose.Centre();
  for (int k = 0; k < 2; ++k) {
    if (!cameras_[k].Prepare(rig, k, Roi{}, error)) return false;
    const SceneRenderer& cam = cameras_[k];
    const int w = cam.width();
    const int h = cam.height();
    const size_t n = static_cast<size_t>(w) * h;
    // NaN marks a pixel without projector light, and RenderSecondary tests for it; every early
    // exit below relies on these defaults.
    row_position_[k].assign(n, std::numeric_limits<double>::quiet_NaN());
    ambient_[k].assign(n, 0.0f);
    projected_[k].assign(n, 0.0f);
    const Eigen::Vector3d origin = rig.cameras[k].pose.Centre();
#pragma omp parallel for schedule(static)
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const size_t i = static_cast<size_t>(r) * w + c;
        const TruePoint t = cam.PointAt(c, r);
        if (!t.surface) continue;
        // The renderer keeps its shading to itself; the surface it found is met again for albedo and normal.
        SurfaceHit hit;
        // The direction is not normalised, so the known point lies at ray parameter 1. The range
        // ends a hair beyond it, so that rounding does not lose the hit.
        if (!NearestHit(rig.scene, origin, t.point - origin, 1e-9, 1.0 + 1e-9, &hit)) continue;
        ambient_[k][i] = static_cast<float>(hit.albedo * rig.light.ambient);
        // Ambient light is already stored here, so a shadowed pixel keeps it and lacks only the
        // fringe term.
        if (!t.lit) continue;
        const Eigen::Vector3d local = p.pose.rotation * t.point + p.pose.translation;
        double column = 0.0, row = 0.0;
        NormalisedToPixel(p.intrinsics, local.x() / local.z(), local.y() / local.z(), &column, &row);
        const Eigen::Vector3d to_point = t.point - projector_centre;
        // to_point runs from the projector to the surface, hence the minus sign: a surface facing
        // the projector squarely gives 1, one turned by 60 degrees gives 0.5.
        const double cosine = -hit.normal.dot(to_point) / to_point.norm();
        row_position_[k][i] = row;
        projected_[k][i] = static_cast<float>(hit.albedo * rig.light.projector * cosine);
      }
    }
  }
  return true;
}

// Writes one byte per sensor pixel, so `out` must have room for width × height bytes.
void StereoRenderer::RenderSecondary(int index, int fringes, double shift, const Exposure& exposure,
                                     uint32_t image_number, uint8_t* out) const {
  const SceneRenderer& cam = cameras_[index];
  const Rig& rig = cam.rig();
  const int projector_width = rig.projector.width;
  const double scale = exposure.exposure_ms * exposure.gain * rig.response.gain;
  const double full = rig.response.full_scale;
  const double gamma = rig.response.gamma;
  const double sigma = rig.noise.sigma;
  const uint64_t seed = rig.noise.seed;
  const std::vector<double>& rows = row_position_[index];
  const int64_t n = static_cast<int64_t>(rows.size());
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    double light = 0.0;
    if (!std::isnan(rows[i])) {
      const double periods = SecondaryPeriodsOfRow(projector_width, fringes, rows[i]);
      // The fringe factor runs from 0 to 1: at 2.25 periods and no shift the cosine is 0, which
      // gives half the projector light.
      light = exposure.brightness * projected_[index][i] * (0.5 + 0.5 * std::cos(2.0 * M_PI * periods + shift));
    }
    double v = scale * (ambient_[index][i] + light);
    // The curve leaves zero and full scale where they are: with gamma 0.5, a quarter of full scale
    // becomes half. Values at or below zero skip the power.
    if (gamma != 1.0 && v > 0.0) v = full * std::pow(v / full, gamma);
    // The draw is keyed by seed, image number and pixel index, so it does not hang on which thread
    // handles the pixel.
    if (sigma > 0.0) v += sigma * GaussianSample(seed, image_number, static_cast<uint64_t>(i));
    v = std::floor(v + 0.5);
    // Clamping comes before the cast because a double outside the byte range has no defined
    // conversion: 300 becomes 255 and -2 becomes 0.
    out[i] = static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
  }
}

std::vector<uint8_t> StereoRenderer::RenderDuetCapture(int index, DuetCaptureMode mode,
                                                       const std::vector<Exposure>& exposures) const {
  const DuetPatternRecords records = DuetRecords(mode, cameras_[index].rig().projector.board_projector_type);
  return RenderDuetStack(index, records.main, records.secondary, exposures);
}

std::vector<uint8_t> StereoRenderer::RenderDuetStack(int index, const PatternRecord& main_record,
                                                     const PatternRecord& secondary,
                                                     const std::vector<Exposure>& exposures) const {
  const SceneRenderer& cam = cameras_[index];
  const std::vector<Pattern> main = StackPatterns(main_record);
  // Entries 1 and 6 are where SecondaryWithFringes puts the fringe and step counts. With zero
  // fringes the phase is the same on all rows, so those images carry no stripes.
  const int secondary_fringes = secondary[1];
  const int secondary_steps = secondary[6] > 0 ? secondary[6] : 0;
  const size_t n = static_cast<size_t>(cam.width()) * cam.height();
  const size_t per_group = main.size() + static_cast<size_t>(secondary_steps);
  std::vector<uint8_t> stack(n * per_group * exposures.size());
  // The number keeps rising across exposure groups, so a pattern repeated at another exposure gets
  // its own noise.
  uint32_t image = index == 0 ? 0 : kRightNoiseOffset;
  uint8_t* out = stack.data();
  for (const Exposure& e : exposures) {
    for (const Pattern& p : main) {
      cam.RenderImage(p, e, image++, out);
      out += n;
    }
    for (int k = 0; k < secondary_steps; ++k) {
      // The steps divide one full period evenly: four steps shift by 0, 90, 180 and 270 degrees.
      RenderSecondary(index, secondary_fringes, 2.0 * M_PI * k / secondary_steps, e, image++, out);
      out += n;
    }
  }
  return stack;
}

}  // namespace Zelk::Sim
