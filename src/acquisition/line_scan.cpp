/*
 * Runs one burst on a left and a right camera together and hands frame pairs of equal index to a
 * callback while the scan is still running. Both cameras are armed with the caller's buffers
 * before the board starts; then a polling loop walks the two lists of received indices side by
 * side. Success and timeout leave the loop through one shutdown, which stops the board and the
 * cameras and waits for the queued callbacks.
 */
#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <vector>

#include "acquisition/burst_steps.h"
#include "acquisition/collection.h"
#include "acquisition/collection_report.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr const char* kName = "_Collection_LineScan";
constexpr std::chrono::milliseconds kLineScanLimit{10000};

}  // namespace

int _Collection_LineScan(Brix* brix, std::shared_ptr<Camera2D> first_camera, Buffer* first_buffer,
                         std::shared_ptr<Camera2D> second_camera, Buffer* second_buffer, PixelFormat format, int count,
                         ThreadPool* pool, const FrameCallback& callback) {
  const BurstPosition positions[2] = {{"[0]", first_camera.get(), first_buffer},
                                      {"[1]", second_camera.get(), second_buffer}};
  if (brix == nullptr || count < 0 || !positions[0].Used() || !positions[1].Used()) {
    return CollectionError(kName, Zelk_Error_GeneralError, "LineScan Need Left and Right!");
  }
  int width = 0;
  int height = 0;
  if (const int code = first_camera->GetWidth(&width) + first_camera->GetHeight(&height)) {
    return CollectionError(kName, code, "Failed to get wdith or height!");
  }
  if (const int refused = CheckPositions(kName, positions, count, format)) return refused;

  if (const int code = first_camera->StartGrabbing(format, first_buffer->data, count)) {
    first_camera->StopGrabbing();
    return code;
  }
  if (const int code = second_camera->StartGrabbing(format, second_buffer->data, count)) {
    // The first camera is armed already: it must not keep writing into a buffer that the caller
    // may free once this returns.
    second_camera->StopGrabbing();
    first_camera->StopGrabbing();
    return code;
  }
  if (const int code = StartBoard(kName, brix, positions)) return code;

  const auto wanted = static_cast<std::size_t>(count);
  const bool hand_off = pool != nullptr && static_cast<bool>(callback);
  // Each cursor counts the entries of one camera's list that are already paired or skipped. With
  // left 0, 1, 3 and right 0, 2, 3 the loop pairs 0, skips left 1 and right 2, then pairs 3,
  // leaving both cursors at 3. This relies on ascending indices.
  std::size_t next[2] = {0, 0};
  const SteadyTime start = SteadyNow();
  int code = Zelk_Error_OK;
  for (;;) {
    // The time is read before the lists, so frames that are already in are counted before the
    // limit is judged.
    const SteadyTime now = SteadyNow();
    const std::vector<int> grabbed[2] = {first_camera->GetGrabbedIndices(), second_camera->GetGrabbedIndices()};
    const std::size_t failed[2] = {first_camera->GetFailedIndices().size(), second_camera->GetFailedIndices().size()};
    // Pair frames by index; a frame whose partner never came is skipped.
    while (next[0] < grabbed[0].size() && next[1] < grabbed[1].size()) {
      const int a = grabbed[0][next[0]];
      const int b = grabbed[1][next[1]];
      if (a < b) {
        ++next[0];
      } else if (a > b) {
        ++next[1];
      } else {
        if (hand_off) QueueHandOff(pool, callback, first_buffer, second_buffer, a);
        ++next[0];
        ++next[1];
      }
    }
    if (failed[0] + next[0] >= wanted && failed[1] + next[1] >= wanted) {
      // Failed frames end the wait like received ones, but a scan with holes is no success.
      if (failed[0] != 0 || failed[1] != 0) code = CollectionError(kName, kCodeFramesLost, "Failed grabbing img!");
      break;
    }
    // The limit covers the whole scan, since start is not reset when frames arrive.
    if (now - start > kLineScanLimit) {
      code = CollectionError(kName, Zelk_Error_CameraTimeout, "Waitting for LineScan timeout!");
      break;
    }
    std::this_thread::yield();
  }
  // The board stops first, so that it does not go on triggering cameras that are being stopped.
  brix->StopTrigger();
  first_camera->StopGrabbing();
  second_camera->StopGrabbing();
  // Queued callbacks still use the caller's buffers, which the caller may free after the return.
  if (pool != nullptr) pool->WaitAll();
  return code;
}

}  // namespace Zelk
