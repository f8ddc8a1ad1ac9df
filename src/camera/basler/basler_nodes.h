#pragma once

#include <pylon/PylonIncludes.h>

#include <cstdint>
#include <string>

namespace Zelk::Basler {

// Camera features by name in an instant camera's node map. A feature the map does not have raises
// GenICam::LogicalErrorException ("NULL pointer dereferenced") when it is used, like any other failed
// access; writes ask pylon to verify the value.

inline bool HasNode(GenApi::INodeMap& map, const char* name) { return map.GetNode(name) != nullptr; }

inline int64_t GetIntNode(GenApi::INodeMap& map, const char* name) {
  return GenApi::CIntegerPtr(map.GetNode(name))->GetValue();
}
inline void SetIntNode(GenApi::INodeMap& map, const char* name, int64_t value) {
  GenApi::CIntegerPtr(map.GetNode(name))->SetValue(value, true);
}
inline double GetFloatNode(GenApi::INodeMap& map, const char* name) {
  return GenApi::CFloatPtr(map.GetNode(name))->GetValue();
}
inline void SetFloatNode(GenApi::INodeMap& map, const char* name, double value) {
  GenApi::CFloatPtr(map.GetNode(name))->SetValue(value, true);
}
inline void SetBoolNode(GenApi::INodeMap& map, const char* name, bool value) {
  GenApi::CBooleanPtr(map.GetNode(name))->SetValue(value, true);
}
inline void SetEnumNode(GenApi::INodeMap& map, const char* name, const char* entry) {
  GenApi::CEnumerationPtr(map.GetNode(name))->FromString(entry, true);
}
inline void ExecuteNode(GenApi::INodeMap& map, const char* name) {
  GenApi::CCommandPtr(map.GetNode(name))->Execute(true);
}
// An integer feature's minimum, written back: the offsets are reset before the region changes.
inline void SetIntNodeToMinimum(GenApi::INodeMap& map, const char* name) {
  GenApi::CIntegerPtr node(map.GetNode(name));
  node->SetValue(node->GetMin(), true);
}

}  // namespace Zelk::Basler
