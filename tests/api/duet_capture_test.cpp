// Duet captures on the simulated device: every mode's pattern records and counts, the scene recovered
// against the truth both cameras see, the persistent maps, frames, normals and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "sim/render/stereo_check.h"
#include "simulated_duet.h"

namespace Zelk::Testing {
namespace {

using DuetCapture = SimulatedDuet;

// The engine's own bounds on rendered Duet scenes at about 500 mm, millimetres: the XOR-ed Gray code of
// AntiInterReflection mistakes the fringe order of a few rim pixels in both cameras alike.
struct Bounds {
  double rms;
  double p99;
  double largest;
  double coverage;
};
constexpr Bounds kBounds{0.05, 0.15, 1.0, 0.95};
// The 99th percentile stays at 0.15 mm while the largest error may reach 20 mm. So a few wrong
// pixels are tolerated, but a general loss of accuracy still fails.
constexpr Bounds kXorBounds{0.5, 0.15, 20.0, 0.95};

// Points of a capture in the calibration frame (transform_to_camera CameraID_NONE), back in
// millimetres, against the truth both cameras see.
void ExpectScene(const Sim::StereoRenderer& truth, PointMap map, const Bounds& b, const std::string& label) {
  const Size size = map.GetSize();
  const double* xyz = map.GetPointDataConstPtr();
  // The pointer leads into the map's own memory, so the points are copied before scaling.
  // Otherwise the caller's map would be in millimetres afterwards.
  std::vector<double> mm(xyz, xyz + 3 * static_cast<std::size_t>(size.width) * size.height);
  for (double& v : mm) v *= 1000.0;
  const Sim::PointMapError e = Sim::CompareStereoPointMap(truth, mm.data(), 2).seen_by_both;
  // The floor on compared pixels keeps a nearly empty map from passing, since its error figures
  // would be taken from too few points to mean anything.
  EXPECT_GT(e.compared, 10000) << label;
  EXPECT_GE(e.coverage, b.coverage) << label;
  EXPECT_LE(e.rms, b.rms) << label;
  EXPECT_LE(e.p99, b.p99) << label;
  EXPECT_LE(e.largest, b.largest) << label;
  // A pixel that the truth counts as dark must have no point at all; no tolerance applies here.
  EXPECT_EQ(e.dark_with_point, 0) << label;
}

// Options whose trigger sequence leaves a loaded machine time to render every frame, with the
// thresholds of the engine's own scene tests, the points in the calibration frame.
Duet::CaptureOptions SlowOptions() {
  Duet::CaptureOptions options;
  options.exposure_time_3d = 40;
  options.light_contrast_threshold = 5;
  options.confidence_threshold = 0.6;
  options.transform_to_camera = CameraID_NONE;
  return options;
}

// Turns the pattern record into a list that can be compared and printed whole. The 18 entries of
// four bytes must cover the struct, 72 bytes, so a field added to PatternParams needs a larger
// count here and in the expected lists.
std::vector<std::int32_t> Ints(const PatternParams& p) {
  std::vector<std::int32_t> v(18);
  std::memcpy(v.data(), &p, sizeof(p));
  return v;
}

struct ModeCase {
  const char* name;
  CaptureMode mode;
  // The counts hold for one camera. In the tables below, raw_images is one more than images in
  // every mode.
  int images, raw_images, frequencies;
  std::vector<std::int32_t> main, secondary;  // the contrast entry (11) holds the options' threshold
  Bounds bounds;
};

// Runs the modes one after another on a single open Duet, so each capture must also replace the
// patterns, counts and frame stacks of the one before. The scene does not change, so the truth is
// prepared once.
void CaptureEachMode(SimulatedDuet& test, const Device& device, const std::vector<ModeCase>& cases) {
  Duet duet = SimulatedDuet::OpenDuet(device);
  const auto truth = test.Truth();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Duet::CaptureOptions options = SlowOptions();
    options.capture_mode = c.mode;
    ASSERT_TRUE(duet.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
    EXPECT_EQ(GetLastError(), 0);
    const DuetImpl& record = SimulatedDuet::Record(duet);
    // Comparing the complete records catches a change in any field, including those that do not
    // affect the number of images.
    EXPECT_EQ(Ints(record.engine->main_pattern), c.main);
    EXPECT_EQ(Ints(record.engine->secondary_pattern), c.secondary);
    for (const char* serial : {kDuetLeftSerial, kDuetRightSerial}) {
      EXPECT_EQ(GetCaptureImageCount(serial), c.images);
      EXPECT_EQ(GetRawImageCount(serial), c.raw_images);
      EXPECT_EQ(GetFrequencyCount(serial), c.frequencies);
    }
    // Entry 0 holds the stack of a capture without HDR. Its count must agree with the number of
    // images reported under the camera's serial number.
    EXPECT_EQ(record.left_frame_buffers[0]->count, c.images);
    EXPECT_EQ(record.right_frame_buffers[0]->count, c.images);
    ExpectScene(*truth, duet.GetPointMap(), c.bounds, c.name);
  }
  Duet::Destroy(duet);
}

TEST_F(DuetCapture, ModesOfAProjectorBoard) {
  DuetRigSpec spec;
  // DescribeDevice gives an extended board of projector type 1 two modes (3) up to v2.6.4 and
  // three (19) from v2.6.5 on. The firmware here sits on that boundary, and the suffix after the
  // underscore does not disturb the reading.
  spec.board = {{"fwversion", "v2.6.5_20230101"}};
  CaptureEachMode(*this, StartDevice(spec),
                  {{"Normal",
                    CaptureMode_Normal,
                    24,
                    25,
                    4,
                    {4, 1, 4, 20, 80, 160, 4, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, 1},
                    {1, 45, 4, 20, 80, 160, 4, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, 1},
                    kBounds},
                   {"Fast",
                    CaptureMode_Fast,
                    17,
                    18,
                    1,
                    {1, 64, 4, 20, 80, 160, 6, 4, 4, 8, 8, 5, 0, 0, 0, 1, 7, 1},
                    {1, 45, 4, 20, 80, 160, 4, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, 1},
                    kBounds},
                   {"AntiInterReflection",
                    CaptureMode_AntiInterReflection,
                    20,
                    21,
                    1,
                    {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 0, 0, 2, 8, 1},
                    {1, 45, 4, 20, 80, 160, 4, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, 1},
                    kXorBounds}});
}

TEST_F(DuetCapture, ModesOfALaserBoard) {
  DuetRigSpec spec;
  // Projector type 4 with v1.1.0 reports 20, that is 16 + 4, which makes two modes and matches the
  // two cases. With older firmware just one of them would be reported.
  spec.projector_type = 4;
  spec.board = {{"hardware_version", 3}, {"fwversion", "v1.1.0_20230101"}};
  CaptureEachMode(*this, StartDevice(spec),
                  {{"Ultra",
                    CaptureMode_Ultra,
                    16,
                    17,
                    1,
                    {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 0, 0, 1, 8, 2},
                    {1, 0, 4, 20, 80, 160, 0, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, 1},
                    kBounds},
                   {"AntiInterReflection",
                    CaptureMode_AntiInterReflection,
                    16,
                    17,
                    1,
                    {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 0, 0, 2, 8, 2},
                    {1, 0, 4, 20, 80, 160, 0, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, 1},
                    kXorBounds}});
}

// The maps live from Open to Close; the images are created anew by every 2D capture.
TEST_F(DuetCapture, MapsKeepTheirHandlesAndHdrKeepsItsStacks) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  // The handles are taken before the first capture and used after the second, so both captures
  // have to write into the maps that Open made.
  PointMap points = duet.GetPointMap();
  DepthMap depth = duet.GetDepthMap();
  Duet::CaptureOptions options = SlowOptions();
  options.hdr_exposure_times = 2;
  options.hdr_exposuretime_content[0] = 30;
  options.hdr_exposuretime_content[1] = 40;
  ASSERT_TRUE(duet.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
  Image left = duet.GetImage(CameraID_Left);
  EXPECT_TRUE(left.IsValid());
  const DuetImpl& record = Record(duet);
  EXPECT_TRUE(record.hdr_on);
  EXPECT_EQ(record.hdr_count, 2);
  // Stack 0 belongs to captures without HDR and stays empty here. Two exposures fill stacks 1 and
  // 2, and stack 3 is empty because the count ends there.
  EXPECT_FALSE(record.left_frame_buffers[0] || record.right_frame_buffers[0]);
  EXPECT_TRUE(record.left_frame_buffers[1] && record.right_frame_buffers[2]);
  EXPECT_FALSE(record.left_frame_buffers[3] || record.right_frame_buffers[3]);
  ExpectScene(*Truth(), points, kBounds, "HDR of two exposures");

  options.hdr_exposure_times = 0;
  ASSERT_TRUE(duet.Capture(options)) << GetLastErrorMessage();
  // The same slot and the same id mean the map was refilled in place. A new map in a reused slot
  // would have a different id.
  EXPECT_EQ(duet.GetPointMap().slot, points.slot);
  EXPECT_EQ(duet.GetPointMap().id, points.id);
  EXPECT_TRUE(points.IsValid() && depth.IsValid());
  // Images follow the opposite rule: the capture made new ones, so the handle fetched before it
  // has expired and must be fetched again.
  EXPECT_FALSE(left.IsValid());
  // Leaving HDR fills stack 0 again and releases the HDR stacks, so frames of the earlier mode
  // cannot be mistaken for current ones.
  EXPECT_TRUE(record.left_frame_buffers[0] && !record.left_frame_buffers[1]);
  const double* xyz = points.GetPointDataConstPtr();
  const double* z = depth.GetDataPtr();
  for (int i = 0; i < 320 * 256; ++i) {
    // NaN is unequal to itself, so pixels without depth are passed over. Wherever there is a depth
    // it must equal the point's z exactly, and a depth without a point would fail.
    if (!std::isnan(z[i])) {
      EXPECT_EQ(z[i], xyz[3 * i + 2]) << i;
    }
  }
  ConfidenceMap confidence = duet.GetConfidenceMap();
  EXPECT_TRUE(confidence.IsValid());
  EXPECT_EQ(confidence.GetSize().width, 320);
  Duet::Destroy(duet);
}

// The same match in the engine's frame and in the right camera's frame, and normals that face the
// camera whatever frame a custom transformation puts them in.
TEST_F(DuetCapture, FramesAndNormals) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  Duet::CaptureOptions options = SlowOptions();
  ASSERT_TRUE(duet.Capture(options)) << GetLastErrorMessage();
  PointMap map = duet.GetPointMap();
  const double* xyz = map.GetPointDataConstPtr();
  // The next capture overwrites the map in place, so the first result has to be copied out to be
  // compared with it.
  const std::vector<double> engine(xyz, xyz + 3 * 320 * 256);

