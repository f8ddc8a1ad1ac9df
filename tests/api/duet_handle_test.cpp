// The Duet handle on the simulated device: creation, the hold count, what it keeps on the board,
// the cameras' sizes, regions, ranges and bandwidth, and the failures of Open.
#include <gtest/gtest.h>
#include <zelk/solo.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "simulated_duet.h"

namespace Zelk::Testing {
namespace {

using DuetHandle = SimulatedDuet;

// Index 4 is the left camera and 2 the right. The result is true only when both are open; one
// closed camera is enough to make it false.
bool CamerasOpen(const Device& device) {
  IDevice& acquisition = SimulatedDuet::Listed(device)->Acquisition();
  return acquisition.GetCamera(4)->IsOpen() && acquisition.GetCamera(2)->IsOpen();
}

// Two separate refusals: a default Device gives 301 before its cameras matter, while a real device
// lacking a usable second camera gives 353. Nothing has been opened in either case.
TEST_F(DuetHandle, CreateRefusesDevicesWithoutTwoCameras) {
  EXPECT_FALSE(Duet::Create(Device()).IsValid());
  EXPECT_EQ(GetLastError(), 301);
  EXPECT_STREQ(GetLastErrorMessage(), "The device used to create Duet is invalid!");

  // A right camera record naming no camera object (no backend serves manufacturer 9) is no camera.
  DuetRigSpec spec;
  spec.board = {{"right_camera_type", 9}};
  const Device device = StartDevice(spec);
  EXPECT_FALSE(Duet::Create(device).IsValid());
  EXPECT_EQ(GetLastError(), 353);
  EXPECT_STREQ(GetLastErrorMessage(),
               "Create Duet failed, because valid 2d camera less than two. Please check whether two camera is valid!");
}

// A Duet and a Solo share the device: the first open opens cameras and board, the last close closes them.
TEST_F(DuetHandle, HoldCountOpensAndClosesTheDeviceOnce) {
  const Device device = StartDevice();
  Duet duet = Duet::Create(device);
  ASSERT_TRUE(duet.IsValid());
  // The counts are looked up by serial and are already there before Open, as the IsOpen check
  // below confirms. The raw count is one above the capture count, 25 against 24.
  EXPECT_EQ(GetCaptureImageCount(kDuetRightSerial), 24);
  EXPECT_EQ(GetRawImageCount(kDuetRightSerial), 25);
  EXPECT_EQ(GetFrequencyCount(kDuetRightSerial), 4);
  EXPECT_FALSE(duet.IsOpen());

  ASSERT_TRUE(duet.Open()) << GetLastErrorMessage();
  EXPECT_EQ(HoldCount(device), 1);
  // A second Open on the same handle is refused with 352 and must not raise the count. If it did,
  // one Close would leave the count at 1 and the device would stay open.
  EXPECT_FALSE(duet.Open());
  EXPECT_EQ(GetLastError(), 352);
  EXPECT_EQ(HoldCount(device), 1);
  // The count belongs to the device and not to a handle, so a Solo on the left camera takes it
  // from 1 to 2 although the Duet already has that camera open.
  Solo solo = Solo::Create(device, CameraID_Left);
  ASSERT_TRUE(solo.Open()) << GetLastErrorMessage();
  EXPECT_EQ(HoldCount(device), 2);

  // Closing the Duet gives back just its own hold, 2 down to 1. The cameras and the board have to
  // stay open because the Solo still uses them.
  duet.Close();
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(HoldCount(device), 1);
  EXPECT_TRUE(CamerasOpen(device));
  EXPECT_TRUE(Listed(device)->Board().IsOpen());
  duet.Close();  // no longer open: refused, nothing changes
  EXPECT_EQ(GetLastError(), 0);
  // Were the second Close to lower the count again, it would take the Solo's hold and shut the
  // device under it. It is a quiet no-op, with the error code left at 0.
  EXPECT_EQ(HoldCount(device), 1);
  solo.Close();
  EXPECT_EQ(HoldCount(device), 0);
  EXPECT_FALSE(CamerasOpen(device));
  EXPECT_FALSE(Listed(device)->Board().IsOpen());

  // Copying a handle copies its slot number, not the Duet. Destroy zeroes the slot of the handle
  // it is given, while the copy keeps its number but no longer resolves to a live Duet, so
  // destroying it reports 350.
  Duet copy = duet;
  Duet::Destroy(duet);
  EXPECT_EQ(duet.slot, 0u);
  EXPECT_FALSE(copy.IsValid());
  Duet::Destroy(copy);
  EXPECT_EQ(GetLastError(), 350);
  Solo::Destroy(solo);
}

TEST_F(DuetHandle, CalibrationGettersAndEncodeMap) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  float matrix[9] = {}, distortion[5] = {}, pose[16] = {};
  // Both output arrays are required: a null distortion fails with 417 even though the matrix
  // pointer is good. CameraID_Both fails with 400, since one matrix can describe only one camera.
  EXPECT_FALSE(duet.GetIntrinsicParameters(CameraID_Left, matrix, nullptr));
  EXPECT_EQ(GetLastError(), 417);
  EXPECT_FALSE(duet.GetIntrinsicParameters(CameraID_Both, matrix, distortion));
  EXPECT_EQ(GetLastError(), 400);
  EXPECT_STREQ(GetLastErrorMessage(), "GetIntrinsicParameters camera id out of range");
  ASSERT_TRUE(duet.GetIntrinsicParameters(CameraID_Right, matrix, distortion));
  // The 3 by 3 matrix is stored row by row. Element 0 is the horizontal focal length in pixels,
  // and element 5 (row 1, column 2) is the vertical principal point, close to half of the 256
  // rows.
  EXPECT_NEAR(matrix[0], 806.4f, 0.01f);
  EXPECT_NEAR(matrix[5], 129.04f, 0.01f);
  ASSERT_TRUE(duet.GetExtrinsicMatrix(CameraID_Left, pose));
  const Sim::Pose& left = rig().cameras[0].pose;
  // The translation is the fourth column of a row-major 4 by 4 matrix, elements 3, 7 and 11. The
  // rig's unit is a thousandth of the getter's, so 100 in the rig has to read as 0.1 here.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose[4 * i + 3], left.translation[i] * 0.001, 1e-5) << i;
  EXPECT_EQ(pose[15], 1.0f);

