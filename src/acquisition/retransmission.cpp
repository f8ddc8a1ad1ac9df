/*
 * Collects a burst and, when that fails, collects all of it again one frame at a time. The first
 * pass hands the whole burst to _Collection; after a failure the cameras in use are served in
 * turn, each frame triggered singly into its own place. These single triggers overwrite the
 * board's settings block, so the patterns come from a copy, which is also put back at the end.
 */
#include <fmt/format.h>

#include "acquisition/burst_steps.h"
#include "acquisition/collection.h"
#include "acquisition/collection_param.h"
#include "acquisition/collection_report.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"
#include "foundation/scope_guard.h"

namespace Zelk {
namespace {

constexpr const char* kName = "_Collection_LostFrameRetransmission";

void Warn(std::string_view text) { LogRecord(spdlog::level::warn, kName, text); }

// Collects frames 0 … count − 1 of one position again, one pattern per trigger: frame k is
// triggered alone with the pattern the first pass showed for it, into its own place of the buffer.
int RecollectPosition(Brix* brix, int slot, const std::shared_ptr<Camera2D>& camera, Buffer* buffer, PixelFormat format,
                      int count, std::int32_t mask, const BrixSettings& saved, ThreadPool* pool,
                      const FrameCallback& callback) {
  std::uint8_t* const initial = buffer->data;
  // The loop moves buffer->data from frame to frame; the guard resets it on each way out, failures
  // included.
  ScopeGuard put_back([buffer, initial] { buffer->data = initial; });
  for (int k = 0; k < count; ++k) {
    Warn(fmt::format("camera_{} Auto LostFrameRetransmission! Frame {}", slot, k));
    BrixSettings& settings = brix->m_brix_settings;
    settings.patterns_num = 1;
    settings.cameras = mask;
    // For k = 3 the board's first pattern becomes the saved fourth one, and the target lies 3 ×
    // frame_bytes into the buffer. The live settings cannot supply the pattern, because their
    // entry 0 is overwritten on each round.
    settings.image_array[0] = saved.image_array[k];
    buffer->data = initial + static_cast<std::ptrdiff_t>(k) * buffer->frame_bytes;
    const auto collect = [&] {
      return slot == 0 ? _Collection(brix, camera, buffer, nullptr, nullptr, format, 1, pool, callback)
                       : _Collection(brix, nullptr, nullptr, camera, buffer, format, 1, pool, callback);
    };
    int code = collect();
    // Only lost frames earn a second try; another code, or a second loss, ends the recollection.
    if (code == kCodeFramesLost) code = collect();
    if (code != 0) return code;
  }
  return Zelk_Error_OK;
}

}  // namespace

int _Collection_LostFrameRetransmission(Brix* brix, std::shared_ptr<Camera2D> first_camera, Buffer* first_buffer,
                                        std::shared_ptr<Camera2D> second_camera, Buffer* second_buffer,
                                        PixelFormat format, int count, ThreadPool* pool,
                                        const FrameCallback& callback) {
  const BurstPosition positions[2] = {{"[0]", first_camera.get(), first_buffer},
                                      {"[1]", second_camera.get(), second_buffer}};
  if (brix == nullptr || count < 0 || (!positions[0].Used() && !positions[1].Used())) {
    return CollectionError(kName, Zelk_Error_GeneralError, "_Collection Call Failed!");
  }
  // Every frame goes back to its own place in its own camera's buffer, so each buffer must hold the
  // whole burst in frames of exactly its camera's size.
  if (const int refused = CheckPositions(kName, positions, count, format)) return refused;

  // Any failure of this pass leads to the recollection, not just lost frames.
  const int first_pass =
      _Collection(brix, first_camera, first_buffer, second_camera, second_buffer, format, count, pool, callback);
  if (first_pass == 0) return Zelk_Error_OK;
  for (const BurstPosition& position : positions) {
    if (!position.Used()) continue;
    Warn(fmt::format("Full Retransmission! failed_imgs + suceess_imgs {}",
                     position.camera->GetFailedIndices().size() + position.camera->GetGrabbedIndices().size()));
  }
  // The board's settings block holds the patterns of at most PATTERNS_NUM_MAX frames.
  if (count > PATTERNS_NUM_MAX) {
    // The caller gets the code of the first pass, as nothing has been collected since.
    return CollectionError(
        kName, first_pass,
        fmt::format("Can not collect {} frames again, the board holds {} patterns!", count, PATTERNS_NUM_MAX));
  }

  const BrixSettings saved = brix->m_brix_settings;
  // The guard refers to saved and is declared after it, so it runs while the copy still exists.
  ScopeGuard restore([brix, &saved] { brix->m_brix_settings = saved; });
  Warn("Start Retransmission");
  const bool both = positions[0].Used() && positions[1].Used();
  const std::shared_ptr<Camera2D>* cameras[2] = {&first_camera, &second_camera};
  for (int slot = 0; slot < 2; ++slot) {
    if (!positions[slot].Used()) continue;
    // With two cameras the mask is narrowed to the one being served, since only that one is armed
    // in this round; a single camera keeps the saved mask.
    const std::int32_t mask = both ? (slot == 0 ? kLeftCamera : kRightCamera) : saved.cameras;
    const int code = RecollectPosition(brix, slot, *cameras[slot], positions[slot].buffer, format, count, mask, saved,
                                       pool, callback);
    if (code != 0) return code;
  }
  return Zelk_Error_OK;
}

}  // namespace Zelk
