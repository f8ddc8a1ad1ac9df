#include "sim/render/calibration_texts.h"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "sim/render/lens.h"
#include "sim/render/patterns.h"

namespace Zelk::Sim {
namespace {

constexpr int kTermCounts[] = {4, 6, 10, 12, 20, 30};

// The 30 terms t[k] at normalised pixel (x, y) and phase.
std::array<double, 30> Terms(double x, double y, double phase) {
  const double m[15] = {1.0,          x,         y,         x * x,         y * y,         x * y,         x * x * x,
                        x * x * y,    x * y * y, y * y * y, x * x * x * x, x * x * x * y, x * x * y * y, x * y * y * y,
                        y * y * y * y};
  std::array<double, 30> t{};
  for (int j = 0; j < 15; ++j) {
    t[2 * j] = m[j];
    t[2 * j + 1] = m[j] * phase;
  }
  return t;
}

bool CameraRay(const CameraRig& cam, double column, double row, Eigen::Vector3d* origin, Eigen::Vector3d* direction) {
  double xd = 0.0, yd = 0.0, x = 0.0, y = 0.0;
  PixelToNormalised(cam.intrinsics, column, row, &xd, &yd);
  if (!Undistort(cam.distortion, xd, yd, &x, &y)) return false;
  *origin = cam.pose.Centre();
  *direction = cam.pose.rotation.transpose() * Eigen::Vector3d(x, y, 1.0);
  return true;
}

struct Sample {
  double x, y, phase, depth;
};

std::vector<Sample> WorkingVolumeSamples(const Rig& rig, const CameraRig& cam, const DepthModel& frame) {
  const ProjectorRig& p = rig.projector;
  const PhaseLayout layout = NativePhaseLayout(p.board_projector_type);
  std::vector<Sample> samples;
  const int nc = 29, nr = 23, nd = 9;
  for (int i = 0; i < nr; ++i) {
    for (int j = 0; j < nc; ++j) {
      const double column = (cam.width - 1) * j / double(nc - 1);
      const double row = (cam.height - 1) * i / double(nr - 1);
      Eigen::Vector3d origin, direction;
      if (!CameraRay(cam, column, row, &origin, &direction)) continue;
      // Scale the ray so that one unit is one millimetre along the camera's axis.
      const Eigen::Vector3d axis = cam.pose.rotation.row(2).transpose();
      direction /= axis.dot(direction);
      for (int k = 0; k < nd; ++k) {
        const double distance = rig.near_distance + (rig.far_distance - rig.near_distance) * k / double(nd - 1);
        const Eigen::Vector3d point = origin + distance * direction;
        const Eigen::Vector3d local = p.pose.rotation * point + p.pose.translation;
        if (!(local.z() > 0.0)) continue;
        double pc = 0.0, pr = 0.0;
        NormalisedToPixel(p.intrinsics, local.x() / local.z(), local.y() / local.z(), &pc, &pr);
        // A little beyond the projector's edges keeps the fit sound up to the last lit column.
        if (pc < -0.05 * p.width || pc > 1.05 * p.width) continue;
        samples.push_back(Sample{(column - frame.c[60]) / frame.c[62], (row - frame.c[61]) / frame.c[63],
                                 PhaseOfColumn(layout, p.width, pc), point.z()});
      }
    }
  }
  return samples;
}

// Least squares of N − z·D = 0 with c0 = 1, rows weighted by 1/D of the previous round so that the residual
// approaches the depth error itself.
void FitTerms(const std::vector<Sample>& samples, int terms, DepthModel* model) {
  const int unknowns = 2 * terms - 1;
  std::vector<double> weight(samples.size(), 1.0);
  Eigen::VectorXd solution = Eigen::VectorXd::Zero(unknowns);
  for (int round = 0; round < 3; ++round) {
    Eigen::MatrixXd a(samples.size(), unknowns);
    Eigen::VectorXd b(samples.size());
    for (size_t s = 0; s < samples.size(); ++s) {
      const auto t = Terms(samples[s].x, samples[s].y, samples[s].phase);
      for (int k = 1; k < terms; ++k) a(s, k - 1) = weight[s] * t[k];
      for (int k = 0; k < terms; ++k) a(s, terms - 1 + k) = -weight[s] * samples[s].depth * t[k];
      b(s) = -weight[s];
    }
    Eigen::VectorXd norms = a.colwise().norm();
    for (int k = 0; k < unknowns; ++k) {
      if (norms(k) == 0.0) norms(k) = 1.0;
    }
    const Eigen::MatrixXd scaled = a * norms.cwiseInverse().asDiagonal();
    solution = scaled.colPivHouseholderQr().solve(b).cwiseQuotient(norms);
    for (size_t s = 0; s < samples.size(); ++s) {
      const auto t = Terms(samples[s].x, samples[s].y, samples[s].phase);
      double d = 0.0;
      for (int k = 0; k < terms; ++k) d += solution(terms - 1 + k) * t[k];
      weight[s] = std::fabs(d) > 0.0 ? 1.0 / std::fabs(d) : 1.0;
    }
  }
  for (int k = 0; k < 60; ++k) model->c[k] = 0.0;
  model->c[0] = 1.0;
  for (int k = 1; k < terms; ++k) model->c[k] = solution(k - 1);
  for (int k = 0; k < terms; ++k) model->c[30 + k] = solution(terms - 1 + k);
  // With the denominator's constant at 1 and its scale moved into the divisor, both rows carry coefficients of
  // the same size, so no term that matters falls under the 1e-6 below which a reader ignores it.
  const double d0 = model->c[30];
  if (std::fabs(d0) > 1e-12) {
    for (int k = 30; k < 60; ++k) model->c[k] /= d0;
    model->c[64] = d0;
  } else {
    model->c[64] = 1.0;
  }
  model->terms = terms;
}

}  // namespace

std::string CameraCalibrationText(const CameraRig& cam) {
  std::string text = fmt::format("{:.17g} {:.17g} {:.17g} {:.17g} {:.17g}", cam.intrinsics.fx, cam.intrinsics.fy,
                                 cam.intrinsics.skew, cam.intrinsics.cx, cam.intrinsics.cy);
  for (double d : cam.distortion) text += fmt::format(" {:.17g}", d);
  for (int i = 0; i < 9; ++i) text += fmt::format(" {:.17g}", cam.pose.rotation(i / 3, i % 3));
  for (int i = 0; i < 3; ++i) text += fmt::format(" {:.17g}", cam.pose.translation(i));
  return text;
}

int ActiveTerms(const DepthModel& m) {
  // A reader of the text counts a range of terms only when one of its coefficients exceeds 1e-6; evaluating
  // with the same count keeps our error figures honest about what such a reader computes.
  static const int kBounds[] = {0, 4, 6, 10, 12, 20, 30};
  for (int r = 6; r > 0; --r) {
    for (int k = kBounds[r - 1]; k < kBounds[r]; ++k) {
      if (std::fabs(m.c[k]) > 1e-6 || std::fabs(m.c[30 + k]) > 1e-6) return kBounds[r];
    }
  }
  return 4;
}

double EvaluateDepthModel(const DepthModel& m, double column, double row, double phase) {
  const auto t = Terms((column - m.c[60]) / m.c[62], (row - m.c[61]) / m.c[63], phase);
  double num = 0.0, den = 0.0;
  const int terms = ActiveTerms(m);
  for (int k = 0; k < terms; ++k) {
    num += m.c[k] * t[k];
    den += m.c[30 + k] * t[k];
  }
  return num / den / m.c[64];
}

bool FitDepthModel(const Rig& rig, int camera_index, DepthModel* model, std::string* error) {
  if (camera_index < 0 || camera_index >= static_cast<int>(rig.cameras.size())) {
    *error = "no such camera";
    return false;
  }
  const CameraRig& cam = rig.cameras[camera_index];
  DepthModel best;
  best.c[60] = cam.intrinsics.cx;
  best.c[61] = cam.intrinsics.cy;
  best.c[62] = cam.intrinsics.fx;
  best.c[63] = cam.intrinsics.fy;
  best.c[64] = 1.0;
  const std::vector<Sample> samples = WorkingVolumeSamples(rig, cam, best);
  if (samples.size() < 200) {
    *error = "the projector lights too little of the working volume to calibrate";
    return false;
  }
  best.largest_error = INFINITY;
  // A distorted lens bends the depth off every short model, so only the full one is worth fitting.
  for (int terms : kTermCounts) {
    if (HasDistortion(cam.distortion) && terms < 30) continue;
    DepthModel m = best;
    FitTerms(samples, terms, &m);
    m.largest_error = 0.0;
    for (const Sample& s : samples) {
      const double z = EvaluateDepthModel(m, s.x * m.c[62] + m.c[60], s.y * m.c[63] + m.c[61], s.phase);
      const double e = std::fabs(z - s.depth);
      m.largest_error = std::isnan(e) ? INFINITY : std::max(m.largest_error, e);
    }
    if (m.largest_error < best.largest_error) best = m;
    if (best.largest_error < 1e-6) break;
  }
  if (!std::isfinite(best.largest_error)) {
    *error = "the depth model does not fit the rig";
    return false;
  }
  *model = best;
  return true;
}

std::string DepthModelText(const DepthModel& m) {
  std::string text;
  for (int k = 1; k <= 64; ++k) text += fmt::format(k == 1 ? "{:.17g}" : " {:.17g}", m.c[k]);
  return text;
}

double TrueDepth(const Rig& rig, int camera_index, double column, double row, double phase) {
  const CameraRig& cam = rig.cameras[camera_index];
  const ProjectorRig& p = rig.projector;
  Eigen::Vector3d origin, direction;
  if (!CameraRay(cam, column, row, &origin, &direction)) return NAN;
  const double u = ColumnOfPhase(NativePhaseLayout(p.board_projector_type), p.width, phase);
  // The projector column u is the plane (fx, skew, cx − u) · (R·P + T) = 0.
  const Eigen::Vector3d n(p.intrinsics.fx, p.intrinsics.skew, p.intrinsics.cx - u);
  const Eigen::Vector3d nw = p.pose.rotation.transpose() * n;
  const double denom = nw.dot(direction);
  if (denom == 0.0) return NAN;
  const double t = -(nw.dot(origin) + n.dot(p.pose.translation)) / denom;
  const Eigen::Vector3d point = origin + t * direction;
  if (!(t > 0.0) || !((p.pose.rotation * point + p.pose.translation).z() > 0.0)) return NAN;
  return point.z();
}

}  // namespace Zelk::Sim