  options.transform_to_camera = CameraID_Right;
  ASSERT_TRUE(duet.Capture(options)) << GetLastErrorMessage();
  const Sim::Pose& right = rig().cameras[1].pose;
  int compared = 0;
  for (int i = 0; i < 320 * 256; ++i) {
    // Pixels without a point in the first capture are skipped. One that is missing in the second
    // capture alone is not: a NaN fails the comparison below, so both runs must recover the same
    // surface.
    if (std::isnan(engine[3 * i + 2])) continue;
    const Eigen::Vector3d p(engine[3 * i], engine[3 * i + 1], engine[3 * i + 2]);
    // The pose is in millimetres and the points are in metres. The point is scaled up, rotated and
    // scaled back, and the translation is scaled by 0.001 as well. The tolerance of 1e-3 is
    // therefore 1 mm.
    const Eigen::Vector3d expected = right.rotation * (p * 1000.0) * 0.001 + right.translation * 0.001;
    ASSERT_NEAR(xyz[3 * i], expected.x(), 1e-3) << i;
    ASSERT_NEAR(xyz[3 * i + 2], expected.z(), 1e-3) << i;
    ++compared;
  }
  EXPECT_GT(compared, 10000);

  // Turned half round about y and moved 1 m along z: the surface now lies between the origin and the
  // camera, and the normals must face the camera at (0, 0, 1) m, not the origin.
  Duet::CustomTransformOptions turn;
  turn.coordinate_select = Duet::CustomTransformOptions::CoordinateSelect_CameraLeft;
  // Stored row by row with the translation in metres in the fourth column: x becomes -x and z
  // becomes 1 - z. The camera moves from the origin to (0, 0, 1), and a point at 0.5 m ends up at
  // 1 - 0.5 = 0.5 m.
  const double matrix[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 1.0, 0, 0, 0, 1};
  std::copy(matrix, matrix + 16, turn.matrix);
  ASSERT_TRUE(duet.SetCustomTransformation(turn));
  options.calc_normal = true;
  ASSERT_TRUE(duet.Capture(options)) << GetLastErrorMessage();
  // The points are read through the pointer taken before the first capture, which works because
  // the map keeps its memory while the model is open.
  const double* normals = map.GetNormalDataPtr();
  int facing = 0, with_normal = 0;
  for (int i = 0; i < 320 * 256; ++i) {
    const double* n = normals + 3 * i;
    // A point may lack a normal, for which NaN stands. Such pixels are left out of both counters,
    // and the floor of 10000 below makes sure that enough remain.
    if (std::isnan(xyz[3 * i + 2]) || std::isnan(n[2])) continue;
    ++with_normal;
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
    EXPECT_LT(xyz[3 * i + 2], 1.0);
    // The dot product of the normal with the direction from the point to the camera at (0, 0, 1).
    // For a point at (0, 0, 0.5) the normal (0, 0, 1) gives 0.5 and faces the camera; (0, 0, -1),
    // which faces the origin, gives -0.5.
    const double towards = -n[0] * xyz[3 * i] - n[1] * xyz[3 * i + 1] + n[2] * (1.0 - xyz[3 * i + 2]);
    facing += towards > 0 ? 1 : 0;
  }
  EXPECT_GT(with_normal, 10000);
  EXPECT_EQ(facing, with_normal);
  Duet::Destroy(duet);
}

TEST_F(DuetCapture, Capture2DReplacesTheChosenImagesAndStoresItsSixFields) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  // Saving the defaults first gives the stored set a known state, so the fields that Capture2D
  // changes stand out from those it leaves.
  ASSERT_TRUE(duet.SaveCaptureOptionParameters(Duet::CaptureOptions()));
  const Image left = duet.GetImage(CameraID_Left);
  const Image right = duet.GetImage(CameraID_Right);
  Duet::CaptureOptions options;
  options.exposure_time_2d = 20;
  options.exposure_time_3d = 30;
  options.gain_2d = 1.0f;
  options.gain_3d = 2.0f;
  options.gamma_2d = 0.8f;
  options.gamma_3d = 1.2f;
  options.calc_normal = true;
  options.smoothness = SmoothnessLevel_Weak;
  ASSERT_TRUE(duet.Capture2D(CameraID_Left, options)) << GetLastError() << " " << GetLastErrorMessage();
  // Capturing the left camera replaces its image and nothing else: the old left handle expires
  // while the right one stays usable.
  EXPECT_FALSE(left.IsValid());
  EXPECT_TRUE(right.IsValid());
  const Image image = duet.GetImage(CameraID_Left);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetSize().width, 320);
  EXPECT_EQ(image.GetType(), ImageType::Mono8);
  Duet::CaptureOptions stored;
  ASSERT_TRUE(duet.LoadCaptureOptionParameters(stored));
  // Exposure, gain and gamma are stored for 2D and for 3D alike, even though this was a 2D
  // capture. The normals and the smoothness passed in the same options are not stored.
  EXPECT_EQ(stored.exposure_time_2d, 20);
  EXPECT_EQ(stored.exposure_time_3d, 30);
  EXPECT_EQ(stored.gain_2d, 1.0f);
  EXPECT_EQ(stored.gain_3d, 2.0f);
  EXPECT_EQ(stored.gamma_2d, 0.8f);
  EXPECT_EQ(stored.gamma_3d, 1.2f);
  EXPECT_FALSE(stored.calc_normal);
  EXPECT_EQ(stored.smoothness, SmoothnessLevel_Off);

  ASSERT_TRUE(duet.Capture2D(CameraID_Both, options));
  EXPECT_FALSE(right.IsValid());
  EXPECT_FALSE(image.IsValid());
  EXPECT_TRUE(duet.GetImage(CameraID_Right).IsValid());
  // A capture accepts Both but not NONE, while GetImage returns one image and therefore refuses
  // Both. The two refusals share the code 355.
  EXPECT_FALSE(duet.Capture2D(CameraID_NONE, options));
  EXPECT_EQ(GetLastError(), 355);
  EXPECT_FALSE(duet.GetImage(CameraID_Both).IsValid());
  EXPECT_EQ(GetLastError(), 355);
  // The 3D exposure has to lie in its range even for a 2D capture that does not use it: 200 is
  // above 100 and gives 400.
  options.exposure_time_3d = 200;
  EXPECT_FALSE(duet.Capture2D(CameraID_Both, options));
  EXPECT_EQ(GetLastError(), 400);
  Duet::Destroy(duet);
}

