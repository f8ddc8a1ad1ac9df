// The 3D capture of a Duet: checks, the structured-light collection of both cameras (one exposure or
// each HDR exposure), the 2D images on a second thread, the stereo match and the point map, and the
// options written back to the board.
#include <zelk/duet.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "acquisition/collection_param.h"
#include "api/capture_tail.h"
#include "api/device_info.h"
#include "api/duet_capture_checks.h"
#include "api/duet_capture_modes.h"
#include "api/duet_capture_options.h"
#include "api/duet_capture_run.h"
#include "api/duet_codes.h"
#include "api/duet_points.h"
#include "api/duet_slots.h"
#include "api/duet_transform.h"
#include "api/public_call.h"
#include "api/solo_capture_checks.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

using Clock = CaptureClock;
constexpr spdlog::level::level_enum kError = spdlog::level::err;
// The trigger status at which RunDuetCapture stops the projector before starting its own
// collection.
constexpr std::int32_t kProjectionRunning = 2;

// The 2D images of a capture, taken on their own thread while the calling thread reconstructs.
// Joined at the latest when the object goes, so no path of a capture leaves it running.
class ImageThread {
 public:
  // The thread starts at once. It has its own copy of the handle but refers to the caller's
  // options, so these must outlive this object.
  ImageThread(Duet duet, const Duet::CaptureOptions& options, OptionWriteBack write_back)
      : thread_([this, duet, &options, write_back]() mutable {
          ok_ = PublicCall("Capture2D").Run(false, [&](const PublicCall& call) {
            return RunDuetCapture2D(call, duet, CameraID_Both, options, write_back);
          });
          // Read on the worker itself, straight after its capture, so that Join can pass the code
          // to the calling thread.
          code_ = GetLastErrorCode();
        }) {}
  // Waiting here is required: destroying a std::thread that is still joinable ends the program.
  ~ImageThread() { Wait(); }
  // The running lambda holds this object's address, so the object must not be copied or moved.
  ImageThread(const ImageThread&) = delete;
  ImageThread& operator=(const ImageThread&) = delete;

  // True when the images were captured; otherwise the thread's own code is in *code.
  bool Join(int* code) {
    // The results may be read only after the join, since the worker writes them without a lock.
    Wait();
    *code = code_;
    return ok_;
  }

 private:
  void Wait() {
    // After the first join the thread is no longer joinable, so a call to Join followed by the
    // destructor joins once.
    if (thread_.joinable()) thread_.join();
  }

  bool ok_ = false;
  int code_ = 0;
  // Declared last on purpose of order: members are initialised in this sequence, so ok_ and code_
  // have their defaults before the worker can write to them.
  std::thread thread_;
};

// Writes the mode's counts and each camera's channels under the cameras and hands the mode's pattern
// records to the engine; false when the engine refuses them.
bool PrepareMode(const PublicCall& call, const DuetTarget& target, const Duet::CaptureOptions& o,
                 const DuetModeRecord& mode) {
  for (Camera2D* camera : {target.left.get(), target.right.get()}) {
    const std::string& serial = camera->GetCameraInfo().serial_number;
    if (camera->GetCameraPixelFormat() == PixelFormat_BGR) {
      SetImageChannels(serial, 3);
      // This is a warning and not a refusal; the capture goes on.
      if (o.use_projector_capturing_2d_image && o.projector_color != ProjectorColor_White) {
        call.Log(spdlog::level::warn,
                 "Color camera not support 2d image use projector when project color is not white!");
      }
    } else {
      SetImageChannels(serial, 1);
    }
  }
  // These replace the counts written by Create or by the previous capture, so they have to be set
  // again for each capture.
  for (Camera2D* camera : {target.left.get(), target.right.get()}) {
    const std::string& serial = camera->GetCameraInfo().serial_number;
    SetCaptureImageCount(serial, mode.images);
    SetRawImageCount(serial, mode.raw_images);
    SetFrequencyCount(serial, mode.frequencies);
  }
  // The engine's own code appears in the log, while the caller gets Zelk_Error_GeneralError.
  if (const int code = target.record->engine->SetPatternParams(mode.main, mode.secondary)) {
    call.Fail(Zelk_Error_GeneralError, kError, "The pattern records of pattern mode {} are refused ({})!",
              static_cast<int>(mode.pattern_mode), code);
    return false;
  }
  return true;
}

