// The frame thread of an open Hikvision camera: it fetches the frames of an armed grab from the SDK
// and files each at the place its hardware frame counter gives.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_pixel_conversion.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

using Clock = std::chrono::steady_clock;

// Idle, the thread looks at the grab state this often.
constexpr std::chrono::milliseconds kIdleLook{10};
// The longest single wait for a frame. The thread waits outside the grab-state mutex; StopGrabbing
// waits for at most this much of a wait in progress before it clears the SDK's queue.
constexpr unsigned int kFrameWaitMs = 50;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

void HikCameraCore::ThreadLog(spdlog::level::level_enum level, const std::string& text) const {
  LogRecord(level, "WorkThread", fmt::format("[{}] {}", Side(), text));
}

void HikCameraCore::WorkThread() {
  FrameBuffers buffers;
  {
    std::lock_guard<std::mutex> lock(m_config.mutex);
    const std::size_t pixels = static_cast<std::size_t>(std::max(m_config.height_max, 0)) *
                               static_cast<std::size_t>(std::max(m_config.width_max, 0));
    buffers.receive.resize(std::max<std::size_t>(pixels * (Colour() ? 3 : 1), m_data_size));
    if (Colour()) buffers.colour_work.resize(3 * pixels);
    if (Colour() && m_config.hb_decode) buffers.hb.resize(pixels);
  }
  while (!m_exit_thread) {
    std::this_thread::sleep_for(kIdleLook);
    while (m_trigger_mode != TriggerMode_Idle && PollOnce(&buffers)) {
    }
  }
  ThreadLog(spdlog::level::debug, "exit thread");
}

bool HikCameraCore::PollOnce(FrameBuffers* buffers) {
  std::unique_lock<std::mutex> grab(m_config.mutex);
  const int filed = static_cast<int>(m_config.grabbed_indices.size() + m_config.failed_indices.size());
  if (m_trigger_mode == TriggerMode_Idle || filed >= m_frame_count) return false;
  const std::uint64_t generation = m_grab_generation;
  // A region grown beyond what the buffer was sized for gets room before the SDK is told the size.
  if (buffers->receive.size() < m_data_size) buffers->receive.resize(m_data_size);
  std::unique_lock<std::mutex> poll(m_poll_mutex);
  grab.unlock();
  MV_FRAME_OUT_INFO_EX info{};
  const int status = MV_CC_GetOneFrameTimeout(m_handle, buffers->receive.data(),
                                              static_cast<unsigned int>(buffers->receive.size()), &info, kFrameWaitMs);
  poll.unlock();
  if (status != MV_OK && info.nLostPacket == 0) return true;
  grab.lock();
  // A frame fetched for a grab that has ended since is not this grab's.
  if (m_trigger_mode == TriggerMode_Idle || generation != m_grab_generation) return true;
  FileFrame(info, status, buffers);
  return true;
}

void HikCameraCore::FileFrame(const MV_FRAME_OUT_INFO_EX& info, int status, FrameBuffers* buffers) {
  const std::int64_t counter = info.nFrameCounter != 0 ? info.nFrameCounter : info.nFrameNum;
  std::vector<int>& grabbed = m_config.grabbed_indices;
  std::vector<int>& failed = m_config.failed_indices;
  const int n = static_cast<int>(grabbed.size() + failed.size());
  const int target = m_frame_count;
  if (m_config.frame_start > counter && n == 0) {
    // The camera's counter started again (reopened or reset): this frame is the burst's first.
    m_config.frame_start = static_cast<int>(counter);
    ThreadLog(spdlog::level::info, fmt::format("frame_start reset to {}", m_config.frame_start));
  }
  const std::int64_t position = counter - m_config.frame_start;
  bool stored = false;
  if (info.nLostPacket != 0) {
    ThreadLog(
        spdlog::level::err,
        fmt::format("[lost packet] [{}/{}] img: GetOneFrame cause by hikerror: {}, lost packet={}, nFrameCounter {}",
                    n + 1, target, status, info.nLostPacket, counter));
  } else if (position < 0 || position >= target) {
    ThreadLog(spdlog::level::err,
              fmt::format("Abnormal counter[{}/{}] counter = {}, frame_start = {}! it will trigger retransmission!",
                          n + 1, target, counter, m_config.frame_start));
  } else if (m_trigger_mode == TriggerMode_Count) {
    stored = true;
  } else {
    stored = StoreFrame(info, counter, position, buffers);
    if (!stored)
      ThreadLog(spdlog::level::err,
                fmt::format("[Decode or convert fails] [{}/{}] img, counter={}", n + 1, target, counter));
  }
  (stored ? grabbed : failed).push_back(n);
  if (stored)
    ThreadLog(spdlog::level::info, fmt::format("suceess capture [{}/{}] img, counter={}", n + 1, target, counter));
  if (n + 1 >= target) {
    m_trigger_mode = TriggerMode_Idle;
    m_config.frame_start = static_cast<int>(counter + 1);
    ThreadLog(spdlog::level::info, fmt::format("frame_start reset to {}", m_config.frame_start));
  }
}

