// Solo captures on the simulated device, compared with the scene the rig's camera sees.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/handle_registry.h"
#include "reconstruction/camera_image_info.h"
#include "simulated_solo.h"

namespace Zelk::Testing {
namespace {

// What the engine achieves on a noise-free scene at about 600 mm, with margin (its own tests bound a
// plane at 500 mm by 0.03 mm rms); pixels 2 px from an edge of a surface or a shadow are not compared.
constexpr double kRmsMm = 0.1;
constexpr double kP99Mm = 0.4;
constexpr int kEdgeMargin = 2;
constexpr int kPixels = 128 * 96;

class SoloCapture : public SimulatedSolo {
 protected:
  // The pattern projections the board was asked to run with the camera triggered, in order.
  std::vector<nlohmann::json> Projections() {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& event :
         RequestsOf("Type_Projector", "str_ProjectorCmd", "StartTriggerCameraAndProjector")) {
      // The 2D image of a capture is one frame under the projector's white.
      if (event["json"]["int_ImageNum"] != 1) found.push_back(event["json"]);
    }
    return found;
  }
  static std::vector<int> PatternsOf(const nlohmann::json& projection) {
    const std::vector<int> all = projection["int_ImageArray"].get<std::vector<int>>();
    return std::vector<int>(all.begin(), all.begin() + projection["int_ImageNum"].get<int>());
  }
  static SoloImpl& Record(const Solo& solo) { return Registry().solos.At(solo.slot); }

  void ExpectTheScene(const Solo& solo, const ROI& roi = ROI(), double coverage = 0.99) {
    Solo copy = solo;
    PointMap points = copy.GetPointMap();
    const auto truth = Truth(roi);
    ASSERT_EQ(points.GetSize().width, truth->width());
    ASSERT_EQ(points.GetSize().height, truth->height());
    const Sim::PointMapError e = Sim::CompareCameraPointMap(*truth, points.GetPointDataConstPtr(), kEdgeMargin);
    EXPECT_GT(e.coverage, coverage);
    EXPECT_LT(e.rms, kRmsMm);
    EXPECT_LT(e.p99, kP99Mm);
    EXPECT_EQ(e.gross, 0);
    EXPECT_EQ(e.dark_with_point, 0);
  }
};

std::vector<int> Indices(int first, int last) {
  std::vector<int> run;
  for (int i = first; i <= last; ++i) run.push_back(i);
  return run;
}

TEST_F(SoloCapture, DefaultOptionsRecoverTheSceneInMetresInTheCameraFrame) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  const Solo::CaptureOptions options;
  ASSERT_TRUE(solo.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);

  // One pattern collection of PatternMode 1 at 11 ms and brightness 240, over the full sensor.
  const std::vector<nlohmann::json> projections = Projections();
  ASSERT_EQ(projections.size(), 1u);
  EXPECT_EQ(PatternsOf(projections[0]), Indices(0, 19));
  EXPECT_EQ(projections[0]["int_ExposureUs"], 11000);
  EXPECT_EQ(projections[0]["int_Brightness"], 240);
  EXPECT_EQ(GetCaptureImageCount(kSoloCameraSerial), 20);
  EXPECT_EQ(GetRawImageCount(kSoloCameraSerial), 21);
  EXPECT_EQ(GetFrequencyCount(kSoloCameraSerial), 4);
  const PatternParams& pattern = Record(solo).engine->pattern;
  EXPECT_EQ(pattern.num_frequencies, 4);
  EXPECT_EQ(pattern.fringes[3], 100);
  EXPECT_EQ(pattern.projector_type, 1);  // the rig's projector type is 2
  EXPECT_FALSE(Record(solo).hdr_on);

  PointMap points = solo.GetPointMap();
  DepthMap depth = solo.GetDepthMap();
  ConfidenceMap confidence = solo.GetConfidenceMap();
  const Image image = solo.GetImage();
  ASSERT_TRUE(points.IsValid() && depth.IsValid() && confidence.IsValid() && image.IsValid());
  EXPECT_EQ(confidence.GetSize().height, 96);
  EXPECT_EQ(image.GetSize().width, 128);
  EXPECT_EQ(image.GetType(), ImageType::Mono8);
  ExpectTheScene(solo);

