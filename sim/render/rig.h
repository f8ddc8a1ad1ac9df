#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/render/camera_device.h"
#include "sim/render/lens.h"

namespace Zelk::Sim {

// Where a device sits: a world point P has device coordinates rotation · P + translation. The world
// frame is the calibration frame, so these are exactly the R and T of the camera calibration text.
struct Pose {
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();

  Eigen::Vector3d Centre() const { return -rotation.transpose() * translation; }
  // A pose from a device position, the point it looks at and the world direction of its image rows' "down".
  static Pose LookAt(const Eigen::Vector3d& position, const Eigen::Vector3d& target, const Eigen::Vector3d& down);
};

struct CameraRig {
  std::string serial = "SIM-CAM-0";
  int width = 1280;
  int height = 1024;
  Intrinsics intrinsics;
  LensCoefficients distortion{};
  Pose pose;
  CameraDevice device;
};

// The projector shows patterns that vary along its columns only.
struct ProjectorRig {
  int width = 1280;
  int height = 800;
  Intrinsics intrinsics;
  Pose pose;
  // The board's projector type: it decides how the pattern phase is laid across the columns (1: 896-wide
  // layout with a margin of 21, 4: 128 periods with no margin, any other: 1280-wide layout with a margin of 40).
  int board_projector_type = 2;
};

struct PlaneSurface {
  Eigen::Vector3d point = Eigen::Vector3d::Zero();
  Eigen::Vector3d normal = Eigen::Vector3d::UnitZ();
  double albedo = 0.8;
};

struct SphereSurface {
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  double radius = 50.0;
  double albedo = 0.8;
};

// An oriented box: its axes are the columns of rotation, half_size along each.
struct BoxSurface {
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  Eigen::Vector3d half_size = Eigen::Vector3d::Constant(10.0);
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  double albedo = 0.8;
};

struct Scene {
  std::vector<PlaneSurface> planes;
  std::vector<SphereSurface> spheres;
  std::vector<BoxSurface> boxes;
};

// Camera counts for albedo 1 per millisecond of exposure at gain 1: ambient light, and the projector's full
// white at normal incidence.
struct Lighting {
  double ambient = 0.5;
  double projector = 20.0;
  // The colour of all light as a colour sensor's red, green and blue pixels see it; white is 1, 1, 1.
  double tint[3] = {1.0, 1.0, 1.0};
};

struct SensorResponse {
  double gain = 1.0;
  double gamma = 1.0;  // applied to the count relative to full scale; 1 keeps the response linear
  double full_scale = 255.0;
};

struct SensorNoise {
  double sigma = 0.0;  // Gaussian, in counts
  uint64_t seed = 1;
};

// What the camera simulators need to know of the board: the trigger line it drives (a folder in
// which every listening camera keeps one datagram socket; empty when the rig has no trigger line)
// and its hardware version, which decides what each pattern index projects.
struct BoardWiring {
  std::string trigger_channel;
  int hardware_version = 2;
};

struct Rig {
  std::vector<CameraRig> cameras{CameraRig{}};
  BoardWiring board;
  ProjectorRig projector;
  Scene scene;
  Lighting light;
  SensorResponse response;
  SensorNoise noise;
  // The depth range (millimetres along the camera axis) the depth model is fitted over.
  double near_distance = 300.0;
  double far_distance = 900.0;
};

// Reads a rig description (JSON text). On failure returns false and says why in *error. A relative
// trigger channel is taken relative to base_dir (the rig file's folder when loaded from a file).
bool ParseRig(const std::string& text, Rig* rig, std::string* error, const std::string& base_dir = "");
bool LoadRigFile(const std::string& path, Rig* rig, std::string* error);

// The board camera index of a rig camera: its own, else 4 for the first camera and 2 for the second.
int BoardIndexOf(const Rig& rig, int camera);

}  // namespace Zelk::Sim
