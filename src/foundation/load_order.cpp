#include "foundation/image_store.h"
#include "foundation/point_map_store.h"
#include "foundation/scalar_map_store.h"

namespace Zelk {
namespace {

// The value-type tables are built when the library is loaded, before any call: the point-map
// table first (its PLY layout is constant), then images, depth and confidence maps. Built this
// early they are torn down only after the statics that come later, such as the device tables
// whose slots destroy their maps when they are reset at exit.
const bool g_value_tables_built = [] {
  PointMaps();
  Images();
  DepthMaps();
  ConfidenceMaps();
  return true;
}();

}  // namespace
}  // namespace Zelk