  // The raw frames are the collected stack's own: 20 of the capture's size.
  Image raw = solo.GetRawImage(19, false);
  ASSERT_TRUE(raw.IsValid());
  EXPECT_EQ(raw.GetSize().width, 128);
  Image::Destroy(raw, true);
  EXPECT_FALSE(solo.GetRawImage(20, false).IsValid());
  EXPECT_EQ(GetLastError(), 1);

  // NaN where nothing was decoded; the depth is each point's z; no normals were asked for.
  const double* xyz = points.GetPointDataConstPtr();
  const double* normals = points.GetNormalDataPtr();
  const double* z = depth.GetDataPtr();
  for (int i = 0; i < kPixels; ++i) {
    ASSERT_TRUE(std::isnan(normals[3 * i])) << i;
    if (std::isnan(xyz[3 * i + 2])) {
      ASSERT_TRUE(std::isnan(xyz[3 * i]) && std::isnan(z[i])) << i;
    } else {
      ASSERT_EQ(z[i], xyz[3 * i + 2]) << i;
      ASSERT_GT(xyz[3 * i + 2], 0.4);
      ASSERT_LT(xyz[3 * i + 2], 0.8);
    }
  }

  // The options went to the board under the left camera's keys, each of its own kind.
  const nlohmann::json& store = Listed(device)->Board().m_highlevel;
  int solo_keys = 0;
  for (const auto& [key, value] : store.items()) {
    EXPECT_NE(key.rfind("solo_r_", 0), 0u) << key;
    solo_keys += key.rfind("solo_l_", 0) == 0 && key.find("custom_transform") == std::string::npos;
  }
  EXPECT_EQ(solo_keys, 44);
  EXPECT_TRUE(store["solo_l_calc_normal"].is_boolean());
  EXPECT_TRUE(store["solo_l_calc_normal_radius"].is_number_unsigned());
  EXPECT_EQ(store["solo_l_hdr_hdr_scan_times_1"], 1);
  EXPECT_EQ(store["solo_l_hdr_hdr_projector_brightness_3"], 240);
  EXPECT_EQ(store["solo_l_roi_w"], 0);
  EXPECT_EQ(store["solo_l_bilateral_filter_kernal_size"], 0);
  EXPECT_TRUE(store["solo_l_gain_2d"].is_number_float());
  EXPECT_EQ(store["solo_l_capture_mode"], 2);

  // Equal options are not written again: a value of another kind but the same number stays.
  Listed(device)->Board().m_highlevel["solo_l_gain_2d"] = 0;
  ASSERT_TRUE(solo.Capture(options));
  EXPECT_TRUE(Listed(device)->Board().m_highlevel["solo_l_gain_2d"].is_number_integer());
  // A 2D capture stores only its own three fields.
  Solo::CaptureOptions changed = options;
  changed.gain_2d = 2.5f;
  changed.exposure_time_3d = 20;
  ASSERT_TRUE(solo.Capture2D(changed));
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_gain_2d"], 2.5);
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_exposure_time_3d"], 11);
  ASSERT_TRUE(solo.Capture(changed));
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_exposure_time_3d"], 20);
  Solo::Destroy(solo);
}

