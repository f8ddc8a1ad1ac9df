// ".bin" raw-capture files come from anywhere: both loaders must refuse, never overrun, whatever the
// bytes. The loaders read a path, so each input is written to one temporary file first.
#include <unistd.h>
#include <zelk/encoded_images.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiet_log.h"

namespace {

std::string& InputPathStore() {
  static std::string path;
  return path;
}

void RemoveInput() { unlink(InputPathStore().c_str()); }

// One file per run, removed when the run ends.
const std::string& InputPath() {
  std::string& path = InputPathStore();
  if (path.empty()) {
    char pattern[] = "/tmp/zelk-encoded-fuzz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
    std::atexit(RemoveInput);
  }
  return path;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void DestroyAll(std::vector<Zelk::Image>& images) {
  for (const Zelk::Image& image : images) Zelk::Image::Destroy(image, true);
  images.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  int header[5], right_header[5];
  double camera[30], right_camera[30], model[64];
  std::vector<Zelk::Image> left, right;
  if (Zelk::LoadEncodedSoloImagesData(InputPath(), left, header, camera, model, 0) && !left.empty()) {
    Zelk::Image decoded = Zelk::GetDecodedRawImage(left.front(), left.back());
    Zelk::Image::Destroy(decoded, true);
  }
  DestroyAll(left);
  Zelk::LoadEncodedDuetImagesData(InputPath(), left, right, header, right_header, camera, right_camera, 0);
  DestroyAll(left);
  DestroyAll(right);
  return 0;
}
