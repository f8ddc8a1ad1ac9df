#pragma once

#include <zelk/export.h>
#include <zelk/types.h>

namespace Zelk {

// Per pixel one confidence value, row-major 64-bit floats.
class ZELK_API ConfidenceMap : public Handle {
 public:
  static ConfidenceMap Create(Size size, double* data = nullptr, bool own = true);
  static void Destroy(ConfidenceMap map, bool no_reuse = true);

  bool IsValid();
  Size GetSize();
  double* GetDataPtr();
  const double* GetDataConstPtr();
};

}  // namespace Zelk
