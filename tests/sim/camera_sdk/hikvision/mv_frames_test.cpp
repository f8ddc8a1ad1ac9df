// The MvCameraControl layer's frames: trigger-line edges into buffers polled with a time-out, the
// frame counter and lost packets, HB compression, and pixel conversion.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/mv_test_rig.h"

namespace Zelk::Sim {
namespace {

using Testing::Cameras;
using Testing::Edge;
using Testing::HikCamera;
using Testing::HikGigECamera;
using Testing::LoadedRig;
using Testing::MvHandle;
using Testing::SendEvent;

// Bytes in one Mono8 frame, 64 · 48 = 3072. At one byte a pixel, the same number serves as pixel
// count, buffer size and expected frame length.
constexpr int kPixels = 64 * 48;

// The MV_E_ codes are unsigned literals with the top bit set, while the calls return int. The cast
// puts both sides of a comparison in the same type.
int Status(unsigned int value) { return static_cast<int>(value); }

// Sets the camera to take the wired line's edges and starts grabbing with `nodes` buffers.
void ArmForLine0(void* handle, unsigned int nodes) {
  // A failed ASSERT here leaves just this helper, not the test that called it, so the failure is
  // recorded and the test runs on with a camera that may not be grabbing.
  ASSERT_EQ(MV_CC_SetEnumValue(handle, "TriggerMode", 1), MV_OK);
  ASSERT_EQ(MV_CC_SetEnumValue(handle, "TriggerSource", 0), MV_OK);
  // The node count goes in before grabbing starts. It decides how many unread frames are kept,
  // which the first test below depends on.
  ASSERT_EQ(MV_CC_SetImageNodeNum(handle, nodes), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(handle), MV_OK);
}

// True once the camera has sent `count` frames, asking for at most five seconds.
bool Sent(const SimCamera& camera, uint32_t count) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // FramesSent also counts a frame that found no free buffer: with two nodes and three unread
  // frames it still reaches 3. So this waits for the camera and says nothing about what can be
  // fetched.
  while (camera.FramesSent() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FrameStamp StampOf(const std::vector<unsigned char>& data) {
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a failed read the caller still gets a stamp, with the failure already recorded.
  FrameStamp stamp;
  EXPECT_TRUE(ReadFrameStamp(data.data(), data.size(), &stamp));
  return stamp;
}

TEST(MvFrames, EdgesBecomeFramesKeptUpToTheNodeCount) {
  LoadedRig rig(Cameras{HikCamera("U0")});
  MvHandle handle("U0");
  std::vector<unsigned char> data(kPixels);
  MV_FRAME_OUT_INFO_EX info{};
  // Before grabbing has started, a poll ends in "no data" rather than in a call-order error.
  EXPECT_EQ(MV_CC_GetOneFrameTimeout(handle.get(), data.data(), kPixels, &info, 10), Status(MV_E_NO_DATA));
  ArmForLine0(handle.get(), 2);
  // The first argument of Edge comes back as the pattern index in the frame's stamp, here 7, 8 and
  // 9.
  for (uint16_t k = 0; k < 3; ++k) ASSERT_EQ(SendEvent(rig.rig().channel(), Edge(static_cast<uint16_t>(7 + k), k)), 1);
  // All three frames must be out before the first is fetched. Fetching earlier would free a
  // buffer, and the third frame would then be kept instead of dropped.
  ASSERT_TRUE(Sent(*rig.Camera("U0"), 3));
  for (uint32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(MV_CC_GetOneFrameTimeout(handle.get(), data.data(), kPixels, &info, 1000), MV_OK);
    EXPECT_EQ(info.nWidth, 64);
    EXPECT_EQ(info.nHeight, 48);
    EXPECT_EQ(info.enPixelType, PixelType_Gvsp_Mono8);
    EXPECT_EQ(info.nFrameLen, static_cast<unsigned int>(kPixels));
    // Both counters start at 1 after the start of grabbing, so k = 0 expects 1 and k = 1 expects
    // 2.
    EXPECT_EQ(info.nFrameCounter, k + 1);
    EXPECT_EQ(info.nFrameNum, k + 1);
    EXPECT_EQ(info.nLostPacket, 0u);
    EXPECT_EQ(StampOf(data).pattern_index, static_cast<int>(7 + k));
  }
  // The third frame found both buffers taken.
  EXPECT_EQ(MV_CC_GetOneFrameTimeout(handle.get(), data.data(), kPixels, &info, 10), Status(MV_E_NO_DATA));

  // The two fetches above emptied the buffers, so this fourth frame is kept although the third was
  // not.
  ASSERT_EQ(SendEvent(rig.rig().channel(), Edge(20, 3)), 1);
  ASSERT_TRUE(Sent(*rig.Camera("U0"), 4));
  // One byte too few, 3071 for a frame of 3072, is refused with an error of its own and not cut
  // short.
  EXPECT_EQ(MV_CC_GetOneFrameTimeout(handle.get(), data.data(), kPixels - 1, &info, 1000), Status(MV_E_BUFFER_SMALL));
  ASSERT_EQ(MV_CC_StopGrabbing(handle.get()), MV_OK);
  EXPECT_EQ(MV_CC_StopGrabbing(handle.get()), Status(MV_E_CALL_ORDER));
}

TEST(MvFrames, IncompleteFramesReportLostPacketsOnEitherLink) {
  for (const bool gige : {false, true}) {
    // The inner braces make "faults" an array holding one object, {"kind": "incomplete", "edge":
    // 2}. Edges are counted from 1 here, so the fault hits the frame sent for k = 1.
    const nlohmann::json fault = {{"faults", {{{"kind", "incomplete"}, {"edge", 2}}}}};
    LoadedRig rig(Cameras{gige ? HikGigECamera("C0", fault) : HikCamera("C0", fault)});
    MvHandle handle("C0");
    // Four buffers for three frames: none is dropped, so each entry of `lost` belongs to the edge
    // of the same position.
    ArmForLine0(handle.get(), 4);
    for (uint16_t k = 0; k < 3; ++k) ASSERT_EQ(SendEvent(rig.rig().channel(), Edge(k, k)), 1);
    ASSERT_TRUE(Sent(*rig.Camera("C0"), 3));
    std::vector<unsigned char> data(kPixels);
    std::vector<unsigned int> lost;
    for (int k = 0; k < 3; ++k) {
      MV_FRAME_OUT_INFO_EX info{};
      // The damaged frame is still delivered with MV_OK; nLostPacket is what tells it from a whole
      // one.
      ASSERT_EQ(MV_CC_GetOneFrameTimeout(handle.get(), data.data(), kPixels, &info, 1000), MV_OK);
      lost.push_back(info.nLostPacket);
    }
    // The same fault costs three packets on GigE and one on USB3, and the frames before and after
    // it stay whole.
    EXPECT_EQ(lost, (std::vector<unsigned int>{0, gige ? 3u : 1u, 0})) << (gige ? "GigE" : "USB3");
  }
}

TEST(MvFrames, HbFramesAreShorterThanTheirPixelsAndDecodeToThem) {
  LoadedRig rig(Cameras{HikGigECamera("G0")});
  MvHandle handle("G0");
  // Compression is chosen before grabbing starts, so the first frame already arrives as HB.
  ASSERT_EQ(MV_CC_SetEnumValueByString(handle.get(), "ImageCompressionMode", "HB"), MV_OK);
  ArmForLine0(handle.get(), 4);
  ASSERT_EQ(SendEvent(rig.rig().channel(), Edge(5, 1)), 1);
  ASSERT_TRUE(Sent(*rig.Camera("G0"), 1));
  std::vector<unsigned char> received(kPixels);
  MV_FRAME_OUT_INFO_EX info{};
  ASSERT_EQ(MV_CC_GetOneFrameTimeout(handle.get(), received.data(), kPixels, &info, 1000), MV_OK);
  EXPECT_EQ(info.enPixelType, PixelType_Gvsp_HB_Mono8);
  // A frame longer than the kPixels buffer would have failed the call above, so a length that
  // differs from kPixels is a shorter one.
  EXPECT_NE(info.nFrameLen, static_cast<unsigned int>(kPixels));

  std::vector<unsigned char> frame(kPixels);
  MV_CC_HB_DECODE_PARAM decode{};
  decode.pSrcBuf = received.data();
  // The length of the received frame, not the size of the buffer: the bytes after it are not part
  // of the compressed data.
  decode.nSrcLen = info.nFrameLen;
  decode.pDstBuf = frame.data();
  decode.nDstBufSize = kPixels;
  decode.enDstPixelType = PixelType_Gvsp_Mono8;
  ASSERT_EQ(MV_CC_HB_Decode(handle.get(), &decode), MV_OK);
  // The decoder fills in the length, width and height itself; none of them was set by the caller.
  EXPECT_EQ(decode.nDstBufLen, static_cast<unsigned int>(kPixels));
  EXPECT_EQ(decode.nWidth, 64u);
  EXPECT_EQ(decode.nHeight, 48u);
  EXPECT_EQ(StampOf(frame).pattern_index, 5);
  EXPECT_EQ(StampOf(frame).frame_counter, 1u);
  // Past the stamp at the start of the frame, each pixel holds 5, the pattern index given to the
  // edge.
  for (size_t i = 10; i < frame.size(); ++i) ASSERT_EQ(frame[i], 5) << i;

  // What cannot be a whole frame is refused, never written past the destination.
  MV_CC_HB_DECODE_PARAM bad = decode;
  // Each bad case starts from a copy of the working parameters and spoils one field, so the
  // refusal can only come from that field. Here the destination is one byte short.
  bad.nDstBufSize = kPixels - 1;
  EXPECT_EQ(MV_CC_HB_Decode(handle.get(), &bad), Status(MV_E_PARAMETER));
  bad = decode;
  // A source cut by its last byte would decode to less than a whole frame.
  bad.nSrcLen = info.nFrameLen - 1;
  EXPECT_EQ(MV_CC_HB_Decode(handle.get(), &bad), Status(MV_E_PARAMETER));
  bad = decode;
  // Plain decoded pixels passed as the source are not HB data.
  bad.pSrcBuf = frame.data();
  EXPECT_EQ(MV_CC_HB_Decode(handle.get(), &bad), Status(MV_E_PARAMETER));
}

// A receive buffer of the announced payload holds every compressed frame: a frame without runs
// grows by the header and one control byte per 128 bytes.
TEST(MvFrames, PayloadWhileHbLeavesRoomForTheLongestCompressedFrame) {
  LoadedRig rig(Cameras{HikGigECamera("G0")});
  MvHandle handle("G0");
  MVCC_INTVALUE payload{};
  ASSERT_EQ(MV_CC_GetIntValue(handle.get(), "PayloadSize", &payload), MV_OK);
  // Without compression the payload is just the raw frame, 3072 bytes.
  EXPECT_EQ(payload.nCurValue, static_cast<unsigned int>(kPixels));
  ASSERT_EQ(MV_CC_SetEnumValueByString(handle.get(), "ImageCompressionMode", "HB"), MV_OK);
  ASSERT_EQ(MV_CC_GetIntValue(handle.get(), "PayloadSize", &payload), MV_OK);
  // The 12 is the header, and adding 127 before the division rounds the control bytes up: 3072 +
  // 12 + 3199 / 128 = 3072 + 12 + 24 = 3108.
  EXPECT_EQ(payload.nCurValue, static_cast<unsigned int>(kPixels + 12 + (kPixels + 127) / 128));
}

TEST(MvFrames, BayerConvertsByCellsWithTheConversionsGamma) {
  LoadedRig rig(Cameras{HikCamera("C0", {{"colour", true}})});
  MvHandle handle("C0");
  // Every 2 × 2 cell: red 200, greens 100 and 120, blue 40.
  std::vector<unsigned char> bayer(4 * 4);
  for (int y = 0; y < 4; ++y) {
    // Even rows alternate red and green, odd rows green and blue, which is the RG layout named in
    // enSrcPixelType below.
    for (int x = 0; x < 4; ++x)
      bayer[static_cast<size_t>(y * 4 + x)] = (y % 2 == 0) ? (x % 2 == 0 ? 200 : 100) : (x % 2 == 0 ? 120 : 40);
  }
  std::vector<unsigned char> out(4 * 4 * 3);
  MV_CC_PIXEL_CONVERT_PARAM param{};
  param.nWidth = 4;
  param.nHeight = 4;
  param.enSrcPixelType = PixelType_Gvsp_BayerRG8;
  param.pSrcData = bayer.data();
  param.nSrcDataLen = 16;
  param.enDstPixelType = PixelType_Gvsp_BGR8_Packed;
  param.pDstBuffer = out.data();
  param.nDstBufferSize = 48;
  ASSERT_EQ(MV_CC_ConvertPixelType(handle.get(), &param), MV_OK);
  EXPECT_EQ(param.nDstLen, 48u);
  // All cells are equal, so all 16 pixels must be too. The bytes are in blue, green, red order,
  // and green is the mean of the cell's two, (100 + 120) / 2 = 110.
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(out[3 * i], 40);
    EXPECT_EQ(out[3 * i + 1], 110);
    EXPECT_EQ(out[3 * i + 2], 200);
  }
  param.enDstPixelType = PixelType_Gvsp_Mono8;
  ASSERT_EQ(MV_CC_ConvertPixelType(handle.get(), &param), MV_OK);
  EXPECT_EQ(out[0], 129);  // 0.299 · 200 + 0.587 · 110 + 0.114 · 40, rounded

  MV_CC_GAMMA_PARAM gamma{};
  gamma.enGammaType = 1;
  gamma.fGammaValue = 2.0f;
  // The gamma is kept with the handle, not in `param`: the same conversion repeated below gives a
  // brighter result.
  ASSERT_EQ(MV_CC_SetBayerGammaParam(handle.get(), &gamma), MV_OK);
  ASSERT_EQ(MV_CC_ConvertPixelType(handle.get(), &param), MV_OK);
  EXPECT_EQ(out[0], 181);  // 255 · (129 / 255)^(1 / 2), rounded
  gamma.fGammaValue = 0.05f;
  EXPECT_EQ(MV_CC_SetBayerGammaParam(handle.get(), &gamma), Status(MV_E_PARAMETER));

  // A 4 × 4 Mono8 image needs 16 bytes, so 15 is one short. A short destination and a short source
  // give different errors.
  param.nDstBufferSize = 15;
  EXPECT_EQ(MV_CC_ConvertPixelType(handle.get(), &param), Status(MV_E_BUFFER_SMALL));
  param.nDstBufferSize = 16;
  param.nSrcDataLen = 15;
  EXPECT_EQ(MV_CC_ConvertPixelType(handle.get(), &param), Status(MV_E_PARAMETER));
  param.nSrcDataLen = 16;
  // 16 bytes would also be too few for an RGB8 source of this size, yet the answer names the
  // unsupported type and not the length.
  param.enSrcPixelType = PixelType_Gvsp_RGB8_Packed;
  EXPECT_EQ(MV_CC_ConvertPixelType(handle.get(), &param), Status(MV_E_NOT_SUPPORTED));
}

}  // namespace
}  // namespace Zelk::Sim
