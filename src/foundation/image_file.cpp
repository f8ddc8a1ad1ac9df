/*
 * Saves 8-bit pixels as PNG, JPEG or BMP through the stb_image_write encoders. Image::SaveImage
 * picks the format from the path's ending, brings the pixels into red-first order and calls
 * SaveImageFile, which checks the arguments and chooses a writer. PNG is encoded in memory first,
 * while JPEG and BMP stream straight into the file. The encoder callbacks cannot return an error,
 * so they record failures in their sink's ok flag, which the writers check afterwards.
 */
#include "foundation/image_file.h"

#include "foundation/log.h"

#include <zelk/image.h>

#include <stb_image_write.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Zelk {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The encoders stream through this sink, so a short write (a full disk) is noticed.
struct FileSink {
  std::FILE* file;
  bool ok;
};

void WriteToSink(void* context, void* data, int size) {
  auto* sink = static_cast<FileSink*>(context);
  if (size > 0 && std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) != static_cast<std::size_t>(size)) {
    // Never set back to true, so one short write fails the whole save.
    sink->ok = false;
  }
}

// Buffered data may reach the disk only at fclose, so its result counts. release() keeps the
// deleter from closing the file a second time.
bool Close(File file) { return std::fclose(file.release()) == 0; }

struct MemorySink {
  std::vector<std::uint8_t> bytes;
  bool ok;
};

// Called from inside the encoder, which is C: nothing may be thrown through it.
void AppendToMemory(void* context, void* data, int size) {
  auto* sink = static_cast<MemorySink*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (size <= 0) return;
  try {
    sink->bytes.insert(sink->bytes.end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    // Later chunks may still be appended after a lost one; the flag makes WritePng discard the
    // result.
    sink->ok = false;
  }
}

// The whole PNG is encoded before the file is created, so a failed encoding leaves no file.
bool WritePng(const char* path, const std::uint8_t* pixels, int width, int height, int channels) {
  MemorySink encoded{{}, true};
  if (stbi_write_png_to_func(&AppendToMemory, &encoded, width, height, channels, pixels, width * channels) == 0 ||
      !encoded.ok) {
    return false;
  }
  File file(std::fopen(path, "wb"));
  if (!file) return false;
  const bool written = std::fwrite(encoded.bytes.data(), 1, encoded.bytes.size(), file.get()) == encoded.bytes.size();
  // Close stands first so that it runs even after a short write.
  return Close(std::move(file)) && written;
}

bool WriteStreamed(const char* path, const std::uint8_t* pixels, int width, int height, int channels, int format) {
  File file(std::fopen(path, "wb"));
  if (!file) return false;
  FileSink sink{file.get(), true};
  int encoded = 0;
  if (format == ImageFile_JPEG) {
    if (width == 0 || height == 0) {
      Close(std::move(file));
      return false;
    }
    encoded = stbi_write_jpg_to_func(&WriteToSink, &sink, width, height, channels, pixels, 100);
  } else {
    encoded = stbi_write_bmp_to_func(&WriteToSink, &sink, width, height, channels, pixels);
  }
  // A nonzero encoder result is not enough, since the encoder does not see failed writes; sink.ok
  // covers those.
  return Close(std::move(file)) && encoded != 0 && sink.ok;
}

}  // namespace

bool SaveImageFile(const char* path, const std::uint8_t* pixels, int width, int height, int channels, int format) {
  if (pixels == nullptr || path == nullptr || width < 0 || height < 0 || channels < 1 || channels > 4) return false;
  // The encoders size their work buffers in int; a larger image would overflow them.
  if ((static_cast<long long>(width) * channels + 1) * height > INT_MAX) return false;
  switch (format) {
    case ImageFile_PNG: return WritePng(path, pixels, width, height, channels);
    case ImageFile_JPEG:
    case ImageFile_BMP: return WriteStreamed(path, pixels, width, height, channels, format);
  }
  return false;
}

bool Image::SaveImage(const char* path) const {
  if (!IsValid()) {
    ZELK_LOG_ERROR("Failed SaveImage, cause Image is invalid");
    return false;
  }
  // A null path counts as length 0 and is refused with the too-short ones, which also keeps the
  // extension pointer inside the string.
  const std::size_t length = path == nullptr ? 0 : std::strlen(path);
  if (length <= 2) {
    ZELK_LOG_ERROR("SaveImage addr size is small than 3");
    return false;
  }
  // Compares exactly the last three characters, case included: "a.png" passes, "a.PNG" and
  // "a.jpeg" do not.
  const char* extension = path + length - 3;
  int format = 0;
  if (std::strcmp(extension, "png") == 0) {
    format = ImageFile_PNG;
  } else if (std::strcmp(extension, "jpg") == 0) {
    format = ImageFile_JPEG;
  } else if (std::strcmp(extension, "bmp") == 0) {
    format = ImageFile_BMP;
  } else {
    ZELK_LOG_ERROR("Failed SaveImage, because can only save as png/jpg/bmp format");
    return false;
  }
  const Size size = GetSize();
  const std::uint8_t* pixels = GetDataConstPtr();
  switch (GetType()) {
    case ImageType::Mono8: return SaveImageFile(path, pixels, size.width, size.height, 1, format);
    case ImageType::RGB8: return SaveImageFile(path, pixels, size.width, size.height, 3, format);
    case ImageType::BGR8: {
      // The writers take red first: swap blue and red in a copy, never in the caller's image.
      const std::size_t bytes = 3 * static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
      std::vector<std::uint8_t> rgb;
      try {
        rgb.assign(pixels, pixels + bytes);
      } catch (const std::bad_alloc&) {
        return false;
      }
      // Steps one pixel at a time and leaves green in place: 10, 20, 30 becomes 30, 20, 10.
      for (std::size_t i = 0; i < bytes; i += 3) std::swap(rgb[i], rgb[i + 2]);
      return SaveImageFile(path, rgb.data(), size.width, size.height, 3, format);
    }
    case ImageType::None: break;
  }
  ZELK_LOG_ERROR("Failed SaveImage, because image type is None");
  return false;
}

}  // namespace Zelk
