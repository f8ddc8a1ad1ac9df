#pragma once

#include <zelk/export.h>
#include <zelk/types.h>

#include <cstdint>

namespace Zelk {

// A 2D image: a handle to rows of 8-bit pixels that the library keeps (1 or 3 bytes per pixel,
// row-major, bytes of a pixel in the order of its type's name). Copies share the image.
class ZELK_API Image : public Handle {
 public:
  // Without data the library allocates (and owns) the pixels, which are not cleared. With data
  // and own true the pixels are copied; with own false the image refers to the caller's memory,
  // which must outlive it. Returns the zero handle on failure.
  static Image Create(ImageType::Enum type, Size size, std::uint8_t* data = nullptr, bool own = true);
  // With no_reuse false an owned buffer stays with the freed slot for a later Create of the same
  // type and size; with true it is freed.
  static void Destroy(Image image, bool no_reuse = true);

  bool IsValid() const;
  Size GetSize() const;
  ImageType::Enum GetType() const;
  std::uint8_t* GetDataPtr() const;
  const std::uint8_t* GetDataConstPtr() const;

  // PNG, JPEG (quality 100) or BMP, chosen by the last three characters of path ("png", "jpg", "bmp").
  bool SaveImage(const char* path) const;
};

}  // namespace Zelk
