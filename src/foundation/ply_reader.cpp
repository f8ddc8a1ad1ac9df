/*
 * Turns PLY bytes into vertex arrays in one forward pass. ParseHeader records the encoding, the
 * first comment and the elements with their properties in file order; ValueReader then walks the
 * body and yields each scalar as a double, so the code above it need not care about the encoding.
 * Elements ahead of "vertex" must be read through to find where the vertices start, and whatever
 * follows them is left unread. The LoadPly overloads add file access, error records and the choice
 * of float or double points.
 */
#include "foundation/ply_reader.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <sstream>
#include <string>

#include "foundation/log.h"

namespace Zelk {
namespace {

enum class Encoding { Ascii, LittleEndian, BigEndian };

enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// For a list, `type` is the type of the items and `count_type` that of the length stored before
// them; for a plain property `count_type` is not used.
struct Property {
  std::string name;
  ScalarType type = ScalarType::Float32;
  bool is_list = false;
  ScalarType count_type = ScalarType::UInt8;
};

// The order of `properties` is the order of the values in the body, so it must stay as declared.
struct Element {
  std::string name;
  std::uint64_t count = 0;
  std::vector<Property> properties;
};

struct Header {
  Encoding encoding = Encoding::Ascii;
  std::string first_comment;
  bool has_comment = false;
  std::vector<Element> elements;
};

// Accepts the C-style names as well as the sized ones, so "uchar" and "uint8" both give UInt8.
// `type` is left alone when the name is unknown.
bool TypeFromName(const std::string& name, ScalarType& type) {
  static const struct {
    const char* name;
    ScalarType type;
  } kTypes[] = {{"char", ScalarType::Int8},      {"int8", ScalarType::Int8},       {"uchar", ScalarType::UInt8},
                {"uint8", ScalarType::UInt8},    {"short", ScalarType::Int16},     {"int16", ScalarType::Int16},
                {"ushort", ScalarType::UInt16},  {"uint16", ScalarType::UInt16},   {"int", ScalarType::Int32},
                {"int32", ScalarType::Int32},    {"uint", ScalarType::UInt32},     {"uint32", ScalarType::UInt32},
                {"float", ScalarType::Float32},  {"float32", ScalarType::Float32}, {"double", ScalarType::Float64},
                {"float64", ScalarType::Float64}};
  for (const auto& entry : kTypes) {
    if (name == entry.name) {
      type = entry.type;
      return true;
    }
  }
  return false;
}

std::size_t SizeOf(ScalarType type) {
  switch (type) {
    case ScalarType::Int8:
    case ScalarType::UInt8: return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16: return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32: return 4;
    case ScalarType::Float64: return 8;
  }
  return 0;
}

// Reads the header; `body` is set to the first byte after "end_header".
bool ParseHeader(std::string_view bytes, Header& header, std::size_t& body) {
  std::size_t pos = 0;
  bool first = true;
  bool format_seen = false;
  for (;;) {
    const std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) return false;
    std::string line(bytes.substr(pos, end - pos));
    pos = end + 1;
    // Headers with CRLF line ends would otherwise fail the comparison with "ply" and the keywords.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != "ply") return false;
      first = false;
      continue;
    }
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "end_header") break;
    if (keyword == "format") {
      std::string format, version;
      words >> format >> version;
      if (format == "ascii") {
        header.encoding = Encoding::Ascii;
      } else if (format == "binary_little_endian") {
        header.encoding = Encoding::LittleEndian;
      } else if (format == "binary_big_endian") {
        header.encoding = Encoding::BigEndian;
      } else {
        return false;
      }
      format_seen = true;
    } else if (keyword == "comment") {
      if (!header.has_comment) {
        // The first comment alone is kept, as ParsePly looks for the length unit there.
        header.first_comment = line;
        header.has_comment = true;
      }
    } else if (keyword == "element") {
      Element element;
      std::string count;
      words >> element.name >> count;
      // The digit check comes before strtoull because that function accepts a sign and would wrap
      // "-1" to a huge count.
      if (element.name.empty() || count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
      // strtoull reports overflow through errno and does not clear an older value, so it is reset
      // first.
      errno = 0;
      element.count = std::strtoull(count.c_str(), nullptr, 10);
      if (errno != 0) return false;
      header.elements.push_back(std::move(element));
    } else if (keyword == "property") {
      // A property belongs to the element declared last; one that comes before any element has no
      // owner.
      if (header.elements.empty()) return false;
      Property property;
      std::string type;
      words >> type;
      if (type == "list") {
        std::string count_type, item_type;
        words >> count_type >> item_type;
        property.is_list = true;
        if (!TypeFromName(count_type, property.count_type) || !TypeFromName(item_type, property.type)) return false;
        // The count says how many items to read, so a floating-point count type is refused.
        if (property.count_type == ScalarType::Float32 || property.count_type == ScalarType::Float64) return false;
      } else if (!TypeFromName(type, property.type)) {
        return false;
      }
      words >> property.name;
      if (property.name.empty()) return false;
      header.elements.back().properties.push_back(std::move(property));
    } else if (keyword != "obj_info" && !keyword.empty()) {
      return false;
    }
  }
  body = pos;
  // Without a format line the encoding would be just the default, so such a header is rejected.
  return format_seen;
}