  Image mask = duet.GetEncodeMap();
  ASSERT_TRUE(mask.IsValid());
  EXPECT_EQ(mask.GetSize().width, 320);
  EXPECT_EQ(mask.GetType(), ImageType::Mono8);
  // The bytes are copied out before the map is generated again, so the later comparison does not
  // depend on what happens to the first image's buffer. Mono8 has one byte per pixel, hence 320 *
  // 256 = 81920 bytes.
  const std::vector<std::uint8_t> before(mask.GetDataPtr(), mask.GetDataPtr() + 320 * 256);
  ASSERT_TRUE(duet.GenerateEncodedMap());
  Image renewed = duet.GetEncodeMap();
  EXPECT_NE(std::vector<std::uint8_t>(renewed.GetDataPtr(), renewed.GetDataPtr() + 320 * 256), before);
  // The caller owns each image GetEncodeMap returns and has to destroy both, the old map as well
  // as the renewed one.
  Image::Destroy(mask, true);
  Image::Destroy(renewed, true);
  Duet::Destroy(duet);
  EXPECT_FALSE(duet.GenerateEncodedMap());
  EXPECT_EQ(GetLastError(), 351);
}

// With no point map to be had, Open fails with a code and leaves the device closed.
TEST_F(DuetHandle, OpenWithoutRoomForItsMapsFails) {
  const Device device = StartDevice();
  std::vector<PointMap> taken;
  // Maps of a single pixel use up the number of maps that can exist, not the memory. The loop ends
  // when Create hands back an invalid map, and each valid one is kept so that it can be given back
  // later.
  for (PointMap map = PointMap::Create(PointMapType::PointsOnly, Size{1, 1}); map.IsValid();
       map = PointMap::Create(PointMapType::PointsOnly, Size{1, 1})) {
    taken.push_back(map);
  }
  // Create still succeeds here because the result maps are made in Open. That is why the shortage
  // shows up there, with the map size in the message.
  Duet duet = Duet::Create(device);
  EXPECT_FALSE(duet.Open());
  EXPECT_EQ(GetLastError(), 404);
  EXPECT_STREQ(GetLastErrorMessage(), "Can not create the result maps of 320 x 256!");
  EXPECT_EQ(HoldCount(device), 0);
  EXPECT_FALSE(CamerasOpen(device));
  // Once the maps are given back, the same handle opens. A failed Open does not spoil the Duet, so
  // the caller may try again without creating a new one.
  for (PointMap& map : taken) PointMap::Destroy(map, true);
  EXPECT_TRUE(duet.Open()) << GetLastErrorMessage();
  Duet::Destroy(duet);
}

// A hold count that no open raised: the message is stored with a code, and the device is closed.
TEST_F(DuetHandle, CloseWithAHoldCountNoOpenRaised) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  {
    // GetOpenCount returns a reference to the live count, so it is written under the open lock.
    // The inner block releases that lock before Close runs. The result is a count of 0 while
    // cameras and board are still open.
    const auto lock = Listed(device)->Acquisition().GetOpenLock();
    Listed(device)->Acquisition().GetOpenCount() = 0;
  }
  duet.Close();
  EXPECT_EQ(GetLastError(), 500);
  EXPECT_STREQ(GetLastErrorMessage(), "Camera_Hold_Num_Left <= 0! Invalid State!");
  // The count ends at 0 and not at -1, so a later Open can start from a sound value.
  EXPECT_EQ(HoldCount(device), 0);
  EXPECT_FALSE(CamerasOpen(device));
  EXPECT_FALSE(Listed(device)->Board().IsOpen());
  Duet::Destroy(duet);
}

