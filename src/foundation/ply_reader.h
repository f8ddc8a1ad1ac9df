#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Zelk {

// The vertex data of one PLY file, points already in metres.
struct PlyVertices {
  std::vector<double> points;         // x, y, z per vertex; a point at exactly 0, 0, 0 reads as NaN
  std::vector<std::uint8_t> colours;  // blue, green, red per vertex; empty without colour
  std::vector<float> normals;         // nx, ny, nz per vertex; empty without normals
};

// Parses a whole PLY file held in memory (ascii, binary little- or big-endian). The element
// "vertex" must carry x, y and z; colour (blue/green/red or r/g/b, one byte each) and normals
// (nx, ny, nz) are taken when present. False for anything malformed or cut short.
bool ParsePly(std::string_view bytes, PlyVertices& out);

// Reads and parses a file; false (and an error record) when it cannot be opened or parsed.
bool LoadPly(const char* path, std::vector<float>& points, std::vector<std::uint8_t>& colours,
             std::vector<float>& normals);
bool LoadPly(const char* path, std::vector<double>& points, std::vector<std::uint8_t>& colours,
             std::vector<float>& normals);

}  // namespace Zelk
