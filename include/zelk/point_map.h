#pragma once

#include <zelk/export.h>
#include <zelk/image.h>
#include <zelk/types.h>

namespace Zelk {

// Per pixel a 3D point (x, y, z in metres, NaN where there is none), row-major; a PointsNormals
// map keeps one block: the points, then one normal (three values) per pixel.
class ZELK_API PointMap : public Handle {
 public:
  static PointMap Create(PointMapType::Enum type, Size size, double* data = nullptr, bool own = true);
  static void Destroy(PointMap map, bool no_reuse = true);

  bool IsValid();
  Size GetSize();
  double* GetPointDataPtr();
  const double* GetPointDataConstPtr();
  // Null for a PointsOnly map.
  double* GetNormalDataPtr();
  const double* GetNormalDataConstPtr();

  // A new map owning a copy of this one's block; the zero handle when this map is not valid.
  PointMap Clone();
  // Writes every point's coordinates times scale into x, y and z (width × height values each).
  bool GetPointMapSeperated(double* x, double* y, double* z, double scale);

  // PLY (ascii or binary little-endian); a valid image of the same size adds blue, green, red.
  bool Save(const char* filename, PointMapUnit::Enum unit, bool isBinary, const Image& image = Image());
};

}  // namespace Zelk