// A camera closed behind the model's back must not keep Close from releasing the device and writing
// the board's store: what was stored comes back at the next Open.
TEST_F(DuetHandle, CloseReleasesTheDeviceWhenACameraWasClosedBehindIt) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  Duet::CustomTransformOptions moved;
  moved.coordinate_select = Duet::CustomTransformOptions::CoordinateSelect_CameraRight;
  moved.matrix[3] = 0.1;
  ASSERT_TRUE(duet.SetCustomTransformation(moved));
  Listed(device)->Acquisition().GetCamera(2)->Close();
  // IsOpen turns false as soon as one camera is closed, although this handle still has its hold on
  // the device. Close therefore cannot take IsOpen as proof that there is nothing to release;
  // skipping the work here would leave the count raised and the board open.
  EXPECT_FALSE(duet.IsOpen());
  duet.Close();
  EXPECT_EQ(HoldCount(device), 0);
  EXPECT_FALSE(Listed(device)->Board().IsOpen());

  ASSERT_TRUE(duet.Open()) << GetLastErrorMessage();
  Duet::CustomTransformOptions stored;
  ASSERT_TRUE(duet.GetCustomTransformation(stored));
  EXPECT_EQ(stored.coordinate_select, moved.coordinate_select);
  // The value survives a change of unit on the way: 0.1 is stored as 100 and divided back when it
  // is read.
  EXPECT_DOUBLE_EQ(stored.matrix[3], 0.1);
  Duet::Destroy(duet);
}