// Yields the body's values one by one as doubles, whatever the encoding.
class ValueReader {
 public:
  ValueReader(std::string_view body, Encoding encoding) : body_(body), encoding_(encoding) {}

  // A double holds all the binary types exactly, including UInt32 and Float32. After a false
  // result the position no longer matches the layout, so callers stop at the first failure.
  bool Read(ScalarType type, double& value) {
    return encoding_ == Encoding::Ascii ? ReadText(type, value) : ReadBinary(type, value);
  }

 private:
  bool ReadText(ScalarType type, double& value) {
    while (pos_ < body_.size() && std::isspace(static_cast<unsigned char>(body_[pos_]))) ++pos_;
    std::size_t end = pos_;
    while (end < body_.size() && !std::isspace(static_cast<unsigned char>(body_[end]))) ++end;
    // Nothing but whitespace was left, so the body ended before the declared values did.
    if (end == pos_) return false;
    const char* first = body_.data() + pos_;
    const char* last = body_.data() + end;
    pos_ = end;
    // from_chars reads the POSIX form whatever locale the application has set.
    if (type == ScalarType::Float32 || type == ScalarType::Float64) {
      const auto result = std::from_chars(first, last, value);
      return result.ec == std::errc() && result.ptr == last;
    }
    // Integer types must be written as whole numbers: "12" gives 12.0, while "12.5" stops at the
    // point, leaves characters over and fails.
    long long integer = 0;
    const auto result = std::from_chars(first, last, integer);
    value = static_cast<double>(integer);
    return result.ec == std::errc() && result.ptr == last;
  }

  bool ReadBinary(ScalarType type, double& value) {
    const std::size_t size = SizeOf(type);
    // pos_ never passes the end of the body, so the subtraction cannot wrap below zero.
    if (body_.size() - pos_ < size) return false;
    unsigned char raw[8];
    std::memcpy(raw, body_.data() + pos_, size);
    pos_ += size;
    const bool host_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    // Bytes are reversed when file and host order differ. On a little-endian host the big-endian
    // Int16 bytes 01 00 become 00 01, which decodes to 256. One-byte types run the loop zero
    // times.
    if ((encoding_ == Encoding::LittleEndian) != host_little) {
      for (std::size_t i = 0; i < size / 2; ++i) std::swap(raw[i], raw[size - 1 - i]);
    }
    switch (type) {
      case ScalarType::Int8: value = Decode<std::int8_t>(raw); break;
      case ScalarType::UInt8: value = Decode<std::uint8_t>(raw); break;
      case ScalarType::Int16: value = Decode<std::int16_t>(raw); break;
      case ScalarType::UInt16: value = Decode<std::uint16_t>(raw); break;
      case ScalarType::Int32: value = Decode<std::int32_t>(raw); break;
      case ScalarType::UInt32: value = Decode<std::uint32_t>(raw); break;
      case ScalarType::Float32: value = Decode<float>(raw); break;
      case ScalarType::Float64: value = Decode<double>(raw); break;
    }
    return true;
  }