// One collection of both cameras per exposure, each camera's stack moved into the slot. Laser
// boards repeat an exposure and fuse the repetitions by their per-pixel maximum when asked to; other
// boards ignore the scan counts.
bool Collect(const PublicCall& call, IDevice& acquisition, DuetImpl& record, const Duet::CaptureOptions& o,
             const DuetModeRecord& mode, bool laser_board) {
  CollectionParam3D param;
  param.pattern_mode = mode.pattern_mode;
  param.camera_index = kBothCameras;
  // Without HDR the loop runs once and takes the single-exposure options. With HDR, brightness,
  // exposure, gain and scan count come from entry i of their arrays; gamma and projector colour
  // are common to all exposures.
  const int exposures = record.hdr_on ? record.hdr_count : 1;
  for (int i = 0; i < exposures; ++i) {
    PatternCollectSet set;
    set.brightness = record.hdr_on ? o.hdr_projector_brightness[i] : o.projector_brightness;
    set.exposure_ms = record.hdr_on ? o.hdr_exposuretime_content[i] : o.exposure_time_3d;
    set.gain = record.hdr_on ? o.hdr_gain_3d[i] : o.gain_3d;
    set.gamma = o.gamma_3d;
    set.projector_color = o.projector_color;
    const std::int32_t scans = record.hdr_on ? o.hdr_scan_times[i] : o.scan_times;
    // A scan count of 3 on a laser board gives one fused collection with 3 repetitions. A count of
    // 1 there, or a count of 3 on another board, gives a plain collection.
    if (scans >= 2 && laser_board) {
      param.mode = kCollectMaxFusion;
      // Assigns just the base part of the fusion set, the fields it shares with a plain set. Its
      // repetitions are a separate field and are filled in on the next line.
      static_cast<PatternCollectSet&>(param.fusion_set) = set;
      param.fusion_set.repetitions = scans;
    } else {
      param.mode = kCollectPatterns;
      param.pattern_set = set;
    }
    // HDR stacks start at slot 1, so three exposures fill slots 1, 2 and 3; a single exposure has
    // its own slot. Gather reads the slots by the same rule, and the two must stay in step.
    const int slot = record.hdr_on ? 1 + i : DuetImpl::kSingleExposure;
    const int code = acquisition.Collect3D(param);
    if (code == 0) {
      record.left_frame_buffers[slot] = acquisition.TakeBuffer(kLeftCamera);
      record.right_frame_buffers[slot] = acquisition.TakeBuffer(kRightCamera);
    }
    // A collection can report success and still leave a buffer empty. That case has no code of its
    // own and becomes Zelk_Error_GeneralError.
    if (code != 0 || !record.left_frame_buffers[slot] || !record.right_frame_buffers[slot]) {
      call.Fail(code != 0 ? code : Zelk_Error_GeneralError, kError, "Solo Robust Maxfusion Collect Failed!");
      return false;
    }
  }
  return true;
}

