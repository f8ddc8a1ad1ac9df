// Reconstructions of rendered scenes, compared point by point with the scene itself.
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Geometry>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sim/render/point_map_check.h"
#include "sim/render/solo_rig.h"
#include "sim/session/solo_session.h"

namespace Zelk::Sim {
namespace {

const SoloCaptureMode kModes[] = {SoloCaptureMode::Normal, SoloCaptureMode::Fast, SoloCaptureMode::Ultra,
                                  SoloCaptureMode::AntiInterReflection};
const Exposure kShort{11.0, 1.0, 1.0};

// Pixels nearer than this to a surface or shadow edge are not compared: the 3 × 3 mean before decoding and
// the Gray-code region clean-up legitimately mix both sides of an edge.
constexpr int kEdgeMargin = 2;

// What a sound engine achieves on a noise-free scene at 500 mm, with margin. The only error source there is
// the 8-bit rounding of the fringes, about 1/1000 of a period: hundredths of a millimetre. Depth resolution
// falls with the square of the distance, so the bounds grow with it.
struct Bounds {
  double rms;
  double p99;
  double largest;
};

Bounds Scaled(const Bounds& b, double distance) {
  const double f = (distance / 500.0) * (distance / 500.0);
  return Bounds{b.rms * f, b.p99 * f, b.largest * f};
}

// Anti-inter-reflection decoding cleans each Gray-code bit plane of 4-connected regions smaller than the image
// height. A stripe that an image corner, or the image border together with an occluding object, cuts down to
// such a fragment is flipped, and its pixels take a neighbouring fringe order (on a plane at 500 mm tilted 25
// degrees: pixels (0, 0..5) and (319, 254..255), 20 mm off). The truth disagrees there; we bound how often,
// and judge the mode by its 99th percentile instead of its largest error.
constexpr double kCleanUpLossPerMille = 10.0;

void ExpectWithin(SoloCaptureMode mode, const PointMapError& e, const Bounds& b) {
  EXPECT_EQ(e.dark_with_point, 0);
  EXPECT_LT(e.p99, b.p99);
  if (mode == SoloCaptureMode::AntiInterReflection) {
    EXPECT_LE(e.gross, kCleanUpLossPerMille * e.compared / 1000.0);
    return;
  }
  EXPECT_EQ(e.gross, 0);
  EXPECT_LT(e.rms, b.rms);
  EXPECT_LT(e.largest, b.largest);
}

std::string Describe(SoloCaptureMode mode, const std::string& what, const PointMapError& e) {
  return std::string(SoloCaptureModeName(mode)) + ", " + what + ": compared " + std::to_string(e.compared) +
         ", coverage " + std::to_string(e.coverage) + ", rms " + std::to_string(e.rms) + ", p99 " +
         std::to_string(e.p99) + ", largest " + std::to_string(e.largest) + ", order errors " +
         std::to_string(e.gross) + ", shadowed " + std::to_string(e.dark) + " (with a point " +
         std::to_string(e.dark_with_point) + ")";
}

PlaneSurface TiltedPlane(double distance, double tilt_x_deg, double tilt_y_deg, double albedo = 0.8) {
  PlaneSurface p;
  p.point = Eigen::Vector3d(0.0, 0.0, distance);
  p.normal = Eigen::AngleAxisd(tilt_y_deg * M_PI / 180.0, Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(tilt_x_deg * M_PI / 180.0, Eigen::Vector3d::UnitX()) * Eigen::Vector3d(0, 0, -1);
  p.albedo = albedo;
  return p;
}

Scene PlaneScene(double distance, double tilt_x, double tilt_y) {
  Scene s;
  s.planes.push_back(TiltedPlane(distance, tilt_x, tilt_y));
  return s;
}

// A ball in front of a plane, which it shadows.
Scene SphereScene() {
  Scene s;
  s.planes.push_back(TiltedPlane(650.0, 0.0, 10.0));
  SphereSurface ball;
  ball.centre = Eigen::Vector3d(5.0, 0.0, 530.0);
  ball.radius = 60.0;
  s.spheres.push_back(ball);
  return s;
}

// A 30 mm step: a block standing on a plane at 600 mm; its side wall casts a shadow strip.
Scene StepScene() {
  Scene s;
  s.planes.push_back(TiltedPlane(600.0, 0.0, 0.0));
  BoxSurface block;
  block.centre = Eigen::Vector3d(30.0, 0.0, 585.0);
  block.half_size = Eigen::Vector3d(60.0, 200.0, 15.0);
  block.albedo = 0.6;
  s.boxes.push_back(block);
  return s;
}

// One open context per lens, reused by every capture as the device model reuses it.
struct Device {
  Rig rig;
  SoloSession session;
};

// board_projector_type: 2 lays the patterns 1280 wide with a margin of 40, 1 896 wide with a margin of 21,
// 4 without margin in 128 periods (Ultra and AntiInterReflection).
Device& OpenDevice(bool distorted, int board_projector_type = 2) {
  static std::unique_ptr<Device> devices[2][5];
  std::unique_ptr<Device>& d = devices[distorted ? 1 : 0][board_projector_type];
  if (!d) {
    // The suite runs many test programs side by side; a team of three keeps the machine from thrashing and
    // still splits rows unevenly, as the static split must handle.
    omp_set_num_threads(3);
    d = std::make_unique<Device>();
    SoloRigOptions options;
    if (distorted) {
      options.radial_distortion = -0.2;
      options.tangential_distortion = 0.002;
    }
    options.board_projector_type = board_projector_type;
    d->rig = MakeSoloRig(options);
    d->rig.cameras[0].serial =
        std::string(distorted ? "SIM-SCENE-DISTORTED-" : "SIM-SCENE-") + std::to_string(board_projector_type);
    std::string error;
    EXPECT_TRUE(d->session.Open(d->rig, &error)) << error;
  }
  return *d;
}

PointMapError CaptureScene(Device& device, const Scene& scene, SoloCaptureMode mode,
                           const std::vector<Exposure>& exposures, const Roi& roi = Roi{},
                           std::vector<double>* points = nullptr, double noise = 0.0) {
  Rig rig = device.rig;
  rig.scene = scene;
  rig.noise.sigma = noise;
  SceneRenderer renderer;
  std::string error;
  EXPECT_TRUE(renderer.Prepare(rig, 0, roi, &error)) << error;
  std::vector<double> xyz;
  EXPECT_TRUE(device.session.Capture(renderer, mode, exposures, &xyz, &error)) << error;
  if (xyz.empty()) return PointMapError{};
  if (points != nullptr) *points = xyz;
  return ComparePointMap(renderer, xyz.data(), kEdgeMargin);
}

TEST(SoloScene, PlaneAtSeveralTiltsAndDistancesInEveryMode) {
  struct Case {
    double distance, tilt_x, tilt_y;
  };
  const Case cases[] = {{500, 0, 0}, {500, -10, 30}, {380, 15, -20}, {850, 0, 25}};
  const Bounds at_500{0.03, 0.08, 0.15};
  Device& device = OpenDevice(false);
  // Modes outside, so that the context keeps its analyser across scenes as it does across captures.
  for (SoloCaptureMode mode : kModes) {
    for (const Case& c : cases) {
      const PointMapError e = CaptureScene(device, PlaneScene(c.distance, c.tilt_x, c.tilt_y), mode, {kShort});
      SCOPED_TRACE(Describe(mode,
                            "plane at " + std::to_string(c.distance) + " mm tilted " + std::to_string(c.tilt_x) + "/" +
                                std::to_string(c.tilt_y) + " degrees",
                            e));
      EXPECT_GT(e.compared, 80000);
      EXPECT_GT(e.coverage, 0.995);
      ExpectWithin(mode, e, Scaled(at_500, c.distance));
    }
  }
}

TEST(SoloScene, EveryProjectorLayoutOfTheBoard) {
  // Each board type gives the records their own margin and phase scale; one calibration serves every mode.
  for (int board : {1, 4}) {
    Device& device = OpenDevice(false, board);
    for (SoloCaptureMode mode : kModes) {
      const PointMapError e = CaptureScene(device, PlaneScene(500.0, 10.0, -10.0), mode, {kShort});
      SCOPED_TRACE(Describe(mode, "plane, board projector type " + std::to_string(board), e));
      EXPECT_GT(e.coverage, 0.995);
      ExpectWithin(mode, e, Bounds{0.03, 0.08, 0.15});
    }
  }
}

TEST(SoloScene, ShapesInEveryModeWithAndWithoutDistortion) {
  // The 3 × 3 mean that Normal mode applies before decoding bends the phase where fringes crowd on the
  // sphere's oblique flanks; the Gray-code modes decode the raw images.
  const Bounds smoothed{0.08, 0.35, 1.5};
  const Bounds raw{0.05, 0.12, 0.6};
  struct Case {
    const char* name;
    Scene (*make)();
    bool distorted;
  };
  const Case cases[] = {{"sphere", &SphereScene, false},
                        {"step", &StepScene, false},
                        {"sphere through a distorted lens", &SphereScene, true}};
  for (SoloCaptureMode mode : kModes) {
    for (const Case& c : cases) {
      const Scene scene = c.make();
      const PointMapError e = CaptureScene(OpenDevice(c.distorted), scene, mode, {kShort});
      SCOPED_TRACE(Describe(mode, c.name, e));
      EXPECT_GT(e.coverage, 0.99);
      ExpectWithin(mode, e, mode == SoloCaptureMode::Normal ? smoothed : raw);
      if (scene.planes.size() + scene.spheres.size() + scene.boxes.size() > 1) {
        EXPECT_GT(e.dark, 500);
      }
    }
  }
}

TEST(SoloScene, RegionOfInterestGivesTheFullSensorsPoints) {
  Device& device = OpenDevice(true);
  const Roi roi{70, 50, 180, 140};
  const Scene scene = SphereScene();
  for (SoloCaptureMode mode : kModes) {
    std::vector<double> part;
    const PointMapError e = CaptureScene(device, scene, mode, {kShort}, roi, &part);
    SCOPED_TRACE(Describe(mode, "sphere in a region of interest", e));
    EXPECT_GT(e.compared, 20000);
    EXPECT_GT(e.coverage, 0.99);
    ExpectWithin(mode, e, mode == SoloCaptureMode::Normal ? Bounds{0.1, 0.4, 1.5} : Bounds{0.05, 0.12, 0.6});
    if (mode != SoloCaptureMode::Normal && mode != SoloCaptureMode::Ultra) continue;
    // Away from the region's border every point is the one the full sensor gives at that sensor pixel.
    std::vector<double> full;
    CaptureScene(device, scene, mode, {kShort}, Roi{}, &full);
    int same = 0;
    for (int r = 3; r < roi.height - 3; ++r) {
      for (int c = 3; c < roi.width - 3; ++c) {
        const size_t i = 3 * (static_cast<size_t>(r) * roi.width + c);
        const size_t j = 3 * (static_cast<size_t>(r + roi.y) * device.rig.cameras[0].width + (c + roi.x));
        if (std::isnan(part[i + 2]) && std::isnan(full[j + 2])) continue;
        ++same;
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(part[i + k], full[j + k], 1e-9) << "column " << c << " row " << r;
      }
    }
    EXPECT_GT(same, 20000);
  }
}

// A bright plane and a nearly black sphere: the short exposure loses the sphere in the rounding, the long one
// saturates the plane.
Scene HighContrastScene() {
  Scene s;
  s.planes.push_back(TiltedPlane(620.0, 5.0, 5.0, 0.95));
  SphereSurface ball;
  ball.centre = Eigen::Vector3d(0.0, 0.0, 540.0);
  ball.radius = 45.0;
  ball.albedo = 0.012;
  s.spheres.push_back(ball);
  return s;
}

struct HdrResult {
  PointMapError plane;
  PointMapError sphere;
};

HdrResult CaptureHighContrast(SoloCaptureMode mode, const std::vector<Exposure>& exposures) {
  Device& device = OpenDevice(false);
  Rig rig = device.rig;
  rig.scene = HighContrastScene();
  SceneRenderer renderer;
  std::string error;
  // A region around the sphere keeps the three-exposure stacks small.
  EXPECT_TRUE(renderer.Prepare(rig, 0, Roi{60, 48, 200, 160}, &error)) << error;
  std::vector<double> xyz;
  EXPECT_TRUE(device.session.Capture(renderer, mode, exposures, &xyz, &error)) << error;
  if (xyz.empty()) return HdrResult{};
  return HdrResult{ComparePointMap(renderer, xyz.data(), kEdgeMargin, 0),
                   ComparePointMap(renderer, xyz.data(), kEdgeMargin, 1)};
}

TEST(SoloScene, HdrStacksOfTwoAndThreeExposuresCoverBrightAndDark) {
  const Exposure middle{30.0, 1.0, 1.0}, slow{100.0, 1.0, 1.0};
  const HdrResult brief = CaptureHighContrast(SoloCaptureMode::Normal, {kShort});
  const HdrResult saturated = CaptureHighContrast(SoloCaptureMode::Normal, {slow});
  EXPECT_GT(brief.plane.coverage, 0.99) << Describe(SoloCaptureMode::Normal, "short exposure", brief.plane);
  EXPECT_LT(brief.sphere.coverage, 0.5) << Describe(SoloCaptureMode::Normal, "short exposure", brief.sphere);
  EXPECT_LT(saturated.plane.coverage, 0.05) << Describe(SoloCaptureMode::Normal, "long exposure", saturated.plane);
  EXPECT_GT(saturated.sphere.coverage, 0.98) << Describe(SoloCaptureMode::Normal, "long exposure", saturated.sphere);
  for (SoloCaptureMode mode : kModes) {
    for (const std::vector<Exposure>& exposures :
         {std::vector<Exposure>{kShort, slow}, std::vector<Exposure>{kShort, middle, slow}}) {
      const HdrResult r = CaptureHighContrast(mode, exposures);
      const std::string what = std::to_string(exposures.size()) + " exposures, ";
      SCOPED_TRACE(Describe(mode, what + "bright plane", r.plane));
      SCOPED_TRACE(Describe(mode, what + "dark sphere", r.sphere));
      EXPECT_GT(r.plane.coverage, 0.99);
      EXPECT_GT(r.sphere.coverage, 0.98);
      // The plane comes from the short exposure as in a single capture; the sphere from the long one, whose
      // fringes reach only about a dozen counts, so rounding weighs ten times more there.
      ExpectWithin(mode, r.plane, Scaled(Bounds{0.03, 0.08, 0.15}, 620.0));
      ExpectWithin(mode, r.sphere, Bounds{0.25, 0.8, 3.0});
    }
  }
}

TEST(SoloScene, SensorNoiseKeepsAPlaneWithinATenthOfAMillimetre) {
  Device& device = OpenDevice(false);
  for (SoloCaptureMode mode : kModes) {
    const PointMapError e = CaptureScene(device, PlaneScene(500.0, 10.0, 10.0), mode, {kShort}, Roi{}, nullptr, 1.0);
    SCOPED_TRACE(Describe(mode, "plane under noise of one count", e));
    EXPECT_GT(e.coverage, 0.99);
    ExpectWithin(mode, e, Bounds{0.1, 0.25, 0.6});
  }
}

}  // namespace
}  // namespace Zelk::Sim
