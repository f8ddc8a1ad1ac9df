// The 3D capture of a Solo: checks, the structured-light collection of one exposure or of each HDR
// exposure, the 2D image on a second thread, the decode and the point map, and the options written
// back to the board.
#include <zelk/solo.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "acquisition/collection_param.h"
#include "api/capture_tail.h"
#include "api/device_info.h"
#include "api/encode_map.h"
#include "api/frame_buffers.h"
#include "api/public_call.h"
#include "api/solo_capture_checks.h"
#include "api/solo_capture_modes.h"
#include "api/solo_capture_options.h"
#include "api/solo_capture_run.h"
#include "api/solo_points.h"
#include "api/solo_slots.h"
#include "api/solo_transform.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/point_map_filters.h"

namespace Zelk {
namespace {

using Clock = CaptureClock;
constexpr spdlog::level::level_enum kError = spdlog::level::err;
// The trigger status at which RunSoloCapture stops the board before it goes on.
constexpr std::int32_t kProjectionRunning = 2;
constexpr std::int32_t kWhite = 8;

// The 2D image of a capture, taken on its own thread while the calling thread reconstructs. Joined
// at the latest when the object goes, so no path of a capture leaves it running.
class ImageThread {
 public:
  // The handle is copied into the lambda, which is mutable because RunSoloCapture2D takes a
  // non-const Solo&. The options are held by reference, so they must outlive this object; in
  // RunSoloCapture they do, since its caller's options outlast its locals. The work runs under its
  // own PublicCall, apart from the one of the 3D capture.
  ImageThread(Solo solo, const Solo::CaptureOptions& options, OptionWriteBack write_back)
      : thread_([this, solo, &options, write_back]() mutable {
          ok_ = PublicCall("Capture2D").Run(false, [&](const PublicCall& call) {
            return RunSoloCapture2D(call, solo, options, write_back);
          });
          code_ = GetLastErrorCode();
        }) {}
  ~ImageThread() { Wait(); }
  ImageThread(const ImageThread&) = delete;
  ImageThread& operator=(const ImageThread&) = delete;

  // True when the image was captured; otherwise the thread's own code is in *code.
  bool Join(int* code) {
    // ok_ and code_ are plain members. It is the join that makes the thread's writes visible here,
    // so they must not be read before it.
    Wait();
    *code = code_;
    return ok_;
  }

 private:
  void Wait() {
    // After the first join the thread is no longer joinable, which lets the destructor follow
    // Join; a second join() would throw.
    if (thread_.joinable()) thread_.join();
  }