TEST_F(SoloCapture, EachModeProjectsItsPatternsAndHandsItsRecordToTheEngine) {
  SoloRigSpec spec;
  spec.board = {{"fwversion", "v2.6.5_20230101"}};  // Fast, Normal and AntiInterReflection
  const Device device = StartDevice(spec);
  Solo solo = OpenSolo(device);
  struct ModeCase {
    CaptureMode mode;
    std::vector<int> patterns;
    int images, raw, frequencies;
    int fringes0, steps0, pattern_type, gray_bits;
  };
  const ModeCase cases[] = {{CaptureMode_Fast, Indices(46, 58), 13, 14, 1, 64, 6, 1, 7},
                            {CaptureMode_AntiInterReflection, Indices(62, 77), 16, 17, 1, 128, 8, 2, 8}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Solo::CaptureOptions options;
    options.capture_mode = c.mode;
    ASSERT_TRUE(solo.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
    EXPECT_EQ(PatternsOf(Projections().back()), c.patterns);
    EXPECT_EQ(GetCaptureImageCount(kSoloCameraSerial), c.images);
    EXPECT_EQ(GetRawImageCount(kSoloCameraSerial), c.raw);
    EXPECT_EQ(GetFrequencyCount(kSoloCameraSerial), c.frequencies);
    const PatternParams& p = Record(solo).engine->pattern;
    EXPECT_EQ(p.num_frequencies, 1);
    EXPECT_EQ(p.fringes[0], c.fringes0);
    EXPECT_EQ(p.steps[0], c.steps0);
    EXPECT_EQ(p.pattern_type, c.pattern_type);
    EXPECT_EQ(p.gray_bits, c.gray_bits);
    EXPECT_EQ(p.projector_type, 1);
    ExpectTheScene(solo, ROI(), 0.97);
  }
  // Modes the device lacks, or that are no single mode, are refused before anything is collected.
  const size_t collected = Projections().size();
  const struct {
    int mode;
    const char* message;
  } refused[] = {{CaptureMode_Robust, "capture_mode[4] not support!"},
                 {0, "capture_mode[0] not support!"},
                 {6, "CaptureMode is bit-invalid!"}};
  for (const auto& r : refused) {
    Solo::CaptureOptions options;
    options.capture_mode = static_cast<CaptureMode>(r.mode);
    EXPECT_FALSE(solo.Capture(options));
    EXPECT_EQ(GetLastError(), 400);
    EXPECT_STREQ(GetLastErrorMessage(), r.message);
  }
  EXPECT_EQ(Projections().size(), collected);
  Solo::Destroy(solo);
}

TEST_F(SoloCapture, HdrCollectsEachExposureAndDecodesThemTogether) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  for (const int exposures : {2, 3}) {
    SCOPED_TRACE(exposures);
    Solo::CaptureOptions options;
    options.hdr_exposure_times = exposures;
    options.hdr_exposuretime_content[0] = 11;
    options.hdr_exposuretime_content[1] = 20;
    options.hdr_exposuretime_content[2] = 30;
    options.hdr_projector_brightness[1] = 200;
    const size_t before = Projections().size();
    ASSERT_TRUE(solo.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
    const std::vector<nlohmann::json> projections = Projections();
    ASSERT_EQ(projections.size(), before + exposures);
    EXPECT_EQ(projections[before]["int_ExposureUs"], 11000);
    EXPECT_EQ(projections[before + 1]["int_ExposureUs"], 20000);
    EXPECT_EQ(projections[before + 1]["int_Brightness"], 200);
    const SoloImpl& record = Record(solo);
    EXPECT_TRUE(record.hdr_on);
    EXPECT_EQ(record.hdr_count, exposures);
    EXPECT_EQ(record.frame_buffers[SoloImpl::kSingleExposure], nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record.frame_buffers[1 + i] != nullptr, i < exposures) << i;
    Image last = solo.GetRawImage(static_cast<unsigned short>(20 * exposures - 1), true);
    EXPECT_TRUE(last.IsValid());
    Image::Destroy(last, true);
    EXPECT_FALSE(solo.GetRawImage(static_cast<unsigned short>(20 * exposures), true).IsValid());
    ExpectTheScene(solo);
  }
  for (const int exposures : {1, 4}) {
    Solo::CaptureOptions options;
    options.hdr_exposure_times = exposures;
    EXPECT_FALSE(solo.Capture(options));
    EXPECT_EQ(GetLastError(), 400);
  }
  Solo::Destroy(solo);
}

TEST_F(SoloCapture, ARegionOfInterestGivesMapsOfItsSize) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  Solo::CaptureOptions options;
  options.roi = ROI{32, 16, 64, 48};
  ASSERT_TRUE(solo.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
  EXPECT_EQ(solo.GetDepthMap().GetSize().width, 64);
  EXPECT_EQ(solo.GetConfidenceMap().GetSize().height, 48);
  EXPECT_EQ(solo.GetImage().GetSize().width, 64);
  ExpectTheScene(solo, options.roi);

  // A capture that fails after replacing the maps leaves them empty: the confidence map is not
  // filled from the smaller decode before it.
  Solo::CaptureOptions failing;
  failing.bilateral_filter_kernal_size = 2;
  EXPECT_FALSE(solo.Capture(failing));
  EXPECT_EQ(GetLastError(), 400);
  ConfidenceMap confidence = solo.GetConfidenceMap();
  ASSERT_EQ(confidence.GetSize().width, 128);
  EXPECT_EQ(GetLastError(), 0);

  // The full sensor again.
  ASSERT_TRUE(solo.Capture(Solo::CaptureOptions()));
  EXPECT_EQ(solo.GetPointMap().GetSize().width, 128);
  ExpectTheScene(solo);
  Solo::Destroy(solo);
}

// The default capture's points, in metres, camera frame.
std::vector<double> PointsOf(Solo& solo) {
  PointMap map = solo.GetPointMap();
  const double* xyz = map.GetPointDataConstPtr();
  return std::vector<double>(xyz, xyz + 3 * kPixels);
}

TEST_F(SoloCapture, ACustomTransformationMovesThePointsInMetresAndTheNormalsStillFaceTheCamera) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  Solo::CaptureOptions options;
  options.calc_normal = true;
  ASSERT_TRUE(solo.Capture(options)) << GetLastErrorMessage();
  const std::vector<double> camera_frame = PointsOf(solo);

  // The camera frame pushed 1 m back: the output frame's origin now lies behind the surface.
  Solo::CustomTransformOptions transform;
  transform.coordinate_select = Solo::CustomTransformOptions::CoordinateSelect_Camera;
  transform.matrix[3] = 0.1;
  transform.matrix[11] = -1.0;
  ASSERT_TRUE(solo.SetCustomTransformation(transform));
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_custom_transform_matrix_3"], 100.0);
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_custom_transform_coordinate_select"], 1);
  Solo::CustomTransformOptions read;
  ASSERT_TRUE(solo.GetCustomTransformation(read));
  EXPECT_DOUBLE_EQ(read.matrix[3], 0.1);
  EXPECT_DOUBLE_EQ(read.matrix[11], -1.0);

  ASSERT_TRUE(solo.Capture(options)) << GetLastErrorMessage();
  PointMap map = solo.GetPointMap();
  const double* xyz = map.GetPointDataConstPtr();
  const double* normals = map.GetNormalDataPtr();
  const double camera[3] = {0.1, 0.0, -1.0};  // where the camera sits in the output frame
  int checked = 0;
  for (int i = 0; i < kPixels; ++i) {
    const double* p = xyz + 3 * i;
    if (std::isnan(p[2]) || std::isnan(camera_frame[3 * i + 2])) continue;
    ASSERT_NEAR(p[0], camera_frame[3 * i] + 0.1, 1e-9) << i;
    ASSERT_NEAR(p[2], camera_frame[3 * i + 2] - 1.0, 1e-9) << i;
    const double* n = normals + 3 * i;
    if (std::isnan(n[0])) continue;
    ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-9) << i;
    const double towards = n[0] * (camera[0] - p[0]) + n[1] * (camera[1] - p[1]) + n[2] * (camera[2] - p[2]);
    ASSERT_GT(towards, 0.0) << i;
    ++checked;
  }
  EXPECT_GT(checked, kPixels / 2);

  // A mirror, or a translation that is no number, is refused and changes nothing.
  Solo::CustomTransformOptions mirror;
  mirror.matrix[10] = -1.0;
  EXPECT_FALSE(solo.SetCustomTransformation(mirror));
  EXPECT_EQ(GetLastError(), 414);
  Solo::CustomTransformOptions nan;
  nan.matrix[7] = std::nan("");
  EXPECT_FALSE(solo.SetCustomTransformation(nan));
  EXPECT_EQ(GetLastError(), 414);
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_custom_transform_matrix_3"], 100.0);
  EXPECT_EQ(Listed(device)->Board().m_highlevel["solo_l_custom_transform_matrix_7"], 0.0);
  Solo::Destroy(solo);
}

