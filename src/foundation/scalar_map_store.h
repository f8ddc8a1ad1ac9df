#pragma once

#include "foundation/handle_system.h"

#include <zelk/types.h>

#include <cstdint>

namespace Zelk {

// Depth and confidence maps share one record layout and one set of rules; only their
// messages differ.
struct ScalarMapSlot {
  std::int32_t id = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool own = true;
  double* data = nullptr;
};
using DepthMapSlot = ScalarMapSlot;
using ConfidenceMapSlot = ScalarMapSlot;

using ScalarMapSystem = HandleSystem<ScalarMapSlot, 128>;

ScalarMapSystem& DepthMaps();
ScalarMapSystem& ConfidenceMaps();

enum class ScalarMapKind { Depth, Confidence };

namespace ScalarMaps {

Handle Create(ScalarMapKind kind, Size size, double* data, bool own);
void Destroy(ScalarMapKind kind, Handle handle, bool no_reuse);
bool IsValid(ScalarMapKind kind, Handle handle);
Size GetSize(ScalarMapKind kind, Handle handle);
double* GetDataPtr(ScalarMapKind kind, Handle handle);

}  // namespace ScalarMaps
}  // namespace Zelk
