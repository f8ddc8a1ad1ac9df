/*
 * Writes the captures of one or more cameras into a single binary file, one block per camera: a
 * header, the encoded frames, then the mask. SaveEncodedFile checks the mask against the first
 * camera's image, then sends each block through one reused buffer into a ReplacingFile. Each
 * header mixes shared values with calibration numbers read from the board at that moment.
 * CheckEncodedPath is not called from here, so the caller runs it first.
 */
#include "api/encoded_images_save.h"

#include <algorithm>
#include <vector>

#include "api/encoded_block.h"
#include "api/replacing_file.h"
#include "foundation/error_codes.h"
#include "reconstruction/fpp_model.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr const char* kExtension = ".bin";
constexpr std::size_t kExtensionLength = 4;

// The header of a camera's block: the numbers of its calibration texts, the counts the caller gives.
bool ReadHeader(const PublicCall& call, Brix& board, std::int32_t board_index, EncodedBlockHeader* header) {
  CalibrationInfo calibration;
  calibration.camera_index = board_index;
  if (const int code = board.GetCalibrationInfo(board_index, &calibration)) {
    call.Fail(code, kError, "Can not read the calibration of camera {} from the device!", board_index);
    return false;
  }
  ParseCalibrationNumbers(calibration.param_535a, header->camera, kEncodedCameraNumbers);
  ParseCalibrationNumbers(calibration.param_norm, header->model, kEncodedModelNumbers);
  return true;
}

}  // namespace

bool CheckEncodedPath(const PublicCall& call, const std::string& path) {
  // The length test comes first because the subtraction is unsigned and would wrap for a shorter
  // path. For "a.bin" the comparison starts at offset 1; a bare ".bin" passes too.
  if (path.size() < kExtensionLength || path.compare(path.size() - kExtensionLength, kExtensionLength, kExtension)) {
    call.Fail(Zelk_Error_InvalidInput, kError, "only .bin format is supported, get: {}", path);
    return false;
  }
  return true;
}

bool SaveEncodedFile(const PublicCall& call, Brix& board, const std::string& path, const Image& mask,
                     const EncodedCamera* cameras, int camera_count) {
  // Read before the loop, so the caller must give at least one camera.
  const Image& first = cameras[0].image;
  const Size size = mask.GetSize();
  const std::size_t image_bytes = ImageBytes(first);
  // The byte size is compared besides the dimensions because image_bytes are later read from the
  // mask, whatever its pixel type.
  if (mask.GetDataPtr() == nullptr || ImageBytes(mask) != image_bytes || size.width != first.GetSize().width ||
      size.height != first.GetSize().height) {
    call.Fail(Zelk_Error_GeneralError, kError, "The encode map ({} x {}) does not fit the image ({} x {})!", size.width,
              size.height, first.GetSize().width, first.GetSize().height);
    return false;
  }
  const RawStacks& stacks = cameras[0].stacks;
  // With 10 images and an HDR count of 3 this is 30 positions, and the header's count becomes 31
  // because the mask is counted as well.
  const int positions = stacks.images * (stacks.hdr_on ? stacks.hdr_count : 1);

  ReplacingFile file(path);
  std::string why;
  if (!file.Open(&why)) {
    call.Fail(Zelk_Error_GeneralError, kError, "Failed to save {}: {}", path, why);
    return false;
  }
  // Header and frames take turns in this buffer, so it has the size of the larger one.
  std::vector<std::uint8_t> bytes(std::max(image_bytes, kEncodedHeaderBytes));
  for (int c = 0; c < camera_count; ++c) {
    const EncodedCamera& camera = cameras[c];
    EncodedBlockHeader header;
    header.count = positions + 1;
    header.rows = size.height;
    header.columns = size.width;
    header.type = first.GetType();
    header.pixel_size = static_cast<std::int32_t>(ImageType::GetPixelSize(first.GetType()));
    if (!ReadHeader(call, board, camera.board_index, &header)) return false;
    WriteEncodedHeader(header, bytes.data());
    bool written = file.Write(bytes.data(), kEncodedHeaderBytes, &why);
    // Stops at the first failed write, so that `why` still holds that failure's reason when it is
    // reported below.
    for (int p = 0; written && p < positions; ++p) {
      const std::uint8_t* frame = FindEncodableFrame(call, camera.stacks, p, camera.image, mask);
      if (frame == nullptr) return false;
      EncodeFrame(frame, camera.image, mask, bytes.data());
      written = file.Write(bytes.data(), image_bytes, &why);
    }
    if (!written || !file.Write(mask.GetDataConstPtr(), image_bytes, &why)) {
      call.Fail(Zelk_Error_GeneralError, kError, "Failed to save {}: {}", path, why);
      return false;
    }
  }
  if (!file.Commit(&why)) {
    call.Fail(Zelk_Error_GeneralError, kError, "Failed to save {}: {}", path, why);
    return false;
  }
  return true;
}

}  // namespace Zelk