TEST_F(SoloCapture, NormalsInTheCameraFrameAreUnitVectorsFacingTheCamera) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  Solo::CaptureOptions options;
  options.calc_normal = true;
  ASSERT_TRUE(solo.Capture(options));
  PointMap map = solo.GetPointMap();
  const double* xyz = map.GetPointDataConstPtr();
  const double* n = map.GetNormalDataPtr();
  int checked = 0;
  for (int i = 0; i < kPixels; ++i) {
    if (std::isnan(xyz[3 * i + 2]) || std::isnan(n[3 * i])) continue;
    ASSERT_NEAR(n[3 * i] * n[3 * i] + n[3 * i + 1] * n[3 * i + 1] + n[3 * i + 2] * n[3 * i + 2], 1.0, 1e-9);
    ASSERT_LT(n[3 * i] * xyz[3 * i] + n[3 * i + 1] * xyz[3 * i + 1] + n[3 * i + 2] * xyz[3 * i + 2], 0.0) << i;
    ++checked;
  }
  EXPECT_GT(checked, kPixels / 2);
  Solo::Destroy(solo);
}

TEST_F(SoloCapture, FiltersKeepTheSurfaceAndRefuseWhatIsNoNumber) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  // The strongest neighbour filter still keeps a smooth surface.
  for (const int range : {29, 30}) {
    Solo::CaptureOptions options;
    options.filter_range = range;
    ASSERT_TRUE(solo.Capture(options)) << GetLastErrorMessage();
    ExpectTheScene(solo, ROI(), 0.95);
  }
  // Truncation in millimetres, before the conversion to metres.
  Solo::CaptureOptions truncated;
  truncated.truncate_z_max = 560;
  ASSERT_TRUE(solo.Capture(truncated));
  const std::vector<double> points = PointsOf(solo);
  int kept = 0;
  for (int i = 0; i < kPixels; ++i) {
    if (std::isnan(points[3 * i + 2])) continue;
    ASSERT_LE(points[3 * i + 2], 0.5600001);
    ++kept;
  }
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kPixels / 2);

  // A non-finite option would be stored as null, which the next load cannot read.
  Solo::CaptureOptions nan;
  nan.gain_3d = std::nanf("");
  EXPECT_FALSE(solo.Capture(nan));
  EXPECT_EQ(GetLastError(), 400);
  EXPECT_FALSE(solo.SaveCaptureOptionParameters(nan));
  EXPECT_EQ(GetLastError(), 416);
  Solo::CaptureOptions loaded;
  EXPECT_TRUE(solo.LoadCaptureOptionParameters(loaded));
  EXPECT_EQ(loaded.truncate_z_max, 560);
  Solo::Destroy(solo);
}