// A model whose cameras another model opened has no maps or engine of its own to capture into.
TEST_F(DuetCapture, OnlyAnOpenedModelCaptures) {
  const Device device = StartDevice();
  Duet opened = OpenDuet(device);
  Duet created = Duet::Create(device);
  // IsOpen answers for the cameras, which belong to the device and were opened through the other
  // model. It is therefore no proof that this model can capture; that takes its own Open.
  EXPECT_TRUE(created.IsOpen());
  EXPECT_FALSE(created.Capture(Duet::CaptureOptions()));
  EXPECT_EQ(GetLastError(), 351);
  EXPECT_STREQ(GetLastErrorMessage(), "Duet is not open!");
  EXPECT_FALSE(created.Capture2D(CameraID_Left, Duet::CaptureOptions()));
  EXPECT_EQ(GetLastError(), 351);
  EXPECT_FALSE(created.GetConfidenceMap().IsValid());
  // Asking for a map that does not exist returns an invalid handle and resets the error to 0, so
  // callers have to check the handle and not the code.
  EXPECT_EQ(GetLastError(), 0);
  Duet::Destroy(created);
  Duet::Destroy(opened);
}

// Failures of a capture give their codes, and the 2D thread has ended when Capture returns.
TEST_F(DuetCapture, FailuresGiveTheirCodes) {
  DuetRigSpec spec;
  // Edges are counted from the camera's open: the right camera loses its link in the second collection.
  spec.right = {{"faults", {{{"kind", "disconnect"}, {"edge", 30}}}}};
  const Device device = StartDevice(spec);
  Duet duet = OpenDuet(device);
  const Image left = duet.GetImage(CameraID_Left);
  Duet::CaptureOptions options = SlowOptions();
  options.gain_2d = 30.0f;  // beyond the cameras' gain: only the 2D images fail
  // The call returns false although the 3D part succeeded. The point map is filled, and the
  // previous left image stays because the failed 2D capture had nothing to replace it with.
  EXPECT_FALSE(duet.Capture(options));
  EXPECT_NE(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "Failed to capture2d!");
  EXPECT_TRUE(left.IsValid());
  EXPECT_GT(PointCount(duet.GetPointMap()), 10000);
  // The gain goes back to a valid value, so that each refusal below comes from its single change
  // and the last capture can fail through the lost link alone.
  options.gain_2d = 0.0f;

  // The value 3 as a capture mode is 2 + 1, two bits where one is expected. The other cases break
  // a range or name a colour that cannot be projected, and each has its own message.
  const struct {
    void (*change)(Duet::CaptureOptions&);
    int code;
    const char* message;
  } refusals[] = {
      {[](Duet::CaptureOptions& o) { o.light_contrast_threshold = 11; }, 400,
       "duet noise reduction parameters is not valid! light_contrast_threshold: 11[0, 10], "
       "edge_noise_reduction_threshold: 2[0, 10]"},
      {[](Duet::CaptureOptions& o) { o.projector_color = ProjectorColor_None; }, 400, "BrixProjectorColor_Unknown"},
      {[](Duet::CaptureOptions& o) { o.projector_color = static_cast<ProjectorColor>(12); }, 400,
       "Set projector_color OutRange!"},
      {[](Duet::CaptureOptions& o) { o.capture_mode = static_cast<CaptureMode>(3); }, 400,
       "CaptureMode is bit-invalid!"},
      {[](Duet::CaptureOptions& o) {
         // 10 ms lies within the general range of 3 to 100, but with white the lower limit is 11.
         // This refusal comes with 418 instead of 400.
         o.projector_color = ProjectorColor_White;
         o.exposure_time_3d = 10;
       },
       418, "exposure_time_3d out of range, current is 10[11, ]"},
  };
  for (const auto& r : refusals) {
    // Each case changes a fresh copy, so one bad value cannot hide behind the previous one.
    Duet::CaptureOptions refused = options;
    r.change(refused);
    EXPECT_FALSE(duet.Capture(refused)) << r.message;
    EXPECT_EQ(GetLastError(), r.code) << r.message;
    EXPECT_STREQ(GetLastErrorMessage(), r.message);
  }
  // These options are valid, and the first capture delivered its points with them. In Normal mode,
  // for example, a collection takes 24 images, so edge 30 leaves the first one whole and cuts into
  // the next.
  EXPECT_FALSE(duet.Capture(options));
  EXPECT_NE(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "Solo Robust Maxfusion Collect Failed!");
  Duet::Destroy(duet);
}

}  // namespace
}  // namespace Zelk::Testing
