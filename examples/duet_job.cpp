// The Duet job: a capture from a two-camera device, as an application makes it through libZelk's
// interface. It lists the devices, opens a Duet on the first one, captures with the default options
// (points in the left camera's frame), saves the point map (PLY), the depth map (TIFF) and the left
// image (PNG) into the folder given, and closes.
//
//   duet_job OUT_DIR [RIG.json]
//
// With the rig of a simulated device it then prints how far the points lie from the rig's true
// surface where both cameras see it; only that part looks at the simulation.
#include <zelk/duet.h>
#include <zelk/system.h>

#include <Eigen/Core>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "saved_capture.h"
#include "sim/render/stereo_check.h"
#include "sim/render/stereo_renderer.h"

namespace {

int Fail(const char* what) { return Example::Fail("duet_job", what); }

// The points, taken back from the left camera's frame in metres to the rig's frame in millimetres,
// against the truth that both cameras see.
bool PrintError(const std::string& rig_path, Zelk::PointMap points) {
  Zelk::Sim::Rig rig;
  Zelk::Sim::StereoRenderer truth;
  std::string error;
  if (!Zelk::Sim::LoadRigFile(rig_path, &rig, &error) || rig.cameras.size() != 2 || !truth.Prepare(rig, &error)) {
    std::fprintf(stderr, "duet_job: %s: not a two-camera rig %s\n", rig_path.c_str(), error.c_str());
    return false;
  }
  const Zelk::Size size = points.GetSize();
  if (size.width != truth.width(0) || size.height != truth.height(0)) {
    std::fprintf(stderr, "duet_job: the point map is %d x %d, the rig's cameras %d x %d\n", size.width, size.height,
                 truth.width(0), truth.height(0));
    return false;
  }
  const Zelk::Sim::Pose& left = rig.cameras[0].pose;
  const double* xyz = points.GetPointDataConstPtr();
  std::vector<double> rig_frame(3 * static_cast<std::size_t>(size.width) * size.height);
  for (std::size_t i = 0; i < rig_frame.size() / 3; ++i) {
    const Eigen::Vector3d p = left.rotation.transpose() *
                              (Eigen::Vector3d(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) * 1000.0 - left.translation);
    for (int k = 0; k < 3; ++k) rig_frame[3 * i + k] = p[k];
  }
  const Zelk::Sim::StereoPointMapError s = Zelk::Sim::CompareStereoPointMap(truth, rig_frame.data(), 2);
  const Zelk::Sim::PointMapError& e = s.seen_by_both;
  std::printf(
      "error against the rig's surface seen by both cameras (lit pixels 2 px from any edge): coverage %.4f, rms %.4f "
      "mm, p99 %.4f mm, largest %.4f mm; shadowed pixels with a point: %d of %d\n",
      e.coverage, e.rms, e.p99, e.largest, e.dark_with_point, e.dark);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  std::printf("libZelk %s\n", Zelk::GetVersion());

  std::vector<Zelk::Device> devices;
  Zelk::SystemListDevices(&devices, Zelk::SystemListDeviceType::All);
  if (devices.empty()) return Fail("no device found");
  Zelk::Device device = devices.front();

  Zelk::Duet duet = Zelk::Duet::Create(device);
  if (!duet.IsValid()) return Fail("Duet::Create");
  if (!duet.Open()) return Fail("Duet::Open");
  const Zelk::Duet::CaptureOptions options;  // Normal mode, the left camera's frame
  if (!duet.Capture(options)) return Fail("Duet::Capture");

  const Zelk::PointMap points = duet.GetPointMap();
  const Example::CaptureFiles files{out + "/duet_points.ply", out + "/duet_depth.tiff", out + "/duet_left.png"};
  if (Example::SaveCapture("duet_job", "Normal Duet capture", files, points, duet.GetDepthMap(),
                           duet.GetImage(Zelk::CameraID_Left)) != 0)
    return 1;

  const bool compared = argc <= 2 || PrintError(argv[2], points);
  duet.Close();
  Zelk::Duet::Destroy(duet);
  Zelk::Device::Destroy(device);
  Zelk::SystemShutdown();
  return compared ? 0 : 1;
}