TEST_F(DuetHandle, OptionsAndTransformationLiveUnderDuetKeys) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  // This is a reference to the board's live store, so the lookups below see what each later call
  // on the Duet writes.
  const nlohmann::json& store = Listed(device)->Board().m_highlevel;
  // Open stores the default transformation when the board has none.
  EXPECT_EQ(store.at("duet_custom_transform_coordinate_select"), 0);
  EXPECT_EQ(store.at("duet_custom_transform_matrix_15"), 1.0);

  Duet::CaptureOptions options;
  options.calc_normal = true;
  options.transform_to_camera = CameraID_Right;
  options.projector_color = ProjectorColor_Red;
  options.gain_2d = 1.5f;
  options.hdr_scan_times[0] = 2;
  options.hdr_projector_brightness[2] = 220;
  options.edge_noise_reduction_threshold = 4;
  options.capture_mode = CaptureMode_Fast;
  ASSERT_TRUE(duet.SaveCaptureOptionParameters(options)) << GetLastErrorMessage();
  // Calling rfind with position 0 tests for a prefix. The transformation's keys also begin with
  // "duet_" and are left out of the count, so 38 is the number of capture option keys alone. A new
  // option that is stored under its own key changes this number.
  int option_keys = 0;
  for (const auto& [key, value] : store.items()) {
    EXPECT_NE(key.rfind("solo_", 0), 0u) << key;
    if (key.rfind("duet_", 0) == 0 && key.rfind("duet_custom_transform_", 0) != 0) ++option_keys;
  }
  EXPECT_EQ(option_keys, 38);
  // The kind is listed beside the value because nlohmann's equality compares numbers across types:
  // an integer 5 equals an unsigned 5. Only the separate type check notices when an option starts
  // being written as another JSON type.
  const struct {
    const char* key;
    nlohmann::json value;
    nlohmann::json::value_t kind;
  } expected[] = {
      {"duet_calc_normal", true, nlohmann::json::value_t::boolean},
      {"duet_calc_normal_radius", 5, nlohmann::json::value_t::number_unsigned},
      {"duet_gain_2d", 1.5, nlohmann::json::value_t::number_float},
      {"duet_transform_to_camera", 2, nlohmann::json::value_t::number_integer},
      {"duet_projector_color", 1, nlohmann::json::value_t::number_integer},
      {"duet_capture_mode", 1, nlohmann::json::value_t::number_integer},
      {"duet_edge_noise_reduction_threshold", 4, nlohmann::json::value_t::number_integer},
      {"duet_hdr_scan_times_1", 2, nlohmann::json::value_t::number_integer},
      {"duet_hdr_hdr_projector_brightness_3", 220, nlohmann::json::value_t::number_integer},
      {"duet_bilateral_filter_kernal_size", 0, nlohmann::json::value_t::number_integer},
  };
  // Array options are stored under keys counted from 1: hdr_scan_times[0] lands in the key ending
  // in _1 and hdr_projector_brightness[2] in the one ending in _3.
  for (const auto& e : expected) {
    ASSERT_TRUE(store.contains(e.key)) << e.key;
    EXPECT_EQ(store.at(e.key), e.value) << e.key;
    EXPECT_EQ(store.at(e.key).type(), e.kind) << e.key;
  }
  Duet::CaptureOptions loaded;
  ASSERT_TRUE(duet.LoadCaptureOptionParameters(loaded)) << GetLastErrorMessage();
  EXPECT_EQ(loaded.transform_to_camera, CameraID_Right);
  EXPECT_EQ(loaded.hdr_scan_times[0], 2);
  EXPECT_EQ(loaded.hdr_projector_brightness[2], 220);
  EXPECT_EQ(loaded.capture_mode, CaptureMode_Fast);

  Duet::CustomTransformOptions transform;
  transform.coordinate_select = Duet::CustomTransformOptions::CoordinateSelect_CaliBoard;
  transform.matrix[3] = 0.1;
  ASSERT_TRUE(duet.SetCustomTransformation(transform));
  // Translations are stored a thousand times larger than in the options, so 0.1 becomes 100.0.
  // Element 15 is not scaled, as the 1.0 stored by Open shows.
  EXPECT_EQ(store.at("duet_custom_transform_matrix_3"), 100.0);
  EXPECT_EQ(store.at("duet_custom_transform_coordinate_select"), 3);
  // The last element of a rigid transformation must be 1. An error of 0.00001 is already too much,
  // and it is the only change from the transformation accepted just before.
  transform.matrix[15] = 1.00001;
  EXPECT_FALSE(duet.SetCustomTransformation(transform));
  EXPECT_EQ(GetLastError(), 414);
  EXPECT_STREQ(GetLastErrorMessage(), "Duet set custom transfromation not valid!");
  Duet::Destroy(duet);
}

