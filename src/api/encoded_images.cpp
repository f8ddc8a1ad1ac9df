// Reading ".bin" raw-capture files back, and unmasking an encoded image. Files come from anywhere:
// every header field is checked against the others and against the file's length before a byte of
// the images is read, and a refused file appends and writes nothing.
#include <zelk/encoded_images.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/encoded_block.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr spdlog::level::level_enum kDebug = spdlog::level::debug;

// The whole file; false after `call` has failed with 500 when it is no regular file or cannot be read.
bool ReadWholeFile(const PublicCall& call, const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::error_code error;
  // The overloads taking an error code report a missing path through it instead of throwing. A
  // directory also ends in the failure below.
  if (std::filesystem::is_regular_file(path, error)) {
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (!error && in) {
      bytes->resize(static_cast<std::size_t>(size));
      // The read must deliver the full size, so a file that got shorter in the meantime fails. An
      // empty file passes here and is refused by the header check.
      if (in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) return true;
    }
  }
  call.Fail(Zelk_Error_GeneralError, kError, "Can not read {}!", path);
  return false;
}

// Turns a parser refusal into the call's error, naming the file. The block's image pointer refers
// to the vector's bytes, so the vector must stay alive and unchanged while the block is in use.
bool ReadBlock(const PublicCall& call, const std::string& path, const std::vector<std::uint8_t>& file,
               std::size_t offset, EncodedBlock* block) {
  std::string why;
  if (ReadEncodedBlock(file.data(), file.size(), offset, block, &why)) return true;
  call.Fail(Zelk_Error_InvalidInput, kError, "{} is damaged: {}", path, why);
  return false;
}

// The images of a block, destroyed again unless they are handed over.
class BlockImages {
 public:
  ~BlockImages() {
    for (const Image& image : images_) Image::Destroy(image, true);
  }
  // False after `call` has failed with 417 when an image cannot be created.
  bool Create(const PublicCall& call, const EncodedBlock& block) {
    const EncodedBlockHeader& h = block.header;
    // Reserving up front keeps push_back from allocating, so an image just created cannot be lost
    // to a failed allocation.
    images_.reserve(static_cast<std::size_t>(h.count));
    for (std::int32_t i = 0; i < h.count; ++i) {
      // Image i starts i × L bytes into the images. ReadEncodedBlock has checked that all of them
      // lie within the file.
      auto* bytes = const_cast<std::uint8_t*>(block.images + block.image_bytes * static_cast<std::size_t>(i));
      // Size takes the width first, the header has rows first, hence the swapped order.
      const Image image = Image::Create(static_cast<ImageType::Enum>(h.type), Size{h.columns, h.rows}, bytes, true);
      if (!image.IsValid()) {
        call.Fail(Zelk_Error_NullPointer, kError, "Can not create valid image!");
        // The images made so far stay in the list and are destroyed with this object.
        return false;
      }
      images_.push_back(image);
    }
    return true;
  }
  void AppendTo(std::vector<Image>& list) {
    list.insert(list.end(), images_.begin(), images_.end());
    // Clearing without destroying is the handover: the images now belong to the receiving list,
    // and the destructor finds none.
    images_.clear();
  }

 private:
  std::vector<Image> images_;
};

// The caller's array must have room for five ints, filled in the order they have in the file.
void CopyHeader(const EncodedBlockHeader& h, int* header) {
  const int values[kEncodedHeaderInts] = {h.count, h.rows, h.columns, h.pixel_size, h.type};
  std::copy(std::begin(values), std::end(values), header);
}

// Compares the five integers only; the camera and model numbers may differ between the two blocks.
bool SameShape(const EncodedBlockHeader& a, const EncodedBlockHeader& b) {
  return a.count == b.count && a.rows == b.rows && a.columns == b.columns && a.pixel_size == b.pixel_size &&
         a.type == b.type;
}

}  // namespace

Image GetDecodedRawImage(Image encoded, Image mask) {
  return PublicCall("GetDecodedRawImage").Run(Image{}, [&](const PublicCall& call) {
    const std::uint8_t* in = encoded.GetDataConstPtr();
    const std::uint8_t* key = mask.GetDataConstPtr();
    if (in == nullptr || key == nullptr) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
      return Image{};
    }
    const auto bytes_of = [](const Image& image) {
      const Size size = image.GetSize();
      return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
             ImageType::GetPixelSize(image.GetType());
    };
    const std::size_t bytes = bytes_of(encoded);
    // Only the byte totals are compared, not the shapes. A larger mask is accepted and its surplus
    // bytes are ignored, while a smaller one would be read past its end.
    if (bytes_of(mask) < bytes) {
      call.Fail(Zelk_Error_InvalidInput, kError, "The mask has {} bytes, fewer than the {} of the encoded image!",
                bytes_of(mask), bytes);
      return Image{};
    }
    const Image decoded = Image::Create(encoded.GetType(), encoded.GetSize());
    if (!decoded.IsValid()) {
      call.Fail(Zelk_Error_NullPointer, kError, "Can not create valid image!");
      return Image{};
    }
    std::uint8_t* out = decoded.GetDataPtr();
    // Undoes EncodeFrame through the same wrap: 44 - 100 = -56 is stored as 200. The original
    // frame is in the first width × height bytes only.
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(in[i] - key[i]);
    SetLastError(Zelk_Error_OK);
    return decoded;
  });
}

