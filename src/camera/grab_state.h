#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace Zelk {

// The grab contract every camera backend meets. Two threads share a camera's grab record (a
// CameraConfig, or a backend's own record with the same `mutex`, `grabbed_indices` and
// `failed_indices`): the caller's thread arms and disarms grabs and reads the frame-index lists;
// the SDK's delivery thread files each frame. The delivery thread holds the mutex for the whole of
// one frame and tests the trigger mode after taking it; arming and disarming change the mode under
// the same mutex. So an entry seen in a copy of a list names a frame completely written, and once a
// disarm (StopGrabbing, the end of a Capture) has returned, nothing more reaches the caller's buffer.

// How long a software-triggered capture waits for its frame.
constexpr std::chrono::milliseconds kCaptureTimeout{3000};

// Room kept in each list, so a burst of up to this many frames appends without allocating on the
// delivery thread.
constexpr std::size_t kFrameIndexRoom = 64;

template <class GrabRecord>
void ReserveFrameIndices(GrabRecord& record) {
  record.grabbed_indices.reserve(kFrameIndexRoom);
  record.failed_indices.reserve(kFrameIndexRoom);
}

// Empties both lists at the start of a grab, keeping their room. The caller holds the mutex.
template <class GrabRecord>
void ClearFrameIndices(GrabRecord& record) {
  record.grabbed_indices.clear();
  record.failed_indices.clear();
}

template <class GrabRecord>
std::vector<int> CopyGrabbedIndices(GrabRecord& record) {
  std::lock_guard<std::mutex> lock(record.mutex);
  return record.grabbed_indices;
}

template <class GrabRecord>
std::vector<int> CopyFailedIndices(GrabRecord& record) {
  std::lock_guard<std::mutex> lock(record.mutex);
  return record.failed_indices;
}

// Frames filed so far by the current grab, grabbed and failed together.
template <class GrabRecord>
std::size_t FiledFrameCount(GrabRecord& record) {
  std::lock_guard<std::mutex> lock(record.mutex);
  return record.grabbed_indices.size() + record.failed_indices.size();
}

// Files one delivered frame at burst position `position` of a grab that expects `target_count`
// frames, listing `entry`. A frame that arrived incomplete or lies outside the burst is listed as
// failed without being stored; otherwise `store(position)` writes it and answers whether it could,
// and the frame is listed as grabbed or failed by that answer. The delivery thread holds the
// record's mutex around the call and has already dropped frames that arrive while no grab is armed.
template <class GrabRecord, class Store>
bool FileFrame(GrabRecord& record, int target_count, int position, int entry, bool complete, Store&& store) {
  const bool stored = complete && position >= 0 && position < target_count && store(position);
  (stored ? record.grabbed_indices : record.failed_indices).push_back(entry);
  return stored;
}

// Asks `arrived` every millisecond, measured on the steady clock, until it answers true (true) or
// `limit` has passed (false). `arrived` takes the grab-state mutex only for its own look, so the
// delivery thread files frames in between.
bool PollEveryMillisecond(const std::function<bool()>& arrived, std::chrono::milliseconds limit);

}  // namespace Zelk