// The frame stacks of both cameras, exposure after exposure, as the engine reads them: single stacks
// in place, HDR stacks each copied into one block of its own camera's frames. Every stack must hold
// the mode's frames at the slot's size, one byte a pixel, so that the engine never reads past it.
class EngineStacks {
 public:
  // Call this after Collect has succeeded: the buffers are dereferenced without a null check. The
  // images argument must be the count of the mode that was collected.
  bool Gather(const PublicCall& call, const DuetImpl& record, int images) {
    const int first = record.hdr_on ? 1 : DuetImpl::kSingleExposure;
    exposures_ = record.hdr_on ? record.hdr_count : 1;
    // Widened before multiplying, so the product is formed in 64 bits. At 1920 x 1200 a frame must
    // have 2,304,000 bytes; three bytes a pixel would be refused below.
    const std::int64_t frame_bytes = std::int64_t{record.size.width} * record.size.height;
    for (int i = first; i < first + exposures_; ++i) {
      for (const Buffer* frames : {record.left_frame_buffers[i].get(), record.right_frame_buffers[i].get()}) {
        if (frames->width != record.size.width || frames->height != record.size.height || frames->count != images ||
            frames->frame_bytes != frame_bytes) {
          call.Fail(Zelk_Error_GeneralError, kError,
                    "The collected frames ({} x {} x {}) do not fit the capture ({} x {} x {})!", frames->width,
                    frames->height, frames->count, record.size.width, record.size.height, images);
          return false;
        }
      }
    }
    // No copy is made for a single exposure. The pointers refer to the record's buffers and hold
    // only until these are deleted or replaced.
    if (!record.hdr_on) {
      left_ = record.left_frame_buffers[DuetImpl::kSingleExposure]->Memory();
      right_ = record.right_frame_buffers[DuetImpl::kSingleExposure]->Memory();
      return true;
    }
    // With 24 images of 2,304,000 bytes a stack takes 55,296,000 bytes, and three exposures need
    // 165,888,000 bytes per camera.
    const std::size_t stack_bytes = static_cast<std::size_t>(frame_bytes) * static_cast<std::size_t>(images);
    const std::size_t total = stack_bytes * static_cast<std::size_t>(exposures_);
    // The nothrow form returns null when memory runs out, which the test below reports as a failed
    // capture. The blocks are not zeroed, as the copies below fill them completely.
    left_block_.reset(new (std::nothrow) std::uint8_t[total]);
    right_block_.reset(new (std::nothrow) std::uint8_t[total]);
    if (!left_block_ || !right_block_) {
      call.Fail(kCalibrationUnusable, kError, "Malloc failed!");
      return false;
    }
    for (int i = 0; i < exposures_; ++i) {
      // Exposure i starts right after the one before it: with the stack size above, at 0,
      // 55,296,000 and 110,592,000. The source slots are shifted by one because HDR slots start at
      // 1.
      const std::size_t at = stack_bytes * static_cast<std::size_t>(i);
      std::memcpy(left_block_.get() + at, record.left_frame_buffers[1 + i]->Memory(), stack_bytes);
      std::memcpy(right_block_.get() + at, record.right_frame_buffers[1 + i]->Memory(), stack_bytes);
    }
    left_ = left_block_.get();
    right_ = right_block_.get();
    return true;
  }

  // After an HDR Gather these point into blocks owned by this object, so it must stay alive until
  // the engine has finished.
  const std::uint8_t* left() const { return left_; }
  const std::uint8_t* right() const { return right_; }
  int& exposures() { return exposures_; }

 private:
  std::unique_ptr<std::uint8_t[]> left_block_;
  std::unique_ptr<std::uint8_t[]> right_block_;
  const std::uint8_t* left_ = nullptr;
  const std::uint8_t* right_ = nullptr;
  int exposures_ = 1;
};

}  // namespace

