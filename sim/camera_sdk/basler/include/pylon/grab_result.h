#pragma once

// One grabbed frame as an instant camera hands it to its image event handlers.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pylon/device_info.h"
#include "pylon/parameters.h"

namespace Pylon {

class PYLON_SIM_API CBaslerUniversalGrabResultData {
 public:
  class Content;
  explicit CBaslerUniversalGrabResultData(std::unique_ptr<Content> content);
  ~CBaslerUniversalGrabResultData();
  CBaslerUniversalGrabResultData(const CBaslerUniversalGrabResultData&) = delete;
  CBaslerUniversalGrabResultData& operator=(const CBaslerUniversalGrabResultData&) = delete;

  // False for a frame that arrived incomplete; its error code and description say why.
  bool GrabSucceeded() const;
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  const void* GetBuffer() const;
  size_t GetPayloadSize() const;
  uint32_t GetErrorCode() const;
  String_t GetErrorDescription() const;

 private:
  std::unique_ptr<Content> content_;

 public:
  // The frame's chunk values; reading one that the camera did not send raises.
  CIntegerParameter ChunkFrameID;
  CIntegerParameter ChunkCounterValue;
};

// A shared reference to a grab result; empty when it holds no frame.
class PYLON_SIM_API CBaslerUniversalGrabResultPtr {
 public:
  CBaslerUniversalGrabResultPtr() = default;
  explicit CBaslerUniversalGrabResultPtr(std::shared_ptr<CBaslerUniversalGrabResultData> data)
      : data_(std::move(data)) {}
  bool IsValid() const { return data_ != nullptr; }
  CBaslerUniversalGrabResultData* operator->() const { return data_.get(); }

 private:
  std::shared_ptr<CBaslerUniversalGrabResultData> data_;
};

}  // namespace Pylon
