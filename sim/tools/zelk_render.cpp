// Renders a Solo capture of a rig and writes its calibration texts, for looking at stacks by eye and for feeding
// other tools: zelk_render RIG.json OUT_DIR [--mode normal|fast|ultra|anti] [--roi X,Y,W,H]
// [--exposures E1[,E2[,E3]]] [--camera INDEX]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/render/calibration_texts.h"
#include "sim/render/renderer.h"

namespace {

using namespace Zelk::Sim;

// An unknown word returns false and leaves *mode unchanged.
bool ParseMode(const std::string& text, SoloCaptureMode* mode) {
  if (text == "normal")
    *mode = SoloCaptureMode::Normal;
  else if (text == "fast")
    *mode = SoloCaptureMode::Fast;
  else if (text == "ultra")
    *mode = SoloCaptureMode::Ultra;
  else if (text == "anti")
    *mode = SoloCaptureMode::AntiInterReflection;
  else
    return false;
  return true;
}

// Text that is not a number reads as 0, and so does an empty item between commas: "1,,2" gives 1,
// 0, 2. An empty string gives an empty list, which callers catch by checking the size.
std::vector<double> ParseNumbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

// A file that cannot be opened also ends in false, because the stream stays in its failed state
// through the write.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text << "\n";
  return static_cast<bool>(out);
}

bool WritePgm(const std::string& path, const uint8_t* pixels, int width, int height) {
  // Binary mode matters because pixel bytes can equal a newline, which text mode would translate
  // on some platforms.
  std::ofstream out(path, std::ios::binary);
  // The header gives the binary greymap type, the size and the largest value. One byte per pixel
  // follows, row by row, so `pixels` must hold width × height bytes.
  out << "P5\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(width) * height);
  return static_cast<bool>(out);
}

// Status 2 marks a bad command line; failures while loading, fitting or writing exit with 1.
int Usage() {
  std::fprintf(stderr,
               "usage: zelk_render RIG.json OUT_DIR [--mode normal|fast|ultra|anti] [--roi X,Y,W,H] "
               "[--exposures E1[,E2[,E3]]] [--camera INDEX]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string rig_path = argv[1];
  const std::string out_dir = argv[2];
  SoloCaptureMode mode = SoloCaptureMode::Normal;
  Roi roi;
  // Without --exposures a single group is rendered with the default Exposure.
  std::vector<Exposure> exposures{Exposure{}};
  int camera = 0;
  // Options come as name and value pairs, hence the step of two; the bound keeps argv[i + 1]
  // within the arguments.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--mode") {
      if (!ParseMode(value, &mode)) return Usage();
    } else if (key == "--roi") {
      const std::vector<double> v = ParseNumbers(value);
      if (v.size() != 4) return Usage();
      // Fractions are cut off, not rounded: 40.9 becomes 40.
      roi = Roi{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
    } else if (key == "--exposures") {
      // The default has to go first, or it would be rendered as an additional group. "5,20" then
      // gives two groups, with the other exposure factors at 1.
      exposures.clear();
      for (double e : ParseNumbers(value)) exposures.push_back(Exposure{e, 1.0, 1.0});
      if (exposures.empty() || exposures.size() > 3) return Usage();
    } else if (key == "--camera") {
      camera = std::atoi(value.c_str());
    } else {
      return Usage();
    }
  }

  Rig rig;
  std::string error;
  SceneRenderer renderer;
  DepthModel model;
  // The order matters: the rig must be loaded before the renderer and the depth fit can use it.
  // Evaluation stops at the first failure, so `error` holds that step's message.
  if (!LoadRigFile(rig_path, &rig, &error) || !renderer.Prepare(rig, camera, roi, &error) ||
      !FitDepthModel(rig, camera, &model, &error)) {
    std::fprintf(stderr, "zelk_render: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> stack = renderer.RenderSoloCapture(mode, exposures);
  // Bytes per image, so stack.size() / n is the number of images over all exposure groups.
  const size_t n = static_cast<size_t>(renderer.width()) * renderer.height();
  bool ok = WriteText(out_dir + "/param_535a.txt", CameraCalibrationText(rig.cameras[camera])) &&
            WriteText(out_dir + "/param_norm.txt", DepthModelText(model));
  // Numbering runs on through the groups: if a mode has 20 images per group, the second exposure
  // starts at image_20. The first failed write ends the loop.
  for (size_t k = 0; ok && k < stack.size() / n; ++k) {
    char name[32];
    // Two digits keep names in capture order when sorted; the width is a minimum, so image 100
    // would simply get three.
    std::snprintf(name, sizeof name, "/image_%02zu.pgm", k);
    ok = WritePgm(out_dir + name, stack.data() + k * n, renderer.width(), renderer.height());
  }
  if (!ok) {
    std::fprintf(stderr, "zelk_render: cannot write into %s\n", out_dir.c_str());
    return 1;
  }
  std::printf("%s: %zu images of %dx%d, depth model of %d terms (largest fit error %.3g mm)\n",
              SoloCaptureModeName(mode), stack.size() / n, renderer.width(), renderer.height(), model.terms,
              model.largest_error);
  return 0;
}
