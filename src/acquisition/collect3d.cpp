/*
 * Runs a structured-light collection from the record to the chosen mode, and supplies the steps
 * that the modes share. Private_Collect takes the mutex, makes sure of thread pool, cameras and
 * board, and passes them on in a context. A mode that has set its cameras calls
 * PreparePatternBurst for board settings and buffers, then CollectSelected to fill those buffers.
 * The order matters: frame format and buffer length both follow from the settings written just
 * before.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "acquisition/collect3d_steps.h"
#include "acquisition/collection_report.h"
#include "acquisition/idevice.h"
#include "acquisition/pattern_mode_table.h"
#include "camera/camera_info.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

// A Hikvision camera that cannot signal that it waits for a frame trigger needs the board to wait
// this long between patterns instead.
constexpr std::int32_t kHikvisionTriggerWait = 65000;

// The pattern list of the record: the custom list for mode 0 when it has one, else the table row.
const std::vector<std::int32_t>* PatternList(const CollectionParam3D& param) {
  // Custom mode with an empty list falls through to the table, like the other modes, and a mode
  // without a row gives null.
  if (param.pattern_mode == PatternMode_Custom && !param.custom_patterns.empty()) return &param.custom_patterns;
  const auto& table = PatternModeImageTable();
  const auto row = table.find(param.pattern_mode);
  return row != table.end() ? &row->second : nullptr;
}

// The checks come before the first write, so a refused list or exposure leaves the board's
// settings as they were.
int WritePatternSettings(const Collect3DContext& context, const PatternCollectSet& set, std::int32_t* patterns) {
  const std::vector<std::int32_t>* list = PatternList(context.param);
  if (list == nullptr || list->empty()) return Zelk_Error_GeneralError;
  // The copy into image_array has no bound of its own; this check keeps a long list from running
  // past the array.
  if (list->size() > static_cast<std::size_t>(PATTERNS_NUM_MAX)) {
    return CollectionError(
        kCollect3DName, Zelk_Error_InvalidInput,
        fmt::format("The pattern list holds {} indices, at most {}!", list->size(), PATTERNS_NUM_MAX));
  }
  std::int32_t exposure_us = 0;
  if (!ExposureMicroseconds(set.exposure_ms, &exposure_us)) {
    return CollectionError(kCollect3DName, Zelk_Error_OutOfRange,
                           fmt::format("exposure_ms {} is out of range!", set.exposure_ms));
  }
  BrixSettings& settings = context.brix.m_brix_settings;
  const BrixInfo& board = context.brix.m_brix_info;
  settings.brightness = set.brightness;
  settings.rounds = 1;
  settings.exposure_us = exposure_us;
  std::copy(list->begin(), list->end(), settings.image_array);
  settings.patterns_num = static_cast<std::int32_t>(list->size());
  const CameraEntry& reference = *context.cameras.first;
  // The reference camera alone decides the wait for both. Other manufacturers, and cameras that
  // can signal that they wait, get 0.
  const bool board_waits =
      reference.info.manufacturer == CameraManufacturer_Hikvision && !reference.camera->CheckSupportFrameTriggerWait();
  // Written in both cases, because the settings outlive a collection and would otherwise keep the
  // wait of an earlier one.
  settings.trigger_wait = board_waits ? kHikvisionTriggerWait : 0;
  settings.cameras = context.cameras.Two() ? kBothCameras : context.param.camera_index;
  settings.color = ProjectorColor(board, set.projector_color);
  *patterns = settings.patterns_num;
  return Zelk_Error_OK;
}

}  // namespace

PixelFormat PatternFrameFormat(Camera2D& reference, std::int32_t color) {
  // Red, green or blue light falls mainly on one plane of a colour camera, so that plane is taken.
  // White light, a mono camera and a colour that is none of the three use Mono.
  if (reference.GetCameraPixelFormat() != PixelFormat_BGR || color == kColorWhite) return PixelFormat_Mono;
  switch (color) {
    case kColorRed: return PixelFormat_Red;
    case kColorGreen: return PixelFormat_Green;
    case kColorBlue: return PixelFormat_Blue;
    default: return PixelFormat_Mono;
  }
}

int PreparePatternBurst(const Collect3DContext& context, const PatternCollectSet& set, std::int32_t repetitions,
                        PixelFormat* format, std::int32_t* patterns) {
  FrameSize sizes[2];
  // The cameras' summed codes are replaced by the general error; the separate codes were logged
  // while reading.
  if (ReadFrameSizes(kCollect3DName, context.cameras, sizes) != 0) return Zelk_Error_GeneralError;
  // Has to precede the choice of format, which uses the colour that was settled on here and not
  // the one requested.
  if (const int code = WritePatternSettings(context, set, patterns)) return code;
  *format = PatternFrameFormat(context.cameras.Reference(), context.brix.m_brix_settings.color);
  // Multiplied in 64 bits so that the range check sees the true product: 20 patterns × 3
  // repetitions give 60 frames per camera.
  const std::int64_t frames = std::int64_t{*patterns} * repetitions;
  if (frames > std::numeric_limits<std::int32_t>::max()) return Zelk_Error_OutOfRange;
  return ReplaceBuffers(kCollect3DName, context.cameras, sizes, *format, static_cast<std::int32_t>(frames));
}

int CollectSelected(const Collect3DContext& context, PixelFormat format, std::int32_t count) {
  CameraEntry* first = context.cameras.first;
  CameraEntry* second = context.cameras.second;
  // The buffer pointers are taken from the entries at this moment, so the buffers must have been
  // replaced before the call. With one camera the second position is passed as two nulls.
  return _Collection_LostFrameRetransmission(
      &context.brix, first->camera, first->buffer.get(), second != nullptr ? second->camera : nullptr,
      second != nullptr ? second->buffer.get() : nullptr, format, count, context.pool, context.callback);
}

// The temporary empty callback lives until Private_Collect returns, which covers the reference to
// it in the context.
int IDevice::Collect3D(const CollectionParam3D& param) { return Private_Collect(param, FrameCallback()); }

int IDevice::Collect3D(const CollectionParam3D& param, const FrameCallback& callback) {
  return Private_Collect(param, callback);
}

int IDevice::Private_Collect(const CollectionParam3D& param, const FrameCallback& callback) {
  // Held for the whole collection, because the modes rewrite the board's settings and replace
  // buffers. A lit 2D image waits on the same mutex.
  std::lock_guard<std::mutex> lock(m_collect_mutex);
  // The pool is started by the first collection and kept for later ones. If its threads cannot
  // start, the pointer stays null and the next call tries again.
  if (!m_thread_pool) {
    try {
      m_thread_pool = std::make_unique<ThreadPool>();
    } catch (const std::system_error& error) {
      return CollectionError(kCollect3DName, Zelk_Error_GeneralError,
                             fmt::format("Failed to start the thread pool: {}", error.what()));
    }
  }
  if (m_camera_map.empty()) return CollectionError(kCollect3DName, Zelk_Error_GeneralError, "CameraPtr Null!");
  CameraSelection cameras;
  if (!SelectCameras(m_camera_map, param.camera_index, &cameras)) {
    return CollectionError(kCollect3DName, Zelk_Error_GeneralError, "Invalid CameraIndex!");
  }
  if (m_brix == nullptr) return CollectionError(kCollect3DName, Zelk_Error_GeneralError, "Brix Null!");
  // The context mostly holds references, including to the local selection, so it must not outlive
  // this call.
  const Collect3DContext context{*m_brix, cameras, param, m_thread_pool.get(), callback};
  switch (param.mode) {
    case kCollectPatterns: return CollectPatterns(context);
    case kCollectMaxFusion: return CollectMaxFusion(context);
    case kCollectLineScan: return CollectLineScan(context);
    default: return Zelk_Error_GeneralError;
  }
}

}  // namespace Zelk
