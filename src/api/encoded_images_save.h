#pragma once

#include <zelk/image.h>

#include <cstdint>
#include <string>

#include "api/encoded_frames.h"
#include "api/public_call.h"
#include "board/brix.h"

namespace Zelk {

// What one camera's block of a ".bin" file is made from.
struct EncodedCamera {
  std::int32_t board_index = 0;  // 4 left, 2 right: whose calibration texts the header carries
  RawStacks stacks;
  Image image;  // the camera's 2D image
};

// False after `call` has failed with 416 "only .bin format is supported, get: {path}" unless the path
// ends in ".bin", compared case-sensitively.
bool CheckEncodedPath(const PublicCall& call, const std::string& path);

// Writes one block per camera, in order, to `path`: rows and columns from the encode map `mask`,
// type and pixel size from the first camera's image, N − 1 = n × the HDR count of an HDR capture
// (else n), then the encoded frames and the mask. The file replaces what was at the path only once it
// is whole. False after `call` has failed: the board's code when a calibration cannot be read, the
// code of an encoded frame that cannot be had, 500 when the file cannot be written.
bool SaveEncodedFile(const PublicCall& call, Brix& board, const std::string& path, const Image& mask,
                     const EncodedCamera* cameras, int camera_count);

}  // namespace Zelk
