#pragma once

#include <cstdint>
#include <string>

namespace Zelk {

// What one 2D camera's images look like, keyed by the camera's serial number.
struct CameraImageInfo {
  std::int32_t channels = 0;             // 0: 3 colour, 1 mono
  std::int32_t width = 0;                // 1
  std::int32_t height = 0;               // 2
  std::int32_t raw_image_count = 0;      // 3: images kept per raw capture
  std::int32_t capture_image_count = 0;  // 4: pattern images of one 3D capture
  std::int32_t frequency_count = 0;      // 5: fringe frequencies of the pattern
  std::int32_t pixel_count = 0;          // 6: width * height, written by its getter
  std::int32_t byte_count = 0;           // 7: width * height * channels, written by its getter
  std::int32_t spare0 = 0;               // 8
  std::int32_t spare1 = 0;               // 9
  std::int32_t near_distance = 0;        // 10
  std::int32_t far_distance = 0;         // 11
};

// Accessors of the process-wide table. A key seen for the first time gets a zeroed record;
// records are never removed. Setters always succeed.
std::int32_t GetImageChannels(const std::string& key);
bool SetImageChannels(const std::string& key, std::int32_t value);
std::int32_t GetImageWidth(const std::string& key);
bool SetImageWidth(const std::string& key, std::int32_t value);
std::int32_t GetImageHeight(const std::string& key);
bool SetImageHeight(const std::string& key, std::int32_t value);
std::int32_t GetRawImageCount(const std::string& key);
bool SetRawImageCount(const std::string& key, std::int32_t value);
std::int32_t GetCaptureImageCount(const std::string& key);
bool SetCaptureImageCount(const std::string& key, std::int32_t value);
std::int32_t GetFrequencyCount(const std::string& key);
bool SetFrequencyCount(const std::string& key, std::int32_t value);
std::int32_t GetImageSpare0(const std::string& key);
bool SetImageSpare0(const std::string& key, std::int32_t value);
std::int32_t GetImageSpare1(const std::string& key);
bool SetImageSpare1(const std::string& key, std::int32_t value);
std::int32_t GetNearDistance(const std::string& key);
bool SetNearDistance(const std::string& key, std::int32_t value);
std::int32_t GetFarDistance(const std::string& key);
bool SetFarDistance(const std::string& key, std::int32_t value);
// Height * width (32-bit product), stored in entry 6 and returned.
std::int32_t GetImagePixelCount(const std::string& key);
// Height * width * channels (32-bit product), stored in entry 7 and returned.
std::int32_t GetImageByteCount(const std::string& key);

// A copy of the whole record.
CameraImageInfo GetCameraImageInfo(const std::string& key);

}  // namespace Zelk