  template <typename T>
  static double Decode(const unsigned char* raw) {
    T v;
    // memcpy reads the value without alignment or aliasing trouble, which a pointer cast would
    // bring.
    std::memcpy(&v, raw, sizeof v);
    return static_cast<double>(v);
  }

  std::string_view body_;
  Encoding encoding_;
  std::size_t pos_ = 0;
};

// List properties do not match, because ReadVertices stores no value for them. -1 means absent.
int IndexOf(const Element& element, const char* name) {
  for (std::size_t i = 0; i < element.properties.size(); ++i) {
    if (element.properties[i].name == name && !element.properties[i].is_list) return static_cast<int>(i);
  }
  return -1;
}

bool AllFound(const int (&indices)[3]) { return indices[0] >= 0 && indices[1] >= 0 && indices[2] >= 0; }

// Looks up the column of each wanted property once, then reads the vertices row by row and picks
// from those columns. Unknown properties are read as well, since the next value starts where they
// end. Missing x, y or z fails before any value is read.
bool ReadVertices(const Element& vertex, ValueReader& reader, double scale, PlyVertices& out) {
  const int xyz[3] = {IndexOf(vertex, "x"), IndexOf(vertex, "y"), IndexOf(vertex, "z")};
  if (!AllFound(xyz)) return false;
  int bgr[3] = {IndexOf(vertex, "blue"), IndexOf(vertex, "green"), IndexOf(vertex, "red")};
  // The short names are tried as a full set: "blue" and "green" with "r" do not combine and count
  // as no colour.
  if (!AllFound(bgr)) {
    bgr[0] = IndexOf(vertex, "b");
    bgr[1] = IndexOf(vertex, "g");
    bgr[2] = IndexOf(vertex, "r");
  }
  const bool coloured = AllFound(bgr);
  const int normal[3] = {IndexOf(vertex, "nx"), IndexOf(vertex, "ny"), IndexOf(vertex, "nz")};
  const bool with_normals = AllFound(normal);

  // One row of scratch values, overwritten for each vertex. Entries of list properties stay
  // unused.
  std::vector<double> values(vertex.properties.size());
  // Nothing is reserved from the declared count, so a file that claims far more vertices than it
  // holds fails at the first missing value and not on a giant allocation.
  for (std::uint64_t v = 0; v < vertex.count; ++v) {
    for (std::size_t p = 0; p < vertex.properties.size(); ++p) {
      const Property& property = vertex.properties[p];
      if (!property.is_list) {
        if (!reader.Read(property.type, values[p])) return false;
        continue;
      }
      // The items are read and dropped to move the reader past them. The count is exact as a
      // double, and a count larger than the remaining data ends at the first failed read.
      double count = 0;
      if (!reader.Read(property.count_type, count) || count < 0) return false;
      double ignored = 0;
      for (double i = 0; i < count; ++i) {
        if (!reader.Read(property.type, ignored)) return false;
      }
    }
    double point[3];
    for (int k = 0; k < 3; ++k) point[k] = values[static_cast<std::size_t>(xyz[k])] * scale;
    if (point[0] == 0.0 && point[1] == 0.0 && point[2] == 0.0) {
      point[0] = point[1] = point[2] = std::numeric_limits<double>::quiet_NaN();
    }
    out.points.insert(out.points.end(), point, point + 3);
    if (coloured) {
      for (int k = 0; k < 3; ++k) {
        const double c = values[static_cast<std::size_t>(bgr[k])];
        // Clamped, NaN to 0: a colour stored with a wider type must still fit one byte.
        out.colours.push_back(static_cast<std::uint8_t>(c >= 0 ? (c > 255 ? 255 : c) : 0));
      }
    }
    // Normals are directions, so the unit scale is not applied to them.
    if (with_normals) {
      for (int k = 0; k < 3; ++k)
        out.normals.push_back(static_cast<float>(values[static_cast<std::size_t>(normal[k])]));
    }
  }
  return true;
}