// Appends to the caller's list and does not clear it. The outputs are written only after the file
// has been read, checked and turned into images, so a refusal leaves them untouched.
bool LoadEncodedSoloImagesData(const std::string& path, std::vector<Image>& images, int* header, double* camera_numbers,
                               double* model_numbers, int) {
  return PublicCall("LoadEncodedSoloImagesData").Run(false, [&](const PublicCall& call) {
    if (header == nullptr || camera_numbers == nullptr || model_numbers == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, kError, "header, camera numbers or model numbers is nullptr!");
      return false;
    }
    std::vector<std::uint8_t> file;
    EncodedBlock block;
    if (!ReadWholeFile(call, path, &file) || !ReadBlock(call, path, file, 0, &block)) return false;
    const EncodedBlockHeader& h = block.header;
    call.Log(kDebug, "img_num:{}", h.count);
    call.Log(kDebug, "rows:{}", h.rows);
    call.Log(kDebug, "cols:{}", h.columns);
    call.Log(kDebug, "pixelSize:{}", h.pixel_size);
    call.Log(kDebug, "ImageType:{}", h.type);
    // A second block with the same count marks a Duet file. Other bytes after the block are
    // tolerated.
    if (FollowedBySameCount(file.data(), file.size(), 0, block)) {
      call.Log(kDebug, "buffer[0]:{}", file[0]);
      // This refusal is logged at debug level, unlike the others here, but fails the call just the
      // same.
      call.Fail(Zelk_Error_InvalidInput, kDebug, "This file is not solo!");
      return false;
    }
    BlockImages loaded;
    if (!loaded.Create(call, block)) return false;
    // Growing the list before any output is written means a failed allocation changes no contents,
    // and the append at the end needs no new memory.
    images.reserve(images.size() + static_cast<std::size_t>(h.count));
    CopyHeader(h, header);
    std::copy(h.camera, h.camera + kEncodedCameraNumbers, camera_numbers);
    std::copy(h.model, h.model + kEncodedModelNumbers, model_numbers);
    loaded.AppendTo(images);
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

// Loads both cameras or neither. The model numbers are parsed with each block but not handed out.
bool LoadEncodedDuetImagesData(const std::string& path, std::vector<Image>& left_images,
                               std::vector<Image>& right_images, int* left_header, int* right_header,
                               double* left_camera_numbers, double* right_camera_numbers, int) {
  return PublicCall("LoadEncodedDuetImagesData").Run(false, [&](const PublicCall& call) {
    if (left_header == nullptr || right_header == nullptr || left_camera_numbers == nullptr ||
        right_camera_numbers == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, kError, "a header or camera numbers output is nullptr!");
      return false;
    }
    std::vector<std::uint8_t> file;
    EncodedBlock left, right;
    if (!ReadWholeFile(call, path, &file) || !ReadBlock(call, path, file, 0, &left) ||
        !ReadBlock(call, path, file, left.block_bytes, &right)) {
      return false;
    }
    const EncodedBlockHeader& l = left.header;
    const EncodedBlockHeader& r = right.header;
    if (!SameShape(l, r)) {
      call.Fail(Zelk_Error_InvalidInput, kError,
                "{} is damaged: the right block ({} images, {} x {} x {}, type {}) disagrees with the left one "
                "({} images, {} x {} x {}, type {})",
                path, r.count, r.columns, r.rows, r.pixel_size, r.type, l.count, l.columns, l.rows, l.pixel_size,
                l.type);
      return false;
    }
    BlockImages loaded_left, loaded_right;
    // If the right images cannot be created, the left ones already made are destroyed on return.
    if (!loaded_left.Create(call, left) || !loaded_right.Create(call, right)) return false;
    // Both lists are grown before either gets an image, so running out of memory cannot leave the
    // left images delivered without the right ones.
    left_images.reserve(left_images.size() + static_cast<std::size_t>(l.count));
    right_images.reserve(right_images.size() + static_cast<std::size_t>(r.count));
    CopyHeader(l, left_header);
    CopyHeader(r, right_header);
    std::copy(l.camera, l.camera + kEncodedCameraNumbers, left_camera_numbers);
    std::copy(r.camera, r.camera + kEncodedCameraNumbers, right_camera_numbers);
    loaded_left.AppendTo(left_images);
    loaded_right.AppendTo(right_images);
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
