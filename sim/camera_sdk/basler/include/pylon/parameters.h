#pragma once

// pylon's parameter object over one integer node: the instant camera's, the stream grabber's and the
// transport layer's parameters and the chunk values of a grab result.

#include <cstdint>

#include "pylon/genapi_nodes.h"

namespace Pylon {

class PYLON_SIM_API CIntegerParameter {
 public:
  CIntegerParameter() = default;
  explicit CIntegerParameter(GenApi::INode* node) : node_(node) {}
  // Both raise when the parameter has no node (the device or the grab result does not offer it).
  void SetValue(int64_t value, bool verify = true);
  int64_t GetValue(bool verify = false, bool ignore_cache = false) const;

 private:
  GenApi::CIntegerPtr node_;
};

}  // namespace Pylon