// What a load makes of stored values that no capture could use.
TEST_F(DuetHandle, LoadTurnsStoredValuesIntoUsableOnes) {
  DuetRigSpec spec;
  spec.board = {{"projector_support_color", 12}, {"projector_calibration_color", 8}};
  const Device device = StartDevice(spec);
  Duet duet = OpenDuet(device);
  Duet::CaptureOptions options;
  options.projector_color = ProjectorColor_White;
  // White is a colour this board accepts, so Save passes its own check and fills in a complete,
  // legal set of keys. The two values altered next are then the only odd ones.
  ASSERT_TRUE(duet.SaveCaptureOptionParameters(options)) << GetLastErrorMessage();
  // Writing straight into the store goes around Save, which would refuse options that are not
  // legal.
  nlohmann::json& store = Listed(device)->Board().m_highlevel;
  store["duet_projector_color"] = 1;  // a colour the board cannot show
  store["duet_capture_mode"] = 8;     // the deprecated Robust
  Duet::CaptureOptions loaded;
  ASSERT_TRUE(duet.LoadCaptureOptionParameters(loaded)) << GetLastErrorMessage();
  EXPECT_EQ(loaded.projector_color, ProjectorColor_White);
  EXPECT_EQ(loaded.capture_mode, CaptureMode_Ultra);
  loaded.capture_mode = CaptureMode_Normal;
  EXPECT_TRUE(duet.IsDuetCaptureOptionParametersLegal(loaded)) << GetLastErrorMessage();
  // A capture with the stored options runs, in the colour put in place of the stored one.
  store["duet_capture_mode"] = 2;
  ASSERT_TRUE(duet.Capture()) << GetLastErrorMessage();
  // The colour 8 that reaches the board is the one the rig names as its calibration colour, and
  // Load reports it as White.
  EXPECT_EQ(Listed(device)->Board().m_brix_settings.color, 8);
  Duet::Destroy(duet);
}

TEST_F(DuetHandle, SaveRefusesIllegalOptionsWithTheirCodes) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  // Each case alters a fresh set of default options, so a single rule is broken at a time. The
  // limits in the messages are inclusive and the values lie just outside: 21 for [0, 20], 101 for
  // [3, 100], 0 for [1, 240]. NaN needs a check of its own because comparisons with a limit are
  // false for it.
  const struct {
    void (*change)(Duet::CaptureOptions&);
    int code;
    const char* message;
  } cases[] = {
      {[](Duet::CaptureOptions& o) { o.light_contrast_threshold = -1; }, 608,
       "duet noise reduction parameters is not valid! light_contrast_threshold: -1[0, 10], "
       "edge_noise_reduction_threshold: 2[0, 10]"},
      {[](Duet::CaptureOptions& o) { o.noise_removal_distance = 21; }, 609,
       "removal range is not valid! current is 21[0, 20]"},
      {[](Duet::CaptureOptions& o) { o.noise_removal_point_number = -1; }, 610,
       "removal range is not valid!, current is -1[0, ]"},
      {[](Duet::CaptureOptions& o) { o.exposure_time_3d = 101; }, 611, "set 3d exposure time: 101[3, 100] invalid"},
      {[](Duet::CaptureOptions& o) { o.projector_brightness = 0; }, 612,
       "projector brightness is not valid! current is 0[1, 240]"},
      {[](Duet::CaptureOptions& o) { o.hdr_exposure_times = 1; }, 400,
       "The number of HDR exposure times value is not valid! It should be 2 or 3."},
      {[](Duet::CaptureOptions& o) {
         // The exposure content is examined for the HDR exposures in use, so the number of
         // exposures has to be legal first. White has a higher minimum than the general 3D
         // exposure: 8 lies within [3, 100] but below 11. The message counts exposures from 1, so
         // element 0 is "the 1 time".
         o.hdr_exposure_times = 2;
         o.projector_color = ProjectorColor_White;
         o.hdr_exposuretime_content[0] = 8;
       },
       418, "the 1 time HDR exposure_time is not valid! White Color Exposure Time Out Range. current is 8[11, ]"},
      {[](Duet::CaptureOptions& o) { o.projector_color = static_cast<ProjectorColor>(16); }, 607,
       "projector color is not in support projector colors!"},
      {[](Duet::CaptureOptions& o) { o.gamma_3d = std::nanf(""); }, 416, "gamma_3d is not a finite number!"},
  };
  for (const auto& c : cases) {
    Duet::CaptureOptions options;
    c.change(options);
    EXPECT_FALSE(duet.IsDuetCaptureOptionParametersLegal(options)) << c.message;
    EXPECT_EQ(GetLastError(), c.code) << c.message;
    EXPECT_STREQ(GetLastErrorMessage(), c.message);
    // Save runs the same check and keeps its code, but puts a general message in place of the
    // detailed one. A caller who wants to know the offending value has to ask the legality check
    // directly.
    EXPECT_FALSE(duet.SaveCaptureOptionParameters(options)) << c.message;
    EXPECT_EQ(GetLastError(), c.code) << c.message;
    EXPECT_STREQ(GetLastErrorMessage(), "Capture Options is Illegal");
  }
  Duet::Destroy(duet);
}

