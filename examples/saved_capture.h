// What the example programs share: a failed call reported with the library's last error, and a
// capture's results saved to files.
#pragma once

#include <zelk/depth_map.h>
#include <zelk/image.h>
#include <zelk/point_map.h>
#include <zelk/system.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace Example {

inline int Fail(const char* program, const char* what) {
  std::fprintf(stderr, "%s: %s: code %d, %s\n", program, what, Zelk::GetLastError(), Zelk::GetLastErrorMessage());
  return 1;
}

struct CaptureFiles {
  std::string points;  // PLY, millimetres, coloured by the image
  std::string depth;   // TIFF
  std::string image;   // PNG
};

// Saves the three results into the files named and prints what was captured, under `title`.
inline int SaveCapture(const char* program, const char* title, const CaptureFiles& files, Zelk::PointMap points,
                       Zelk::DepthMap depth, const Zelk::Image& image) {
  const Zelk::Size size = points.GetSize();
  const double* xyz = points.GetPointDataConstPtr();
  int valid = 0;
  for (int i = 0; i < size.width * size.height; ++i) valid += !std::isnan(xyz[3 * i + 2]);
  if (!points.Save(files.points.c_str(), Zelk::PointMapUnit::Millimeter, true, image)) {
    return Fail(program, "PointMap::Save");
  }
  if (!depth.SaveDepthMap(files.depth.c_str(), false)) return Fail(program, "DepthMap::SaveDepthMap");
  if (!image.SaveImage(files.image.c_str())) return Fail(program, "Image::SaveImage");
  std::printf("%s of %d x %d: %d points -> %s, %s, %s\n", title, size.width, size.height, valid, files.points.c_str(),
              files.depth.c_str(), files.image.c_str());
  return 0;
}

}  // namespace Example
