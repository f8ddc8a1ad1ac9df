#pragma once

#include <zelk/export.h>
#include <zelk/types.h>

namespace Zelk {

// Per pixel one depth in metres, row-major 64-bit floats.
class ZELK_API DepthMap : public Handle {
 public:
  static DepthMap Create(Size size, double* data = nullptr, bool own = true);
  static void Destroy(DepthMap map, bool no_reuse = true);

  bool IsValid();
  Size GetSize();
  double* GetDataPtr();
  const double* GetDataConstPtr();

  // A float32 TIFF; isMeter false writes millimetres.
  bool SaveDepthMap(const char* filename, bool isMeter);
};

}  // namespace Zelk