TEST_F(DuetHandle, CamerasOfUnequalSizeAreRefusedAndClosedAgain) {
  DuetRigSpec spec;
  // The left camera keeps the default width of 320, so just the widths differ, 320 against 288.
  spec.right = {{"width", 288}};
  const Device device = StartDevice(spec);
  Duet duet = Duet::Create(device);
  EXPECT_FALSE(duet.Open());
  EXPECT_EQ(GetLastError(), 357);
  EXPECT_STREQ(GetLastErrorMessage(), "the size of two camera is not equal! Closing device!");
  EXPECT_EQ(HoldCount(device), 0);
  EXPECT_FALSE(CamerasOpen(device));
  EXPECT_FALSE(Listed(device)->Board().IsOpen());
  // The failed Open left no hold behind, so this Close has nothing to release and reports no
  // error.
  duet.Close();
  EXPECT_EQ(GetLastError(), 0);
  Duet::Destroy(duet);
}

TEST_F(DuetHandle, OpenResetsBothRegionsToTheFullSensor) {
  const Device device = StartDevice();
  const std::shared_ptr<Camera2D> left = Listed(device)->Acquisition().GetCamera(4);
  // The camera is opened directly, without going through the hold count, so that it already
  // carries a small region when the Duet opens.
  ASSERT_EQ(left->Open(), 0);
  ASSERT_EQ(left->SetROI(160, 128, 32, 16), 0);
  Duet duet = OpenDuet(device);
  // The offsets start at -1 because 0 is the expected answer; a GetROI that wrote nothing would
  // otherwise pass.
  int width = 0, height = 0, x = -1, y = -1;
  ASSERT_EQ(left->GetROI(&width, &height, &x, &y), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 256);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The result maps and images follow the full sensor size, not the 160 by 128 region set before
  // Open.
  EXPECT_EQ(duet.GetPointMap().GetSize().width, 320);
  EXPECT_EQ(duet.GetDepthMap().GetSize().height, 256);
  EXPECT_EQ(duet.GetImage(CameraID_Right).GetSize().width, 320);
  Duet::Destroy(duet);
}

// The shared range runs from the larger minimum to the smaller maximum. Exposure features are in
// microseconds and the getter answers in milliseconds: 5000 to 20000 and 16000 to 1000000 meet in
// 16000 to 20000, which is 16 to 20 ms. Gains of 1 to 12 and 2 to 24 meet in 2 to 12.
TEST_F(DuetHandle, RangesAreWhatBothCamerasAccept) {
  DuetRigSpec spec;
  spec.left = {
      {"features",
       {{"ExposureTime", {{"min", 5000}, {"max", 20000}}}, {"Gain", {{"value", 2}, {"min", 1}, {"max", 12}}}}}};
  spec.right = {{"features",
                 {{"ExposureTime", {{"value", 16000}, {"min", 16000}, {"max", 1000000}}},
                  {"Gain", {{"value", 2}, {"min", 2}, {"max", 24}}}}}};
  const Device device = StartDevice(spec);
  Duet duet = OpenDuet(device);
  int min_ms = 0, max_ms = 0;
  ASSERT_TRUE(duet.GetExposureTimeRange(&min_ms, &max_ms)) << GetLastErrorMessage();
  EXPECT_EQ(min_ms, 16);
  EXPECT_EQ(max_ms, 20);
  float min = 0, max = 0;
  ASSERT_TRUE(duet.GetGainRange(&min, &max));
  EXPECT_EQ(min, 2.0f);
  EXPECT_EQ(max, 12.0f);
  EXPECT_FALSE(duet.GetGammaRange(nullptr, &max));
  EXPECT_EQ(GetLastError(), 417);
  Duet::Destroy(duet);

  EXPECT_FALSE(duet.GetExposureTimeRange(&min_ms, &max_ms));  // destroyed, the cameras closed
  EXPECT_EQ(GetLastError(), 350);
}

