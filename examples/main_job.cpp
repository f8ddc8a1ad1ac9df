// The main job: a Solo capture of the simulated device's demo scene, reconstructed by the engine, saved as a
// point map (PLY), a depth map (TIFF) and a texture (PNG) into the folder given, with the error against the
// scene printed at the end.
#include <zelk/system.h>
#include <zelk/types.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/image_file.h"
#include "foundation/ply_writer.h"
#include "foundation/tiff_writer.h"
#include "sim/render/point_map_check.h"
#include "sim/render/solo_rig.h"
#include "sim/session/solo_session.h"

namespace {

using namespace Zelk::Sim;

int Fail(const std::string& what) {
  std::fprintf(stderr, "main_job: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  std::printf("libZelk %s, output folder %s\n", Zelk::GetVersion(), out.c_str());

  SoloRigOptions options;
  options.width = 1280;
  options.height = 1024;
  options.radial_distortion = -0.12;
  options.tangential_distortion = 0.001;
  Rig rig = MakeSoloRig(options);
  AddDemoScene(&rig);
  rig.noise.sigma = 0.8;

  std::string error;
  SceneRenderer renderer;
  SoloSession session;
  if (!renderer.Prepare(rig, 0, Roi{}, &error) || !session.Open(rig, &error)) return Fail(error);
  const SoloCaptureMode mode = SoloCaptureMode::Normal;
  const std::vector<Exposure> exposures{Exposure{11.0, 1.0, 1.0}};
  const std::vector<uint8_t> stack = renderer.RenderSoloCapture(mode, exposures);
  std::vector<double> xyz;
  if (!session.Reconstruct(stack, Roi{}, mode, exposures, &xyz, &error)) return Fail(error);

  const int w = renderer.width();
  const int h = renderer.height();
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<float> cloud;
  std::vector<float> depth(n, NAN);
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(xyz[3 * i + 2])) continue;
    for (int k = 0; k < 3; ++k) cloud.push_back(static_cast<float>(xyz[3 * i + k]));
    depth[i] = static_cast<float>(xyz[3 * i + 2]);
  }
  // The texture: what the camera sees under the projector's full white.
  std::vector<uint8_t> texture(n);
  renderer.RenderImage(Pattern{}, exposures[0], 1000, texture.data());

  Zelk::PlyCloud ply;
  ply.count = cloud.size() / 3;
  ply.xyz = cloud.data();
  ply.unit = Zelk::PointMapUnit::Millimeter;
  ply.binary = true;
  const std::string ply_path = out + "/points.ply";
  const std::string tiff_path = out + "/depth.tiff";
  const std::string png_path = out + "/texture.png";
  if (!Zelk::WritePly(ply_path.c_str(), ply)) return Fail("cannot write " + ply_path);
  if (!Zelk::WriteFloatTiff(tiff_path.c_str(), depth.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h))) {
    return Fail("cannot write " + tiff_path);
  }
  if (!Zelk::SaveImageFile(png_path.c_str(), texture.data(), w, h, 1, Zelk::ImageFile_PNG)) {
    return Fail("cannot write " + png_path);
  }

  const PointMapError e = ComparePointMap(renderer, xyz.data(), 2);
  std::printf("%s capture of %dx%d: %zu points -> %s, %s, %s\n", SoloCaptureModeName(mode), w, h, ply.count,
              ply_path.c_str(), tiff_path.c_str(), png_path.c_str());
  std::printf(
      "error against the scene (lit pixels 2 px from any edge): coverage %.4f, rms %.4f mm, p99 %.4f mm, "
      "largest %.4f mm; shadowed pixels with a point: %d of %d\n",
      e.coverage, e.rms, e.p99, e.largest, e.dark_with_point, e.dark);
  return 0;
}