// The common path of both Capture overloads and of the noise removal search. It validates,
// prepares the mode, collects the 3D frames, then reconstructs them while a second thread takes
// the 2D images, and finally joins that thread and writes the options back. Each failing step
// reports and returns false.
bool RunDuetCapture(const PublicCall& call, Duet& duet, const Duet::CaptureOptions& o, OptionWriteBack write_back) {
  const Clock::time_point start = Clock::now();
  DuetTarget target;
  if (!OpenedDuet(call, duet, &target)) return false;
  DuetImpl& record = *target.record;
  Brix& board = target.Board();
  DuetFpp& engine = *record.engine;
  const BrixInfo& info = board.m_brix_info;

  if (!CheckDuetCaptureSettings(call, info, o)) return false;
  std::int32_t status = 0;
  if (const int code = board.GetTriggerStatus(&status)) {
    call.Fail(code, kError, "Device can not get status!");
    return false;
  }
  // A projection that is still running is stopped first, so that it does not overlap the
  // collection below.
  if (status == kProjectionRunning) board.StopTrigger();
  call.Log(spdlog::level::info, "the HDR exposure times:{}", o.hdr_exposure_times);
  if (!duet.CheckHdrExposure(o)) return false;
  // ResolveCaptureMode may put another mode in the local variable, given what the device supports.
  // Use this variable from here on; o.capture_mode remains what the caller asked for.
  CaptureMode mode = o.capture_mode;
  if (!ResolveCaptureMode(call, DescribeDevice(info).support_capture_mode, o.capture_mode, &mode)) return false;
  // Exactly 2 or 3 exposures mean HDR; other values give a single exposure. The count is not
  // updated in that case, so hdr_count may be left over from an earlier capture and has meaning
  // only while hdr_on is true.
  record.hdr_on = o.hdr_exposure_times == 2 || o.hdr_exposure_times == 3;
  if (record.hdr_on) record.hdr_count = o.hdr_exposure_times;
  board.m_brix_settings.brightness = o.projector_brightness;
  if (!CheckDuetProjectorColor(call, info, o.projector_color)) return false;
  board.m_brix_settings.color = o.projector_color;

  // One record supplies the stored counts, the collection's pattern mode and the frame count that
  // Gather demands, so the three always agree.
  const DuetModeRecord mode_record = DuetModeRecordOf(mode, info);
  if (mode == CaptureMode_AntiInterReflection) {
    call.Log(spdlog::level::debug, "capture_mode is CaptureMode_AntiInterReflection");
  }
  const Clock::time_point setup_end = Clock::now();
  if (!PrepareMode(call, target, o, mode_record)) return false;

  // Stacks of an earlier capture are dropped first. Otherwise the empty-buffer test in Collect
  // could accept old frames as new ones.
  DeleteDuetFrameBuffers(record);
  const bool laser_board = info.hardware_version == kLaserBoardVersion;
  if (!Collect(call, target.device->Acquisition(), record, o, mode_record, laser_board)) return false;
  const Clock::time_point collection_end = Clock::now();

  // Started after the 3D collection because both use the same cameras. The early returns below are
  // covered too: leaving the function destroys this object, which waits for the worker while the
  // options it refers to still exist.
  ImageThread images(duet, o, write_back);
  // The engine lives on between captures, so its thresholds are set anew each time. Both patterns
  // get the same contrast threshold.
  engine.edge_noise_rounds = o.edge_noise_reduction_threshold;
  engine.main_pattern.contrast_threshold = o.light_contrast_threshold;
  engine.secondary_pattern.contrast_threshold = o.light_contrast_threshold;
  engine.quality_threshold = o.confidence_threshold;
  EngineStacks stacks;
  if (!stacks.Gather(call, record, mode_record.images)) return false;
  int width = record.size.width;
  int height = record.size.height;
  if (const int code = engine.ComputePointMap(stacks.left(), stacks.right(), width, height, stacks.exposures(),
                                              o.hdr_exposuretime_content)) {
    // Code -1 gets its own error; other engine codes become Zelk_Error_GeneralError, and the
    // original number goes to the log.
    call.Fail(code == -1 ? kCalibrationUnusable : Zelk_Error_GeneralError, kError,
              "Failed to compute the point map ({})!", code);
    return false;
  }
  // Must follow ComputePointMap, whose results it works on. The options decide the coordinate
  // frame of the output.
  FinishDuetPoints(call, record, o, DuetOutputFrameOf(record, engine, o.transform_to_camera));

  int image_code = 0;
  // The capture succeeds only if the images do as well, even though the points are already
  // computed. If the worker failed without leaving a code, Zelk_Error_GeneralError stands in, so a
  // failure is not reported with code 0.
  if (!images.Join(&image_code)) {
    call.Fail(image_code != 0 ? image_code : Zelk_Error_GeneralError, kError, "Failed to capture2d!");
    return false;
  }
  LogCaptureTimes(call, start, setup_end, collection_end, Clock::now());
  // Comes last, so a capture that failed earlier does not get here. The comparison function lets
  // the IfChanged setting skip options that are equal.
  return WriteBackCaptureOptions(call, duet, o, DuetCaptureOptionsEqual, write_back);
}

bool Duet::Capture(const CaptureOptions& options) {
  return PublicCall("Capture").Run(
      false, [&](const PublicCall& call) { return RunDuetCapture(call, *this, options, OptionWriteBack::IfChanged); });
}

// Captures with the stored options. If they cannot be loaded, the message is noted without
// replacing the error code. The local options may be passed by reference because RunDuetCapture
// has joined its thread by the time it returns.
bool Duet::Capture() {
  return PublicCall("Capture").Run(false, [&](const PublicCall& call) {
    CaptureOptions options;
    if (!LoadCaptureOptionParameters(options)) {
      call.Note(kError, "Not load capture options parameters correctly!");
      return false;
    }
    return RunDuetCapture(call, *this, options, OptionWriteBack::IfChanged);
  });
}

}  // namespace Zelk
