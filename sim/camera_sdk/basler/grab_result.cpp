/*
 * Gives read access to one grabbed frame through the grab result interface. Content takes over the
 * frame, derives the error code and text from its incomplete flag and sets up the two chunk nodes;
 * the result object owns the Content and answers from it.
 */
#include <fmt/format.h>

#include <limits>

#include "grab_result_content.h"

namespace Pylon {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// The error code of a frame that lost parts on its way.
constexpr uint32_t kIncompleteFrame = 0xE1000100;

}  // namespace

// A missing chunk gets the value 0 but is marked unavailable, so reading it raises an exception
// instead of returning that 0.
CBaslerUniversalGrabResultData::Content::Content(Zelk::Sim::SimFrame sent, std::optional<int64_t> id,
                                                 std::optional<int64_t> counter)
    : frame(std::move(sent)),
      frame_id("ChunkFrameID", id.value_or(0), 0, kLargest, id.has_value()),
      counter_value("ChunkCounterValue", counter.value_or(0), 0, kLargest, counter.has_value()) {
  // Reads the member, since the parameter was moved from above.
  if (frame.incomplete) {
    error_code = kIncompleteFrame;
    error_description =
        fmt::format("The frame was grabbed incompletely: {} packets of it were lost.", frame.lost_packets);
  }
}

// The chunk pointers lead into the object content_ owns, so content_ must be initialised before
// them and they are valid only as long as the result.
CBaslerUniversalGrabResultData::CBaslerUniversalGrabResultData(std::unique_ptr<Content> content)
    : content_(std::move(content)), ChunkFrameID(&content_->frame_id), ChunkCounterValue(&content_->counter_value) {}

// Defaulted here because deleting the Content needs its full definition.
CBaslerUniversalGrabResultData::~CBaslerUniversalGrabResultData() = default;

// A failed grab still offers its size and buffer, so callers must ask this first.
bool CBaslerUniversalGrabResultData::GrabSucceeded() const { return !content_->frame.incomplete; }
uint32_t CBaslerUniversalGrabResultData::GetWidth() const { return static_cast<uint32_t>(content_->frame.width); }
uint32_t CBaslerUniversalGrabResultData::GetHeight() const { return static_cast<uint32_t>(content_->frame.height); }
// The memory belongs to the result and goes with it.
const void* CBaslerUniversalGrabResultData::GetBuffer() const { return content_->frame.data.data(); }
size_t CBaslerUniversalGrabResultData::GetPayloadSize() const { return content_->frame.data.size(); }
uint32_t CBaslerUniversalGrabResultData::GetErrorCode() const { return content_->error_code; }
String_t CBaslerUniversalGrabResultData::GetErrorDescription() const { return content_->error_description; }

}  // namespace Pylon
