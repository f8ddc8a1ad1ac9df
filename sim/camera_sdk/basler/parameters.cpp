/*
 * Forwards parameter reads and writes to the integer node; a parameter without one raises on the
 * pointer's dereference.
 */
#include "pylon/parameters.h"

namespace GenApi {
INode::~INode() = default;
INodeMap::~INodeMap() = default;
}  // namespace GenApi

namespace Pylon {

void CIntegerParameter::SetValue(int64_t value, bool verify) { node_->SetValue(value, verify); }

int64_t CIntegerParameter::GetValue(bool verify, bool ignore_cache) const {
  return node_->GetValue(verify, ignore_cache);
}

}  // namespace Pylon