  // Declared before thread_ because members are initialised in this order: with the thread first,
  // it could store its result and then have it overwritten by these initial values.
  bool ok_ = false;
  int code_ = 0;
  std::thread thread_;
};

// One collection per exposure, each stack moved into the slot. Laser boards repeat an exposure and
// fuse the repetitions by their per-pixel maximum when asked to; other boards ignore the scan counts.
bool Collect(const PublicCall& call, IDevice& acquisition, SoloImpl& record, const Solo::CaptureOptions& o,
             const SoloModeRecord& mode, bool laser_board) {
  CollectionParam3D param;
  param.pattern_mode = mode.pattern_mode;
  param.camera_index = record.camera_index;
  // With HDR off, hdr_count may still hold the number of an earlier capture, so hdr_on is asked
  // first.
  const int exposures = record.hdr_on ? record.hdr_count : 1;
  for (int i = 0; i < exposures; ++i) {
    PatternCollectSet set;
    set.exposure_ms = record.hdr_on ? o.hdr_exposuretime_content[i] : o.exposure_time_3d;
    set.gain = record.hdr_on ? o.hdr_gain_3d[i] : o.gain_3d;
    set.gamma = o.gamma_3d;
    set.brightness = record.hdr_on ? o.hdr_projector_brightness[i] : o.projector_brightness;
    set.roi_x = o.roi.x;
    set.roi_y = o.roi.y;
    set.roi_width = o.roi.width;
    set.roi_height = o.roi.height;
    set.keep_roi = false;
    const std::int32_t scans = record.hdr_on ? o.hdr_scan_times[i] : o.scan_times;
    // A laser board asked for 4 scans gets one fusion collection with repetitions 4; with 1 scan,
    // or on another board, it is one plain pattern collection.
    if (scans > 1 && laser_board) {
      param.mode = kCollectMaxFusion;
      static_cast<PatternCollectSet&>(param.fusion_set) = set;
      param.fusion_set.repetitions = scans;
    } else {
      param.mode = kCollectPatterns;
      param.pattern_set = set;
    }
    // HDR exposure i goes to buffer 1 + i, so three exposures fill buffers 1 to 3; StackFrames
    // reads them back by the same numbering.
    std::unique_ptr<Buffer>& stack = record.frame_buffers[record.hdr_on ? 1 + i : SoloImpl::kSingleExposure];
    const int code = acquisition.Collect3D(param);
    if (code == 0) stack = acquisition.TakeBuffer(record.camera_index);
    // A zero code without a buffer counts as a failure too and is reported as a general error, so
    // after a true return the stacks that StackFrames dereferences exist.
    if (code != 0 || !stack) {
      call.Fail(code != 0 ? code : Zelk_Error_GeneralError, kError, "Solo Robust Maxfusion Collect Failed!");
      return false;
    }
  }
  return true;
}

// The frame stacks of the capture one after another, as the engine reads them: the single stack in
// place, HDR stacks copied into one block. Each stack must hold the mode's frames at the region's
// size, one byte a pixel, so that the engine never reads past it.
bool StackFrames(const PublicCall& call, const SoloImpl& record, int images, const ROI& region,
                 std::unique_ptr<std::uint8_t[]>* block, const std::uint8_t** stack, int* count) {
  const int first = record.hdr_on ? 1 : SoloImpl::kSingleExposure;
  *count = record.hdr_on ? record.hdr_count : 1;
  const std::int64_t frame_bytes = std::int64_t{region.width} * region.height;
  for (int i = first; i < first + *count; ++i) {
    const Buffer& frames = *record.frame_buffers[i];
    if (frames.width != region.width || frames.height != region.height || frames.count != images ||
        frames.frame_bytes != frame_bytes) {
      call.Fail(Zelk_Error_GeneralError, kError,
                "The collected frames ({} x {} x {}) do not fit the capture ({} x {} x {})!", frames.width,
                frames.height, frames.count, region.width, region.height, images);
      return false;
    }
  }
  // One stack needs no copy: the engine reads it from the slot's buffer, which must stay in place
  // until the decode is done, and *block stays empty.
  if (!record.hdr_on) {
    *stack = record.frame_buffers[SoloImpl::kSingleExposure]->Memory();
    return true;
  }
  const std::size_t stack_bytes = static_cast<std::size_t>(frame_bytes) * static_cast<std::size_t>(images);
  // The nothrow form turns a failed allocation into a null block, reported below as 404 in place
  // of an exception.
  block->reset(new (std::nothrow) std::uint8_t[stack_bytes * static_cast<std::size_t>(*count)]);
  if (!*block) {
    call.Fail(404, kError, "Malloc failed!");
    return false;
  }
  // The stacks lie back to back in exposure order. With 13 images of 1000 x 800, a stack takes
  // 10,400,000 bytes, and the second exposure starts at that offset.
  for (int i = 0; i < *count; ++i) {
    std::memcpy(block->get() + stack_bytes * static_cast<std::size_t>(i), record.frame_buffers[1 + i]->Memory(),
                stack_bytes);
  }
  *stack = block->get();
  return true;
}

// The engine's settings of one capture: thresholds, region, Z truncation (in the output frame when
// the points are moved into one) and the bilateral filter.
void ConfigureEngine(const PublicCall& call, SoloFpp& engine, const Solo::CaptureOptions& o, const ROI& region,
                     const SoloOutputFrame& frame) {
  engine.contrast_threshold = o.light_contrast_threshold;
  engine.quality_threshold = o.confidence_threshold;
  engine.width = region.width;
  engine.height = region.height;
  engine.roi_x = region.x;
  engine.roi_y = region.y;
  // The limits -9999 and 9999 mean no truncation; moving either one inwards, say a minimum of 300
  // with the maximum left at 9999, turns it on with both limits.
  engine.truncate_z = o.truncate_z_min > -9999 || o.truncate_z_max < 9999;
  engine.truncate_in_frame = engine.truncate_z && frame.applied;
  if (engine.truncate_z) {
    call.Log(spdlog::level::info, "Use Z Filter truncate_z_min is {} truncate_z_max is {}!", o.truncate_z_min,
             o.truncate_z_max);
    engine.z_min = o.truncate_z_min;
    engine.z_max = o.truncate_z_max;
    std::copy(frame.rotation, frame.rotation + 9, engine.frame_rotation);
    std::copy(frame.translation, frame.translation + 3, engine.frame_translation);
  }
  engine.bilateral = o.bilateral_filter_kernal_size != 0;
  engine.bilateral_kernel_size = o.bilateral_filter_kernal_size;
  engine.bilateral_depth_sigma = o.bilateral_filter_depth_sigma;
  engine.bilateral_space_sigma = o.bilateral_filter_space_sigma;
}

// Writes the capture mode's counts and channels under the camera and hands its pattern record to the
// engine. False when the camera reports no pixel format or the engine refuses the record.
bool PrepareMode(const PublicCall& call, Camera2D& camera, const BrixInfo& board, SoloFpp& engine,
                 const Solo::CaptureOptions& o, const SoloModeRecord& mode) {
  const std::string& serial = camera.GetCameraInfo().serial_number;
  const PixelFormat format = camera.GetCameraPixelFormat();
  if (format == PixelFormat_Default) {
    call.Fail(Zelk_Error_GeneralError, kError, "CameraChannel None");
    return false;
  }
  if (format == PixelFormat_BGR) {
    SetImageChannels(serial, 3);
    if (o.use_projector_capturing_2d_image && board.projector_calibration_color != kWhite) {
      call.Log(spdlog::level::warn, "Color camera not support 2d image use projector when project color is not white!");
    }
  } else {
    SetImageChannels(serial, 1);
  }
  SetCaptureImageCount(serial, mode.images);
  SetRawImageCount(serial, mode.raw_images);
  SetFrequencyCount(serial, mode.frequencies);
  if (const int code = engine.SetPatternParams(mode.params)) {
    call.Fail(Zelk_Error_GeneralError, kError, "The pattern record of pattern mode {} is refused ({})!",
              static_cast<int>(mode.pattern_mode), code);
    return false;
  }
  return true;
}

}  // namespace

// Shared by both Capture overloads. Options, region, maps and engine settings are settled before
// the first pattern is collected, so a refused option costs no projection. After that the 2D image
// is taken on its own thread while this one stacks the frames, computes the point map and finishes
// the points; the capture then joins the thread and writes the options back.
bool RunSoloCapture(const PublicCall& call, Solo& solo, const Solo::CaptureOptions& o, OptionWriteBack write_back) {
  const Clock::time_point start = Clock::now();
  SoloTarget target;
  if (!OpenedSolo(call, solo, &target)) return false;
  SoloImpl& record = *target.record;
  Brix& board = target.Board();
  Camera2D& camera = *target.camera;
  SoloFpp& engine = *record.engine;
  const BrixInfo& info = board.m_brix_info;

  std::int32_t status = 0;
  if (const int code = board.GetTriggerStatus(&status)) {
    call.Fail(code, kError, "Device can not get status!");
    return false;
  }
  // Done before the options are checked, so a capture refused for its options has stopped the
  // running projection as well.
  if (status == kProjectionRunning) board.StopTrigger();
  if (!CheckCaptureExposures(call, info, o)) return false;
  CaptureMode mode = o.capture_mode;
  if (!ResolveCaptureMode(call, DescribeDevice(info).support_capture_mode, o.capture_mode, &mode)) return false;
  if (!CheckCaptureSettings(call, info, o)) return false;
  call.Log(spdlog::level::info, "the HDR exposure times:{}", o.hdr_exposure_times);
  if (!solo.CheckHdrExposure(o)) return false;
  record.hdr_on = o.hdr_exposure_times == 2 || o.hdr_exposure_times == 3;
  if (record.hdr_on) record.hdr_count = o.hdr_exposure_times;

  if (!solo.CheckRoi(o.roi)) {
    SetLastError(Zelk_Error_OutOfRange);
    return false;
  }
  ROI region;
  // The region comes back with its real size: a requested 0 x 0 becomes the full sensor. The maps,
  // the engine and the frame check below need that size, not the one in o.roi.
  if (!SetCaptureRegion(call, camera, o.roi, &region)) return false;
  const ImageType::Enum image_type =
      camera.GetCameraPixelFormat() == PixelFormat_BGR ? ImageType::BGR8 : ImageType::Mono8;
  if (!RenewSoloMaps(record, image_type, Size{region.width, region.height})) {
    call.Fail(404, kError, "Can not create the result maps of {} x {}!", region.width, region.height);
    return false;
  }
  FillEncodeMap(record.encode_map);

  double rotation[9];
  double translation[3];
  engine.GetRT(rotation, translation);
  const SoloOutputFrame frame = SoloOutputFrameOf(record, rotation, translation, o.transform_to_camera);
  if (!CheckCaptureFilters(call, o)) return false;
  ConfigureEngine(call, engine, o, region, frame);
  // Built from the resolved mode, not from o.capture_mode, which may still say Robust where the
  // capture runs as Ultra.
  const SoloModeRecord mode_record = SoloModeRecordOf(mode, info);
  if (mode == CaptureMode_Ultra) call.Log(spdlog::level::debug, "capture_mode is CaptureMode_Ultra");
  if (mode == CaptureMode_AntiInterReflection) {
    call.Log(spdlog::level::debug, "capture_mode is CaptureMode_AntiInterReflection");
  }
  if (!PrepareMode(call, camera, info, engine, o, mode_record)) return false;
  call.Log(spdlog::level::debug, "Filter range:{}", NeighbourDistanceThreshold(o.filter_range));
  // A range of 0 gives 1.0, 20 gives 0.5 and 39 gives 0.025; 40 would give 0, so 0.005 takes its
  // place. The value is just logged here.
  call.Log(spdlog::level::debug, "Phase Filter range:{}",
           o.phase_filter_range > 39 ? 0.005 : (40 - o.phase_filter_range) * 0.025);

  // Frees the stacks of the last capture before new ones are collected, so the memory of two
  // captures is not held at once. Walking the whole array also drops HDR stacks that a single
  // exposure would not replace.
  for (int i = SoloImpl::kFrameBuffers - 1; i >= 0; --i) DeleteBuffer(record.frame_buffers[i]);
  const Clock::time_point collection_start = Clock::now();
  const bool laser_board = info.hardware_version == kLaserBoardVersion;
  if (!Collect(call, target.device->Acquisition(), record, o, mode_record, laser_board)) return false;
  const Clock::time_point collection_end = Clock::now();

  // Started after Collect has returned, because both use the same acquisition and take their
  // buffers by the same camera index. From here on, each return waits for the thread in the
  // destructor.
  ImageThread image(solo, o, write_back);
  std::unique_ptr<std::uint8_t[]> hdr_block;
  const std::uint8_t* stack = nullptr;
  int stacks = 0;
  if (!StackFrames(call, record, mode_record.images, region, &hdr_block, &stack, &stacks)) return false;
  // Width and height go in by address and are read back into record.decoded, so the slot takes the
  // size the engine leaves there. A code of -1 is reported as 404, other codes as the general
  // error.
  if (const int code =
          engine.ComputePointMap(stack, &engine.width, &engine.height, &stacks, o.hdr_exposuretime_content)) {
    call.Fail(code == -1 ? 404 : Zelk_Error_GeneralError, kError, "Failed to compute the point map ({})!", code);
    return false;
  }
  record.decoded = Size{engine.width, engine.height};
  FinishSoloPoints(call, record, o, frame);

  int image_code = 0;
  // The point step has already run by now, yet a failed image fails the whole capture.
  if (!image.Join(&image_code)) {
    call.Fail(image_code != 0 ? image_code : Zelk_Error_GeneralError, kError, "Failed to capture2d");
    return false;
  }
  LogCaptureTimes(call, start, collection_start, collection_end, Clock::now());
  // Comes after Join, so it does not overlap the image thread's own option write.
  return WriteBackCaptureOptions(call, solo, o, SoloCaptureOptionsEqual, write_back);
}

bool Solo::Capture(const CaptureOptions& options) {
  return PublicCall("Capture").Run(
      false, [&](const PublicCall& call) { return RunSoloCapture(call, *this, options, OptionWriteBack::IfChanged); });
}

bool Solo::Capture() {
  return PublicCall("Capture").Run(false, [&](const PublicCall& call) {
    CaptureOptions options;
    if (!LoadCaptureOptionParameters(options)) {
      call.Note(kError, "Not load capture options parameters correctly!");
      return false;
    }
    // Calls RunSoloCapture directly rather than the other overload, so the capture stays under
    // this one PublicCall.
    return RunSoloCapture(call, *this, options, OptionWriteBack::IfChanged);
  });
}

}  // namespace Zelk
