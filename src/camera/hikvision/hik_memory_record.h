#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/camera_config.h"

namespace Zelk::Hik {

// The records a Hikvision camera keeps in its user memory for the library.

// Where the maximum-ROI record lives, and how much of it is read back.
constexpr std::uint64_t kMaxRoiAddress = 0x400000;
constexpr std::size_t kMaxRoiReadLength = 1024;

// Where the per-line list of the dynamic ROI lives, and its longest length in values.
constexpr std::uint64_t kDynamicRoiAddress = 0x41000;
constexpr std::size_t kDynamicRoiMaxLines = 2048;

// The maximum-ROI record: the compact JSON object {"heightMax", "offsetX", "offsetY", "widthMax"}
// with its NUL, zero-padded to a multiple of 4 bytes. A GigE camera holds every 4-byte group in
// reversed byte order.
std::vector<std::uint8_t> EncodeMaxRoiRecord(int width_max, int height_max, int offset_x, int offset_y,
                                             bool reversed_groups);

enum class MaxRoiRecordContent {
  NoRecord,     // no JSON object: the camera shows its whole sensor
  NotIntegers,  // an object whose four members are not all integers (in int range): nothing changes
  Record,       // the four values are in *roi
};

// Reads the record from the bytes read at kMaxRoiAddress (GigE: reversed groups are put back first);
// the text ends at the first NUL or at the end of the bytes.
MaxRoiRecordContent DecodeMaxRoiRecord(const std::uint8_t* bytes, std::size_t size, bool reversed_groups, MaxRoi* roi);

// The dynamic-ROI list as the camera takes it: padded with one 0 to an even count, two values per
// 4-byte group, each group a big-endian number holding the earlier value in its low 16 bits.
std::vector<std::uint8_t> EncodeDynamicRoiLines(const std::vector<short>& lines);

// Reverses the byte order inside every whole 4-byte group.
void ReverseGroupsOfFour(std::uint8_t* bytes, std::size_t size);

}  // namespace Zelk::Hik
