#pragma once

// Masking the raw pattern frames of a model's last 3D capture with its encode map: an encoded byte
// is (raw + mask) mod 256, a decoded one (encoded − mask) mod 256. The mask only hides the frames
// from a casual look; whoever holds the file holds the mask too.

#include <zelk/image.h>

#include <cstddef>
#include <cstdint>

#include "acquisition/buffer.h"
#include "api/public_call.h"

namespace Zelk {

// One camera's frame stacks of the last 3D capture as its slot holds them.
struct RawStacks {
  const Buffer* single = nullptr;  // the single-exposure capture's
  const Buffer* hdr[3] = {};       // those of HDR exposures 1 to 3
  bool hdr_on = false;
  int hdr_count = 0;
  int images = 0;  // n, the images per 3D capture
};

// The frame that an encoded image of `position` carries, checked to be w × h one-byte pixels where w, h
// are the size of `image` (the camera's 2D image) and to fit `mask` (the encode map, of the image's size
// and pixel size). Null after `call` has failed: 1 "Invalid pos of raw images!" for a position beyond
// n (× the HDR count); 417 for a missing stack; 500 when frames, image and mask disagree in size.
const std::uint8_t* FindEncodableFrame(const PublicCall& call, const RawStacks& stacks, int position,
                                       const Image& image, const Image& mask);

// The bytes of the image's size and type into `out`: its first w × h bytes the frame masked with the
// first w × h bytes of `mask`, zero after them.
void EncodeFrame(const std::uint8_t* frame, const Image& image, const Image& mask, std::uint8_t* out);

// Bytes per image of `image`'s size and type (L).
std::size_t ImageBytes(const Image& image);

// The Solo GetEncodedRawImage and Duet GetEncodedRawImage result once the model is checked: a new
// image of the 2D image's type and size holding the encoded frame; invalid after `call` has failed.
Image EncodedRawImage(const PublicCall& call, const RawStacks& stacks, int position, const Image& image,
                      const Image& mask);

}  // namespace Zelk
