/*
 * Gives the depth-map value type its behaviour by forwarding its calls to the shared ScalarMaps
 * store, tagged ScalarMapKind::Depth so that they reach the right kind of map.
 */
#include "foundation/scalar_map_store.h"

#include <zelk/depth_map.h>

namespace Zelk {
namespace {

// Copies the id along with the slot, since validity checks compare both.
DepthMap FromHandle(Handle handle) {
  DepthMap map;
  map.slot = handle.slot;
  map.id = handle.id;
  return map;
}

}  // namespace

DepthMap DepthMap::Create(Size size, double* data, bool own) {
  return FromHandle(ScalarMaps::Create(ScalarMapKind::Depth, size, data, own));
}

void DepthMap::Destroy(DepthMap map, bool no_reuse) { ScalarMaps::Destroy(ScalarMapKind::Depth, map, no_reuse); }

bool DepthMap::IsValid() { return ScalarMaps::IsValid(ScalarMapKind::Depth, *this); }

Size DepthMap::GetSize() { return ScalarMaps::GetSize(ScalarMapKind::Depth, *this); }

double* DepthMap::GetDataPtr() { return ScalarMaps::GetDataPtr(ScalarMapKind::Depth, *this); }

const double* DepthMap::GetDataConstPtr() { return GetDataPtr(); }

}  // namespace Zelk