// Skips one element's instances; an element without properties holds no bytes at all.
bool SkipElement(const Element& element, ValueReader& reader) {
  // Without this return a huge declared count would keep the loop below spinning, as no read would
  // fail and end it.
  if (element.properties.empty()) return true;
  double ignored = 0;
  for (std::uint64_t v = 0; v < element.count; ++v) {
    for (const Property& property : element.properties) {
      if (!property.is_list) {
        if (!reader.Read(property.type, ignored)) return false;
        continue;
      }
      double count = 0;
      if (!reader.Read(property.count_type, count) || count < 0) return false;
      for (double i = 0; i < count; ++i) {
        if (!reader.Read(property.type, ignored)) return false;
      }
    }
  }
  return true;
}

// Shared by both public overloads. The file is read whole in binary mode, so line-end translation
// cannot alter a binary body.
bool LoadPly(const char* path, PlyVertices& vertices) {
  std::ifstream file(path == nullptr ? "" : path, std::ios::binary);
  if (!file) {
    ZELK_LOG_ERROR("file_stream failed to open {}", path == nullptr ? "" : path);
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!ParsePly(bytes, vertices)) {
    ZELK_LOG_ERROR("Failed to parse {}", path);
    return false;
  }
  return true;
}

}  // namespace

// The result starts empty, but a failure partway through the vertices can leave those already read
// in `out`; use it only after true. Running out of memory empties it and counts as a failure.
bool ParsePly(std::string_view bytes, PlyVertices& out) {
  out = PlyVertices();
  try {
    Header header;
    std::size_t body = 0;
    if (!ParseHeader(bytes, header, body)) return false;
    // With "millimeter" in the first comment a coordinate of 1500 becomes 1.5; without it, values
    // are taken as metres.
    const double scale = header.first_comment.find("millimeter") != std::string::npos ? 0.001 : 1.0;
    ValueReader reader(bytes.substr(body), header.encoding);
    for (const Element& element : header.elements) {
      // The outcome of the first "vertex" element decides the call. A file with no such element
      // falls through to false.
      if (element.name == "vertex") return ReadVertices(element, reader, scale, out);
      if (!SkipElement(element, reader)) return false;
    }
  } catch (const std::bad_alloc&) {
    out = PlyVertices();
  }
  return false;
}

// The caller's vectors are replaced only after a full success, so a failed load leaves them as
// they were.
bool LoadPly(const char* path, std::vector<double>& points, std::vector<std::uint8_t>& colours,
             std::vector<float>& normals) {
  PlyVertices vertices;
  if (!LoadPly(path, vertices)) return false;
  points = std::move(vertices.points);
  colours = std::move(vertices.colours);
  normals = std::move(vertices.normals);
  return true;
}

bool LoadPly(const char* path, std::vector<float>& points, std::vector<std::uint8_t>& colours,
             std::vector<float>& normals) {
  PlyVertices vertices;
  if (!LoadPly(path, vertices)) return false;
  // This copy narrows the already scaled doubles to float. It allocates outside ParsePly's own
  // handler, so it needs one here; colours and normals are not yet touched if it fails.
  try {
    points.assign(vertices.points.begin(), vertices.points.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  colours = std::move(vertices.colours);
  normals = std::move(vertices.normals);
  return true;
}

}  // namespace Zelk
