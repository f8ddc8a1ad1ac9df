#pragma once

#include <zelk/export.h>
#include <zelk/image.h>

#include <string>
#include <vector>

namespace Zelk {

// Raw pattern captures stored with Solo::SaveEncodedImagesData and Duet::SaveEncodedImagesData.
//
// In a ".bin" file every pattern image is masked with the model's random byte mask (each byte
// (raw + mask) mod 256), and the file carries that mask as its last image. The mask is NOT
// encryption: it only keeps the bytes from a casual look, and anyone who has the file can unmask it
// with GetDecodedRawImage.
//
//   std::vector<Image> images;
//   int header[5];  // image count N, rows, columns, pixel size, ImageType
//   double camera[30], model[64];
//   if (LoadEncodedSoloImagesData("capture.bin", images, header, camera, model)) {
//     Image first = GetDecodedRawImage(images[0], images.back());
//   }
//
// The loaders append N images (the last is the mask) that the caller destroys; a file they refuse
// (it cannot be read, is damaged or is of the other model) gives false with a code and a message for
// GetLastError and GetLastErrorMessage, and appends and writes nothing.

// An encoded image unmasked: a new image of its type and size whose bytes are (encoded − mask) mod
// 256. The mask must have at least as many bytes as the encoded image.
ZELK_API Image GetDecodedRawImage(Image encoded, Image mask);

// A Solo file: its images, its header (5 ints), its 30 camera numbers and 64 model numbers.
ZELK_API bool LoadEncodedSoloImagesData(const std::string& path, std::vector<Image>& images, int* header,
                                        double* camera_numbers, double* model_numbers, int unused = 0);

// A Duet file: the images, header and 30 camera numbers of the left camera and of the right one.
ZELK_API bool LoadEncodedDuetImagesData(const std::string& path, std::vector<Image>& left_images,
                                        std::vector<Image>& right_images, int* left_header, int* right_header,
                                        double* left_camera_numbers, double* right_camera_numbers, int unused = 0);

}  // namespace Zelk