TEST_F(DuetHandle, DisjointRangesKeepTheCodeAndStoreTheMessage) {
  DuetRigSpec spec;
  // The overlap has to be judged in microseconds. Cut down to whole milliseconds, 100, 200, 300
  // and 400 would all be 0 and the ranges would seem to meet.
  spec.left = {{"features", {{"ExposureTime", {{"value", 150}, {"min", 100}, {"max", 200}}}}}};
  spec.right = {{"features", {{"ExposureTime", {{"value", 350}, {"min", 300}, {"max", 400}}}}}};
  const Device device = StartDevice(spec);
  Duet duet = OpenDuet(device);
  int min_ms = -1, max_ms = -1;
  EXPECT_FALSE(duet.GetExposureTimeRange(&min_ms, &max_ms));
  // The return value alone signals this failure, since the code stays 0 and the reason is found in
  // the message. The outputs are left as the caller set them.
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "Duet: Two camera exposure time range not have overlap!");
  EXPECT_EQ(min_ms, -1);
  Duet::Destroy(duet);
}

TEST_F(DuetHandle, BandwidthIsSharedByBothCameras) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  // The Duet's bandwidth is the sum of both cameras' fractions, which is why a value above 1 is
  // accepted. Each camera gets half, 1.2 / 2 = 0.6, and the getter adds the halves up again. Its
  // tolerance is twice that of one camera.
  ASSERT_TRUE(duet.SetBandwidth(1.2f)) << GetLastErrorMessage();
  for (const int index : {4, 2}) {
    float fraction = 0;
    ASSERT_EQ(Listed(device)->Acquisition().GetCamera(index)->GetBandwidth(&fraction), 0);
    EXPECT_NEAR(fraction, 0.6f, 0.01f) << index;
  }
  float bandwidth = 0;
  ASSERT_TRUE(duet.GetBandwidth(bandwidth));
  EXPECT_NEAR(bandwidth, 1.2f, 0.02f);
  Duet::Destroy(duet);
  // A destroyed Duet gives 351 here, whereas the exposure range getter gives 350 for the same
  // state.
  EXPECT_FALSE(duet.GetBandwidth(bandwidth));
  EXPECT_EQ(GetLastError(), 351);
}

// Open's three threads all end before a result is read; a failure closes what they opened.
TEST_F(DuetHandle, FailuresOfOpenCloseWhatWasOpened) {
  // Each spec is built by a lambda called on the spot, which lets the table stay constant. A code
  // of -1 asks for some error without fixing which one, and a null message is not compared. The
  // 404 is also what Open gives when it has no room for its maps, so there the message tells the
  // two apart.
  const struct {
    const char* name;
    DuetRigSpec spec;
    int code;
    const char* message;
  } cases[] = {
      {"occupied left camera",
       [] {
         DuetRigSpec s;
         s.left = {{"owner", "another host"}};
         return s;
       }(),
       -1, nullptr},
      {"unusable calibration",
       [] {
         DuetRigSpec s;
         s.factory = {{"str_left_camera_param31415926535a", "1 2 3"}};
         return s;
       }(),
       404, "pimpl->fpp->Create error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Device device = StartDevice(c.spec);
    Duet duet = Duet::Create(device);
    EXPECT_FALSE(duet.Open());
    if (c.code >= 0) {
      EXPECT_EQ(GetLastError(), c.code);
    } else {
      EXPECT_NE(GetLastError(), 0);
    }
    if (c.message != nullptr) {
      EXPECT_STREQ(GetLastErrorMessage(), c.message);
    }
    EXPECT_FALSE(duet.IsOpen());
    EXPECT_EQ(HoldCount(device), 0);
    EXPECT_FALSE(CamerasOpen(device));
    EXPECT_FALSE(Listed(device)->Board().IsOpen());
    Duet::Destroy(duet);
    // Each case starts a device of its own, so the registry, the loaded camera system and the
    // simulator are cleared before the next rig is started. The Duet is destroyed first, while its
    // device still exists.
    ResetRegistry();
    Sim::CameraSystem::Instance().Unload();
    sim.Stop();
  }
}

}  // namespace
}  // namespace Zelk::Testing
