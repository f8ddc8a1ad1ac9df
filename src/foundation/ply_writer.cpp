/*
 * Writes a point cloud as a PLY file through a growing string that is flushed in large blocks.
 * PlyHeader starts the string, AppendVertex adds one vertex at a time as raw bytes or text, and
 * WritePly checks the flushes and the final close. The header's property order and the order in
 * which AppendVertex writes must agree, since the header is all a reader has to interpret the
 * body.
 */
#include "foundation/ply_writer.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace Zelk {
namespace {

// The vertex layout: PLY type names and their sizes in the binary body.
struct PlyProperty {
  const char* type;
  const char* name;
};
constexpr PlyProperty kPointProperties[] = {{"float", "x"}, {"float", "y"}, {"float", "z"}};
constexpr PlyProperty kColourProperties[] = {{"uchar", "blue"}, {"uchar", "green"}, {"uchar", "red"}};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the binary body is written in host order");

// One MiB, or about 70,000 binary vertices of 15 bytes (12 for x, y, z and 3 for colour).
constexpr std::size_t kFlushBytes = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Shortest of fixed and exponent notation with six significant digits, as %g prints it in the
// POSIX locale whatever locale the application has set.
void AppendFloat(std::string& out, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  out.append(text, result.ptr);
  out.push_back(' ');
}

void AppendByte(std::string& out, std::uint8_t value) {
  // Four characters suffice, as a byte prints as at most three digits ("255").
  char text[4];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<unsigned>(value));
  out.append(text, result.ptr);
  out.push_back(' ');
}

void AppendVertex(std::string& out, const PlyCloud& cloud, std::size_t i) {
  if (cloud.binary) {
    // Little-endian IEEE floats: the host order on every platform the library builds for.
    out.append(reinterpret_cast<const char*>(cloud.xyz + 3 * i), 3 * sizeof(float));
    if (cloud.bgr != nullptr) out.append(reinterpret_cast<const char*>(cloud.bgr + 3 * i), 3);
    return;
  }
  for (int k = 0; k < 3; ++k) AppendFloat(out, cloud.xyz[3 * i + k]);
  if (cloud.bgr != nullptr) {
    for (int k = 0; k < 3; ++k) AppendByte(out, cloud.bgr[3 * i + k]);
  }
  out.push_back('\n');
}

bool Flush(std::FILE* file, std::string& out) {
  // An empty buffer counts as success, which matters when the last vertex has just triggered a
  // flush.
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  out.clear();
  return ok;
}

}  // namespace

std::string PlyHeader(const PlyCloud& cloud) {
  std::string header = "ply\n";
  header += cloud.binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n";
  // ParsePly finds the unit by looking for "millimeter" in the first comment, so this line must
  // stay the first one and keep that word.
  header += "comment Created by Quillon Inc. length unit = ";
  header += cloud.unit == PointMapUnit::Millimeter ? "millimeter\n" : "meter\n";
  header += "element vertex " + std::to_string(cloud.count) + "\n";
  for (const PlyProperty& p : kPointProperties) header += std::string("property ") + p.type + " " + p.name + "\n";
  if (cloud.bgr != nullptr) {
    for (const PlyProperty& p : kColourProperties) header += std::string("property ") + p.type + " " + p.name + "\n";
  }
  header += "end_header\n";
  return header;
}

bool WritePly(const char* path, const PlyCloud& cloud) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
  if (!file) return false;
  std::string out = PlyHeader(cloud);
  bool ok = true;
  for (std::size_t i = 0; i < cloud.count && ok; ++i) {
    AppendVertex(out, cloud, i);
    if (out.size() >= kFlushBytes) ok = Flush(file.get(), out);
  }
  ok = ok && Flush(file.get(), out);
  // release() keeps the smart pointer from closing the file again. fclose comes first in the
  // expression so that it runs even after a failed write, and its result counts because it may
  // write the last buffered bytes.
  ok = (std::fclose(file.release()) == 0) && ok;
  if (!ok) std::remove(path);
  return ok;
}

}  // namespace Zelk
