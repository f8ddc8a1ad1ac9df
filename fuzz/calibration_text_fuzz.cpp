// A camera's two calibration texts as a board keeps them: the 30-number camera text, a 0 byte,
// then the 64-number depth model. Both parsers read them; neither may overrun or end the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "quiet_log.h"
#include "reconstruction/fpp_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::size_t split = strnlen(text, size);
  const std::string camera_text(text, split);
  const std::string model_text = split < size ? std::string(text + split + 1, size - split - 1) : std::string();
  Zelk::FppCameraModel camera;
  Zelk::FppZModel model;
  Zelk::FPP_Params_Load(camera_text, model_text, camera, model, 1280, 1024);
  Zelk::FPPCameraParams_Load(camera_text, camera, 1280, 1024);
  return 0;
}
