/*
 * Gives the confidence-map value type its behaviour by forwarding its calls to the shared
 * ScalarMaps store, tagged ScalarMapKind::Confidence so that they reach the right kind of map.
 */
#include "foundation/scalar_map_store.h"

#include <zelk/confidence_map.h>

namespace Zelk {
namespace {

// Slot and id must travel together: the id is what tells a live handle from a stale one for the
// same slot.
ConfidenceMap FromHandle(Handle handle) {
  ConfidenceMap map;
  map.slot = handle.slot;
  map.id = handle.id;
  return map;
}

}  // namespace

ConfidenceMap ConfidenceMap::Create(Size size, double* data, bool own) {
  return FromHandle(ScalarMaps::Create(ScalarMapKind::Confidence, size, data, own));
}

void ConfidenceMap::Destroy(ConfidenceMap map, bool no_reuse) { ScalarMaps::Destroy(ScalarMapKind::Confidence, map, no_reuse); }

bool ConfidenceMap::IsValid() { return ScalarMaps::IsValid(ScalarMapKind::Confidence, *this); }

Size ConfidenceMap::GetSize() { return ScalarMaps::GetSize(ScalarMapKind::Confidence, *this); }

double* ConfidenceMap::GetDataPtr() { return ScalarMaps::GetDataPtr(ScalarMapKind::Confidence, *this); }

const double* ConfidenceMap::GetDataConstPtr() { return GetDataPtr(); }

}  // namespace Zelk
