/*
 * Saves a point map to a .ply file, with colours when a valid image is passed. Save rejects a bad
 * name, image, size or unit before it allocates anything, then copies the points out of the shared
 * slot store under that store's lock. WritePly runs after the lock is released, so slow disk work
 * does not block other users of the store.
 */
#include "foundation/log.h"
#include "foundation/ply_writer.h"
#include "foundation/point_map_store.h"

#include <zelk/point_map.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Zelk {
namespace {

// Needs length >= 4, since length - 4 would wrap around on a shorter name; Save checks this first.
// The suffix is compared in lower case, so "a.PLY" passes.
bool EndsWithPly(const char* filename, std::size_t length) {
  std::string tail(filename + length - 4, 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ply";
}

// Blue, green, red per pixel from an image of any type.
std::vector<std::uint8_t> ColoursOf(const std::uint8_t* pixels, ImageType::Enum type, std::size_t count) {
  std::vector<std::uint8_t> bgr(3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* out = &bgr[3 * i];
    switch (type) {
      case ImageType::Mono8: out[0] = out[1] = out[2] = pixels[i]; break;
      case ImageType::RGB8:
        out[0] = pixels[3 * i + 2];
        out[1] = pixels[3 * i + 1];
        out[2] = pixels[3 * i];
        break;
      default: std::memcpy(out, pixels + 3 * i, 3); break;
    }
  }
  return bgr;
}

}  // namespace

bool PointMap::Save(const char* filename, PointMapUnit::Enum unit, bool isBinary, const Image& image) {
  const std::size_t length = filename == nullptr ? 0 : std::strlen(filename);
  if (length < 4) {
    ZELK_LOG_WARN("FileName is invalid");
    return false;
  }
  const bool coloured = image.IsValid();
  const std::uint8_t* pixels = coloured ? image.GetDataConstPtr() : nullptr;
  if (coloured && pixels == nullptr) {
    ZELK_LOG_WARN("rawImage data empty");
    return false;
  }
  if (!EndsWithPly(filename, length)) {
    ZELK_LOG_WARN("Data format is invalid .Only support .ply");
    return false;
  }
  const Size size = GetSize();
  if (coloured) {
    const Size image_size = image.GetSize();
    if (image_size.width != size.width || image_size.height != size.height) {
      ZELK_LOG_WARN("rawImage's size needs to be same with PointMap.");
      return false;
    }
  }
  if (unit != PointMapUnit::Meter && unit != PointMapUnit::Millimeter) {
    ZELK_LOG_WARN("Invalid PointMapUnit");
    return false;
  }

  // The cloud only points into xyz and bgr, so both are declared outside the try block and stay
  // alive until WritePly returns.
  PlyCloud cloud;
  std::vector<float> xyz;
  std::vector<std::uint8_t> bgr;
  try {
    cloud.unit = unit;
    cloud.binary = isBinary;
    {
      PointMapSystem& system = PointMaps();
      auto lock = system.Lock();
      // An invalid map would give an empty cloud that looks like a successful save.
      if (!system.IsValid(*this)) {
        ZELK_LOG_WARN("PointMap not valid");
        return false;
      }
      const PointMapSlot& record = system.At(slot);
      cloud.count = static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height);
      // Scaling is done in double before narrowing to float: a coordinate of 0.5 is written as 500
      // for Millimeter and as 0.5 for Meter.
      const double scale = unit == PointMapUnit::Millimeter ? 1000.0 : 1.0;
      xyz.resize(3 * cloud.count);
      for (std::size_t i = 0; i < xyz.size(); ++i) xyz[i] = static_cast<float>(record.points[i] * scale);
    }
    cloud.xyz = xyz.data();
    if (coloured) {
      // ColoursOf reads cloud.count pixels, which is why the image size had to match the map's
      // above.
      bgr = ColoursOf(pixels, image.GetType(), cloud.count);
      cloud.bgr = bgr.data();
    }
  } catch (const std::bad_alloc&) {
    ZELK_LOG_WARN("Can not allocate memory : {0}!", 3 * cloud.count);
    return false;
  }
  if (!WritePly(filename, cloud)) {
    ZELK_LOG_WARN("Can not write file {0}", filename);
    return false;
  }
  return true;
}

}  // namespace Zelk
