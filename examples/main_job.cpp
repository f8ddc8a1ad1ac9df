// The main job: a capture from a device, as an application makes it through libZelk's interface. It
// lists the devices, opens a Solo on the first one, captures with the default options, saves the point
// map (PLY), the depth map (TIFF) and the image (PNG) into the folder given, and closes.
//
//   main_job OUT_DIR [RIG.json]
//
// With the rig of a simulated device it then prints how far the points lie from the rig's true
// surface; only that part looks at the simulation.
#include <zelk/solo.h>
#include <zelk/system.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "saved_capture.h"
#include "sim/render/point_map_check.h"
#include "sim/render/renderer.h"

namespace {

int Fail(const char* what) { return Example::Fail("main_job", what); }

// The points against the truth of the rig's first camera over the full sensor.
bool PrintError(const std::string& rig_path, Zelk::PointMap points) {
  Zelk::Sim::Rig rig;
  Zelk::Sim::SceneRenderer truth;
  std::string error;
  if (!Zelk::Sim::LoadRigFile(rig_path, &rig, &error) || !truth.Prepare(rig, 0, Zelk::Sim::Roi{}, &error)) {
    std::fprintf(stderr, "main_job: %s: %s\n", rig_path.c_str(), error.c_str());
    return false;
  }
  const Zelk::Size size = points.GetSize();
  if (size.width != truth.width() || size.height != truth.height()) {
    std::fprintf(stderr, "main_job: the point map is %d x %d, the rig's camera %d x %d\n", size.width, size.height,
                 truth.width(), truth.height());
    return false;
  }
  const Zelk::Sim::PointMapError e = Zelk::Sim::CompareCameraPointMap(truth, points.GetPointDataConstPtr(), 2);
  std::printf(
      "error against the rig's surface (lit pixels 2 px from any edge): coverage %.4f, rms %.4f mm, p99 %.4f mm, "
      "largest %.4f mm; shadowed pixels with a point: %d of %d\n",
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
  Zelk::DeviceInfo info;
  if (!device.GetDeviceInfo(&info)) return Fail("GetDeviceInfo");
  std::printf("%zu device(s); using %s %s at %s, firmware %s\n", devices.size(), info.name, info.sn, info.port,
              info.firmware_version);

  Zelk::Solo solo = Zelk::Solo::Create(device, Zelk::CameraID_Left);
  if (!solo.IsValid()) return Fail("Solo::Create");
  if (!solo.Open()) return Fail("Solo::Open");
  const Zelk::Solo::CaptureOptions options;  // Normal mode
  if (!solo.Capture(options)) return Fail("Solo::Capture");

  const Zelk::PointMap points = solo.GetPointMap();
  const Example::CaptureFiles files{out + "/points.ply", out + "/depth.tiff", out + "/image.png"};
  if (Example::SaveCapture("main_job", "Normal capture", files, points, solo.GetDepthMap(), solo.GetImage()) != 0)
    return 1;

  const bool compared = argc <= 2 || PrintError(argv[2], points);
  solo.Close();
  Zelk::Solo::Destroy(solo);
  Zelk::Device::Destroy(device);
  Zelk::SystemShutdown();
  return compared ? 0 : 1;
}
