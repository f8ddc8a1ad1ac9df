/*
 * Turns the JSON text of a rig into a Rig. The readers throw on a missing required key, a wrong
 * type or a rejected size, and ParseRig turns the exception into false and a message. Cameras,
 * projector and scene surfaces share the small readers for vectors, rotations and poses. An
 * optional key left out keeps the default of its struct. LoadRigFile adds the file's folder,
 * against which a relative trigger channel is resolved.
 */
#include <Eigen/Geometry>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "sim/render/camera_device_json.h"
#include "sim/render/rig.h"

namespace Zelk::Sim {
namespace {

using Json = nlohmann::json;

Eigen::Vector3d ReadVector(const Json& j) {
  if (!j.is_array() || j.size() != 3) throw std::invalid_argument("expected three numbers");
  return Eigen::Vector3d(j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>());
}

// Rotation about x, then y, then z (degrees), as one writes a tilt by hand.
Eigen::Matrix3d RotationFromDegrees(const Json& j) {
  const Eigen::Vector3d a = ReadVector(j) * (M_PI / 180.0);
  // The rightmost factor acts first, so the order of the product matters: with 90, 0, 90 the y
  // axis goes to z and stays there, while the reverse order would send it to -x.
  return (Eigen::AngleAxisd(a.z(), Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(a.y(), Eigen::Vector3d::UnitY()) *
          Eigen::AngleAxisd(a.x(), Eigen::Vector3d::UnitX()))
      .toRotationMatrix();
}

// The angles win when both keys are present, and with neither the result is the identity. The nine
// numbers are row by row (number 3 lands in row 1, column 0) and are used as given, so they must
// form a true rotation: other code takes the transpose as the inverse.
Eigen::Matrix3d ReadRotation(const Json& j) {
  if (j.contains("rotation_deg")) return RotationFromDegrees(j.at("rotation_deg"));
  Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
  if (j.contains("rotation")) {
    const Json& m = j.at("rotation");
    if (!m.is_array() || m.size() != 9) throw std::invalid_argument("rotation needs nine numbers");
    for (int i = 0; i < 9; ++i) r(i / 3, i % 3) = m.at(i).get<double>();
  }
  return r;
}

// Two ways to place a device. With a position, look_at is required and any rotation or translation
// beside it is ignored; otherwise the world-to-device rotation and translation are read directly,
// each defaulting to no change.
Pose ReadPose(const Json& j) {
  if (j.contains("position")) {
    const Eigen::Vector3d down = j.contains("down") ? ReadVector(j.at("down")) : Eigen::Vector3d::UnitY();
    return Pose::LookAt(ReadVector(j.at("position")), ReadVector(j.at("look_at")), down);
  }
  Pose pose;
  pose.rotation = ReadRotation(j);
  if (j.contains("translation")) pose.translation = ReadVector(j.at("translation"));
  return pose;
}

Intrinsics ReadIntrinsics(const Json& j) {
  Intrinsics k;
  k.fx = j.at("fx").get<double>();
  k.fy = j.at("fy").get<double>();
  k.skew = j.value("skew", 0.0);
  k.cx = j.at("cx").get<double>();
  k.cy = j.at("cy").get<double>();
  return k;
}

CameraRig ReadCamera(const Json& j) {
  CameraRig c;
  c.serial = j.value("serial", c.serial);
  c.width = j.at("width").get<int>();
  c.height = j.at("height").get<int>();
  c.intrinsics = ReadIntrinsics(j.at("intrinsics"));
  if (j.contains("distortion")) {
    const Json& d = j.at("distortion");
    if (!d.is_array() || d.size() > 13) throw std::invalid_argument("distortion holds at most 13 numbers");
    // A shorter list fills the leading coefficients and leaves the rest at their initial values.
    for (size_t i = 0; i < d.size(); ++i) c.distortion[i] = d.at(i).get<double>();
  }
  if (j.contains("pose")) c.pose = ReadPose(j.at("pose"));
  c.device = ReadCameraDevice(j);
  if (c.width <= 0 || c.height <= 0 || c.width > 65536 || c.height > 65536) {
    throw std::invalid_argument("camera size out of range");
  }
  return c;
}

BoardWiring ReadBoardWiring(const Json& j, const std::string& base_dir) {
  BoardWiring b;
  b.trigger_channel = j.value("trigger_channel", b.trigger_channel);
  if (!b.trigger_channel.empty() && !base_dir.empty()) {
    // Joining keeps an absolute channel as it is, while "../line" under "/rigs/a" becomes
    // "/rigs/line". An empty channel must skip this, or it would turn into the folder itself and
    // no longer mean that there is no trigger line.
    b.trigger_channel = (std::filesystem::path(base_dir) / b.trigger_channel).lexically_normal().string();
  }
  b.hardware_version = j.value("hardware_version", b.hardware_version);
  return b;
}

void ReadRig(const Json& j, const std::string& base_dir, Rig* rig) {
  // A default Rig already holds one camera, which would otherwise stay in front of those from the
  // file and shift their indices.
  rig->cameras.clear();
  for (const Json& c : j.at("cameras")) rig->cameras.push_back(ReadCamera(c));
  if (rig->cameras.empty()) throw std::invalid_argument("a rig needs a camera");
  if (j.contains("board")) rig->board = ReadBoardWiring(j.at("board"), base_dir);

  const Json& p = j.at("projector");
  rig->projector.width = p.at("width").get<int>();
  rig->projector.height = p.at("height").get<int>();
  rig->projector.intrinsics = ReadIntrinsics(p.at("intrinsics"));
  if (p.contains("pose")) rig->projector.pose = ReadPose(p.at("pose"));
  rig->projector.board_projector_type = p.value("board_projector_type", rig->projector.board_projector_type);
  if (rig->projector.width <= 0 || rig->projector.height <= 0) throw std::invalid_argument("projector size");

  if (j.contains("scene")) {
    const Json& s = j.at("scene");
    // A missing list reads as an empty one. The order within each list is kept because it sets the
    // surface index: with two planes, the first sphere is surface 2.
    for (const Json& e : s.value("planes", Json::array())) {
      PlaneSurface plane;
      plane.point = ReadVector(e.at("point"));
      // The renderer takes the incidence cosine straight from this normal, so one of length 2
      // would double the projected light.
      plane.normal = ReadVector(e.at("normal")).normalized();
      plane.albedo = e.value("albedo", plane.albedo);
      rig->scene.planes.push_back(plane);
    }
    for (const Json& e : s.value("spheres", Json::array())) {
      SphereSurface sphere;
      sphere.centre = ReadVector(e.at("centre"));
      sphere.radius = e.at("radius").get<double>();
      sphere.albedo = e.value("albedo", sphere.albedo);
      rig->scene.spheres.push_back(sphere);
    }
    for (const Json& e : s.value("boxes", Json::array())) {
      BoxSurface box;
      box.centre = ReadVector(e.at("centre"));
      // The file gives full edge lengths: a size of 40 becomes 20 on either side of the centre.
      box.half_size = ReadVector(e.at("size")) * 0.5;
      box.rotation = ReadRotation(e);
      box.albedo = e.value("albedo", box.albedo);
      rig->scene.boxes.push_back(box);
    }
  }
  if (j.contains("light")) {
    rig->light.ambient = j.at("light").value("ambient", rig->light.ambient);
    rig->light.projector = j.at("light").value("projector", rig->light.projector);
    if (j.at("light").contains("tint")) {
      const Json& tint = j.at("light").at("tint");
      if (!tint.is_array() || tint.size() != 3)
        throw std::runtime_error("light tint needs three numbers (red, green, blue)");
      for (size_t c = 0; c < 3; ++c) rig->light.tint[c] = tint.at(c).get<double>();
    }
  }
  if (j.contains("response")) {
    rig->response.gain = j.at("response").value("gain", rig->response.gain);
    rig->response.gamma = j.at("response").value("gamma", rig->response.gamma);
    rig->response.full_scale = j.at("response").value("full_scale", rig->response.full_scale);
  }
  if (j.contains("noise")) {
    rig->noise.sigma = j.at("noise").value("sigma", rig->noise.sigma);
    rig->noise.seed = j.at("noise").value("seed", rig->noise.seed);
  }
  if (j.contains("working_distance")) {
    rig->near_distance = j.at("working_distance").value("near", rig->near_distance);
    rig->far_distance = j.at("working_distance").value("far", rig->far_distance);
  }
  // Checked even when the file sets just one end, since the other keeps its default: a near of 950
  // fails against the default far of 900.
  if (!(rig->near_distance > 0.0 && rig->far_distance > rig->near_distance)) {
    throw std::invalid_argument("working distance needs 0 < near < far");
  }
}

}  // namespace

// The rows of the rotation are the device's axes in world coordinates: z towards the target, x
// across, y as close to down as a right angle to z allows. So down need not be perpendicular to
// the view, but it must not be parallel to it, and the target must differ from the position.
// Looking along +z with down +y gives x = y × z = +x, hence the identity. The translation sends
// the position itself to the device origin.
Pose Pose::LookAt(const Eigen::Vector3d& position, const Eigen::Vector3d& target, const Eigen::Vector3d& down) {
  const Eigen::Vector3d z = (target - position).normalized();
  const Eigen::Vector3d x = down.cross(z).normalized();
  const Eigen::Vector3d y = z.cross(x);
  Pose pose;
  pose.rotation.row(0) = x;
  pose.rotation.row(1) = y;
  pose.rotation.row(2) = z;
  pose.translation = -pose.rotation * position;
  return pose;
}

bool ParseRig(const std::string& text, Rig* rig, std::string* error, const std::string& base_dir) {
  try {
    // Filled apart from *rig, so a failure halfway leaves the caller's rig untouched and a success
    // keeps none of its old values.
    Rig parsed;
    ReadRig(Json::parse(text), base_dir, &parsed);
    *rig = std::move(parsed);
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

bool LoadRigFile(const std::string& path, Rig* rig, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // A bare file name has an empty parent folder, and the trigger channel then stays exactly as
  // written.
  return ParseRig(buffer.str(), rig, error, std::filesystem::path(path).parent_path().string());
}

// A board_index of 0 counts as not set and falls back on the camera's place in the rig. The result
// is 0 for a camera outside the rig, or for a third or later one without its own index.
int BoardIndexOf(const Rig& rig, int camera) {
  if (camera < 0 || camera >= static_cast<int>(rig.cameras.size())) return 0;
  const int own = rig.cameras[static_cast<size_t>(camera)].device.board_index;
  if (own != 0) return own;
  return camera == 0 ? 4 : (camera == 1 ? 2 : 0);
}

}  // namespace Zelk::Sim