bool HikCameraCore::StoreFrame(const MV_FRAME_OUT_INFO_EX& info, std::int64_t counter, std::int64_t position,
                               FrameBuffers* buffers) {
  const int width = m_config.width;
  const int height = m_config.height;
  // A frame of another size than the grab's would land beside its place in the caller's buffer.
  if (info.nWidth != width || info.nHeight != height || m_destination == nullptr) {
    ThreadLog(spdlog::level::err,
              fmt::format("frame of {}x{} does not fit the grab's {}x{}", info.nWidth, info.nHeight, width, height));
    return false;
  }
  const std::size_t s = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool colour = Colour();
  const bool hb = m_config.hb_decode;
  ThreadLog(spdlog::level::info,
            fmt::format("{}, counter = {}, frame_start = {}, m_data_size = {},  DstBufLen = {}, srcWidth = {}, "
                        "srcHeight = {}, frameLen = {}",
                        colour ? "color" : "mono", counter, m_config.frame_start, m_data_size.load(),
                        buffers->decoded_length, info.nWidth, info.nHeight, info.nFrameLen));
  if (!hb && info.nFrameLen < s) {
    ThreadLog(spdlog::level::err, fmt::format("frame of {} bytes holds no {} pixels", info.nFrameLen, s));
    return false;
  }
  std::uint8_t* const place = m_destination + static_cast<std::size_t>(position) * s *
                                                  (colour && m_config.pixel_format == PixelFormat_BGR ? 3 : 1);
  const std::uint8_t* source = buffers->receive.data();
  if (hb) {
    // A colour frame is decoded into the thread's buffer and converted from there; a mono frame
    // straight into its place.
    if (colour && buffers->hb.size() < s) buffers->hb.resize(s);
    MV_CC_HB_DECODE_PARAM decode{};
    decode.pSrcBuf = buffers->receive.data();
    decode.nSrcLen = info.nFrameLen;
    decode.pDstBuf = colour ? buffers->hb.data() : place;
    decode.nDstBufSize = static_cast<unsigned int>(s);
    decode.enDstPixelType = colour ? PixelType_Gvsp_BayerRG8 : PixelType_Gvsp_Mono8;
    const auto start = Clock::now();
    const int status = MV_CC_HB_Decode(m_handle, &decode);
    if (status != MV_OK) {
      ThreadLog(spdlog::level::err, fmt::format("failed to decode HB data, MV ret = {}", status));
      return false;
    }
    buffers->decoded_length = decode.nDstBufLen;
    ThreadLog(spdlog::level::info, fmt::format("decode time:{}ms", MillisecondsSince(start)));
    if (!colour) return true;
    source = buffers->hb.data();
  }
  if (!colour) {
    std::memcpy(place, source, s);
    return true;
  }
  const auto start = Clock::now();
  bool converted = false;
  const PixelFormat format = m_config.pixel_format;
  if (format == PixelFormat_BGR) {
    converted = ConvertImage_Hik(m_handle, source, PixelType_BayerRG8, 1, place, PixelType_BGR8, 3, width, height);
  } else if (m_trigger_mode == TriggerMode_Burst && format != PixelFormat_Mono) {
    converted =
        ConvertBayerToOneChannel_HikMethod(height, width, format, PixelType_BayerRG8, source, s,
                                           buffers->colour_work.data(), buffers->colour_work.size(), place, s, 1);
  } else {
    converted = ConvertImage_Hik(m_handle, source, PixelType_BayerRG8, 1, place, PixelType_Mono8, 1, width, height);
  }
  if (!converted) {
    ThreadLog(spdlog::level::err, "failed to convert pixel format");
    return false;
  }
  ThreadLog(spdlog::level::info, fmt::format("convert time:{}ms", MillisecondsSince(start)));
  return true;
}

}  // namespace Zelk::Hik