// Failures from below the model come back with their codes, after the 2D thread has ended.
TEST_F(SoloCapture, AFailed2DImageOrStoreFailsTheCaptureWithTheirCodes) {
  SoloRigSpec spec;
  // The camera goes away at the 2D frame of the second capture (20 pattern frames and one 2D frame each).
  spec.camera = {{"faults", {{{"kind", "disconnect"}, {"edge", 42}}}}};
  const Device device = StartDevice(spec);
  Solo solo = OpenSolo(device);

  // The board's store cannot take the options: the 2D thread's write-back fails with the store's code.
  nlohmann::json& store = Listed(device)->Board().m_highlevel;
  const nlohmann::json kept = store;
  store = nlohmann::json::array();
  Solo::CaptureOptions options;
  options.gain_2d = 1.5f;
  EXPECT_FALSE(solo.Capture(options));
  EXPECT_EQ(GetLastError(), 106);
  EXPECT_STREQ(GetLastErrorMessage(), "Failed to capture2d");
  EXPECT_GT(PointCount(solo.GetPointMap()), kPixels / 2);
  store = kept;

  EXPECT_FALSE(solo.Capture(options));
  EXPECT_NE(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "Failed to capture2d");
  EXPECT_GT(PointCount(solo.GetPointMap()), kPixels / 2);
  Solo::Destroy(solo);
}

TEST_F(SoloCapture, AFailedCollectionFailsTheCaptureWithTheBoardsCode) {
  SoloRigSpec spec;
  spec.faults = {"trigger_status=3"};
  const Device device = StartDevice(spec);
  Solo solo = OpenSolo(device);
  const Image opened = solo.GetImage();
  EXPECT_FALSE(solo.Capture(Solo::CaptureOptions()));
  EXPECT_NE(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "Solo Robust Maxfusion Collect Failed!");
  // No 2D thread was started: the image is still the one made at open.
  EXPECT_TRUE(opened.IsValid());
  EXPECT_EQ(solo.GetImage().id, opened.id);
  solo.Close();
  EXPECT_EQ(GetLastError(), 0);
  Solo::Destroy(solo);
}

}  // namespace
}  // namespace Zelk::Testing
