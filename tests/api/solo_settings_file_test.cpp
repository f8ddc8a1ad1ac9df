// A Solo's settings file on the simulated device: the bytes saved for each camera, a load that lands
// options, custom transformation and bandwidth on the device, poses through a file, and each refusal
// with its code and message, after which the device is as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "api/custom_coordinate.h"
#include "api/solo_capture_options.h"
#include "model_settings_state.h"
#include "simulated_solo.h"
#include "support/scratch_dir.h"

namespace Zelk::Testing {
namespace {

using Transform = Solo::CustomTransformOptions;

// ZELK_SOURCE_DIR has to be a string literal, since it is joined to the path at compile time. The
// content is returned as raw bytes, so it serves for an exact comparison as well as for parsing.
std::string Golden(const char* name) { return ReadFileBytes(std::string(ZELK_SOURCE_DIR "/tests/api/data/") + name); }

// The options behind settings_solo_left.json, with a filter range the file does not carry.
Solo::CaptureOptions LeftOptions() {
  // Members not set here keep their defaults, and those are part of the comparison too. A value
  // changed here has to be changed in the golden file as well, or both the save and the load test
  // fail.
  Solo::CaptureOptions o;
  o.calc_normal = true;
  o.transform_to_camera = false;
  o.filter_range = 5;
  o.use_auto_noise_removal = false;
  o.noise_removal_distance = 2.5;
  o.phase_filter_range = 3;
  o.exposure_time_2d = 15;
  o.exposure_time_3d = 20;
  o.projector_brightness = 200;
  o.gain_2d = 0.1f;
  o.gain_3d = 2.0f;
  o.hdr_exposure_times = 2;
  o.hdr_gain_3d[0] = 1.5f;
  o.hdr_scan_times[0] = 2;
  // The HDR members are arrays with one entry per exposure; setting index 0 of some and index 1 of
  // another shows up any mix-up of entries.
  o.hdr_projector_brightness[1] = 200;
  o.gamma_3d = 0.8f;
  o.smoothness = SmoothnessLevel_Weak;
  o.downsample_distance = 0.001;
  o.confidence_threshold = 0.25;
  o.truncate_z_min = -500.0;
  o.bilateral_filter_kernal_size = 5;
  o.bilateral_filter_depth_sigma = 1.5;
  o.bilateral_filter_space_sigma = 2.0;
  return o;
}

Transform Translation(Transform::CoordinateSelect select, double x, double y, double z) {
  Transform t;
  t.coordinate_select = select;
  // The 16 values are read in rows of four, so 3, 7 and 11 are the last column, which holds the
  // translation. The other entries stay as a default Transform has them.
  t.matrix[3] = x;
  t.matrix[7] = y;
  t.matrix[11] = z;
  return t;
}

using DeviceState = ModelSettingsState<Solo>;
DeviceState StateOf(Solo& solo) { return SettingsStateOf(solo); }

void ExpectSameState(const DeviceState& a, const DeviceState& b, const std::string& label) {
  // Options and bandwidth must match exactly. The matrix gets a tolerance of 1e-9 per entry, for
  // rounding. The label goes into each message because the callers run this in a loop.
  EXPECT_TRUE(SoloCaptureOptionsEqual(a.options, b.options)) << label;
  EXPECT_EQ(a.transform.coordinate_select, b.transform.coordinate_select) << label;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.transform.matrix[i], b.transform.matrix[i], 1e-9) << label << " " << i;
  EXPECT_EQ(a.bandwidth, b.bandwidth) << label;
}

class SoloSettingsFile : public SimulatedSolo {
 protected:
  std::string Path(const char* name) const { return dir() + "/" + name; }
  // Writes `object` as a settings file and returns its path.
  std::string WriteJson(const nlohmann::json& object, const char* name = "load.json") const {
    const std::string path = Path(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(path) << object.dump(4) << "\n";
    return path;
  }
  // A Solo on the left camera of a device holding the left golden file's settings.
  Solo OpenWithLeftSettings(const Device& device) {
    Solo solo = OpenSolo(device);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Solo.
    EXPECT_TRUE(solo.SaveCaptureOptionParameters(LeftOptions())) << GetLastErrorMessage();
    EXPECT_TRUE(solo.SetCustomTransformation(Translation(Transform::CoordinateSelect_Camera, 0.01, 0.02, 0.03)));
    EXPECT_TRUE(solo.SetBandwidth(0.8f)) << GetLastErrorMessage();
    return solo;
  }
};

TEST_F(SoloSettingsFile, SavesWhatTheBoardKeepsOnTheLeftCamera) {
  const Device device = StartDevice();
  Solo solo = OpenWithLeftSettings(device);
  ASSERT_TRUE(solo.SaveSettingToFile(Path("left.json").c_str())) << GetLastError() << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);
  // Compared as bytes and not as parsed JSON, so member order, indentation, number format and the
  // final newline count too.
  EXPECT_EQ(ReadFileBytes(Path("left.json")), Golden("settings_solo_left.json"));
  Solo::Destroy(solo);
}

TEST_F(SoloSettingsFile, LoadPutsOptionsTransformationAndBandwidthOnTheDevice) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  // The device starts from default options and a bandwidth of 0.5, so the values checked after the
  // load can be told from what was there before.
  ASSERT_TRUE(solo.SaveCaptureOptionParameters(Solo::CaptureOptions()));
  ASSERT_TRUE(solo.SetBandwidth(0.5f));
  const std::string golden = std::string(ZELK_SOURCE_DIR "/tests/api/data/settings_solo_left.json");
  ASSERT_TRUE(solo.LoadSettingFromFile(golden.c_str())) << GetLastError() << " " << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);
  const DeviceState state = StateOf(solo);
  Solo::CaptureOptions expected = LeftOptions();
  // LeftOptions() sets 5, but the file has no such member, and a load gives 0 for it.
  expected.filter_range = 0;
  EXPECT_TRUE(SoloCaptureOptionsEqual(state.options, expected));
  EXPECT_EQ(state.transform.coordinate_select, Transform::CoordinateSelect_Camera);
  const Transform translation = Translation(Transform::CoordinateSelect_Camera, 0.01, 0.02, 0.03);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(state.transform.matrix[i], translation.matrix[i], 1e-12) << i;
  // The file keeps the bandwidth as a whole percentage, so 0.8 stands there as 80; the tolerance
  // is one such step.
  EXPECT_NEAR(state.bandwidth, 0.8f, 0.01f);

  // A file written before the optional groups existed: their defaults, not the options' own.
  nlohmann::json old = nlohmann::json::parse(Golden("settings_solo_left.json"));
  // One key is taken out of each group and the rest of the group stays in the file. A group with a
  // missing member falls back as a whole: bilateral_filter_kernal_size is still 5 in the file but
  // loads as 0, because truncate_z_min is gone.
  for (const char* key : {"use_auto_noise_removal", "roi_x", "hdr_gain_3d_1", "truncate_z_min"}) old.erase(key);
  old["coordinateSelect"] = 1;
  old["customCoordinateBasedOn"] = 0;
  // The lowest value a load accepts; 29 is refused in the test of bad files.
  old["bandwidth_int"] = 30;
  ASSERT_TRUE(solo.LoadSettingFromFile(WriteJson(old).c_str())) << GetLastErrorMessage();
  const DeviceState defaults = StateOf(solo);
  EXPECT_FALSE(defaults.options.use_auto_noise_removal);
  EXPECT_TRUE(defaults.options.transform_to_camera);
  EXPECT_EQ(defaults.options.roi.width, 0);
  EXPECT_EQ(defaults.options.hdr_scan_times[1], 2);
  EXPECT_EQ(defaults.options.scan_times, 2);
  // The golden file gave 1.5 here in the first load, so this also shows that nothing of that load
  // is left in the options.
  EXPECT_EQ(defaults.options.hdr_gain_3d[0], 0.0f);
  EXPECT_EQ(defaults.options.truncate_z_min, -9999.0);
  EXPECT_EQ(defaults.options.bilateral_filter_kernal_size, 0);
  EXPECT_EQ(defaults.transform.coordinate_select, Transform::CoordinateSelect_Disabled);
  EXPECT_NEAR(defaults.bandwidth, 0.3f, 0.01f);
  Solo::Destroy(solo);
}

// Rigid transformations through save, file and load, turned by ±90° about Y among them, and one whose
// pose's -sin(rY) rounds a little beyond 1.
TEST_F(SoloSettingsFile, EveryRigidTransformationComesBackFromItsFile) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  ASSERT_TRUE(solo.SaveCaptureOptionParameters(Solo::CaptureOptions()));
  ASSERT_TRUE(solo.SetBandwidth(1.0f));
  // At rY = ±90° a turn about X and one about Z have the same effect, so the angles read back may
  // differ from those given here. That is why the test compares matrices and not angles.
  const struct {
    double rX, rY, rZ;
    double scale;
  } poses[] = {{0, 0, 0, 1},  {30, -45, 120, 1},    {15, 90, 0, 1},          {-70, -90, 25, 1},
               {0, 90, 0, 1}, {40, 89.99999, 5, 1}, {-20, 90, 30, 1 + 4e-7}, {20, -90, -30, 1 + 4e-7}};
  for (const auto& p : poses) {
    Matrix4 pose = CustomCoordinateToMatrix(25, -40, 650, p.rX, p.rY, p.rZ);
    // These nine entries are the rotation part; 3, 7 and 11 hold the translation and are left out.
    // With scale 1 + 4e-7 and rY = 90 the sine term becomes 1.0000004, for which an arcsine
    // without a clamp gives NaN.
    for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) pose[i] *= p.scale;
    // The transformation set on the device is the inverse of the pose, so the pose is built first
    // and then inverted.
    const Matrix4 inverse = InvertPose(pose);
    Transform transform;
    transform.coordinate_select = Transform::CoordinateSelect_CaliBoard;
    std::copy(inverse.begin(), inverse.end(), transform.matrix);
    ASSERT_TRUE(solo.SetCustomTransformation(transform)) << p.rY;
    ASSERT_TRUE(solo.SaveSettingToFile(Path("pose.json").c_str())) << GetLastErrorMessage();
    // Puts a default transformation on the device between save and load. Otherwise the matrix just
    // set would still be there, and a load that did nothing would pass.
    ASSERT_TRUE(solo.SetCustomTransformation(Transform()));
    ASSERT_TRUE(solo.LoadSettingFromFile(Path("pose.json").c_str())) << p.rY << " " << GetLastErrorMessage();
    Transform loaded;
    ASSERT_TRUE(solo.GetCustomTransformation(loaded));
    EXPECT_EQ(loaded.coordinate_select, Transform::CoordinateSelect_CaliBoard);
    for (int i = 0; i < 16; ++i) {
      // Rotation entries are at most 1 in size, so the scale moves them by no more than about
      // 4e-7, which 2e-6 leaves room for.
      EXPECT_NEAR(loaded.matrix[i], transform.matrix[i], 2e-6) << p.rX << " " << p.rY << " " << p.rZ << " " << i;
    }
  }
  Solo::Destroy(solo);
}

TEST_F(SoloSettingsFile, RefusedFilesLeaveTheDeviceAsItWas) {
  const Device device = StartDevice();
  Solo solo = OpenWithLeftSettings(device);
  // Taken once before the loop. If a refused file changed anything, the comparison would fail for
  // that case and for those after it.
  const DeviceState before = StateOf(solo);
  const nlohmann::json golden = nlohmann::json::parse(Golden("settings_solo_left.json"));
  // Several cases sit right next to a limit: bandwidth 29 and 101 around [30, 100], smoothness 4
  // above [0, 3], exposure 2 below [3, 100]. 3e9 is a valid JSON number but larger than a 32-bit
  // int can hold, and "[1, 2, 3]" is valid JSON but not an object.
  const struct {
    nlohmann::json changes;  // members replaced in the golden file; a string: the whole text
    int code;
    const char* message;
  } cases[] = {
      {"plain text", 601, "Zelk_Error_JsonFileError_InvalidFormat"},
      {"[1, 2, 3]", 601, "Zelk_Error_JsonFileError_InvalidFormat"},
      {{{"exposure_time_2d", 3e9}}, 601, "Zelk_Error_JsonFileError_InvalidFormat"},
      {{{"cameraId", 2}}, 603, "Zelk_Error_JsonFileError_InvalidCameraID"},
      {{{"cameraId", 3}}, 603, "Zelk_Error_JsonFileError_InvalidCameraID"},
      {{{"capture_mode", 0}}, 602, "CaptureMode is not suppored"},
      {{{"capture_mode", 3}}, 602, "CaptureMode is bit-invalid!"},
      {{{"roi_width", 1000}, {"roi_height", 1000}}, 219, "CheckRoi,Roi is not valid : 0-0-1000=1000"},
      {{{"coordinateSelect", 2}}, 604, "Zelk_Error_JsonFileError_InvalidCoordinate"},
      {{{"customCoordinateBasedOn", 2}}, 604, "Zelk_Error_JsonFileError_InvalidCoordinate"},
      {{{"smoothness", 4}}, 605, "Zelk_Error_JsonFileError_InvalidSmoothLevel, current is 4[0, 3]"},
      {{{"bandwidth_int", 29}}, 606, "Zelk_Error_JsonFileError_BandwidthOutOfRange, current is 29[30, 100]"},
      {{{"bandwidth_int", 101}}, 606, "Zelk_Error_JsonFileError_BandwidthOutOfRange, current is 101[30, 100]"},
      {{{"noise_removal_distance", 25}}, 106, "removal range is not valid! current is 25[0, 20]"},
      {{{"exposure_time_3d", 2}}, 106, "exposure_time_3d is not valid! current is 2[3, 100]"},
      {{{"hdr_exposure_times", 4}}, 106, "The number of HDR exposure times value is not valid! It should be 2 or 3."},
  };
  for (const auto& c : cases) {
    std::string path = Path("bad.json");
    if (c.changes.is_string()) {
      // The text is written as it stands. dump() would put quotes around it and turn "plain text"
      // into valid JSON.
      std::ofstream(path) << c.changes.get<std::string>();
    } else {
      nlohmann::json object = golden;
      // Works on a copy, since update() overwrites members in place. The other members keep their
      // accepted golden values, so the refusal comes from the changed ones.
      object.update(c.changes);
      path = WriteJson(object, "bad.json");
    }
    EXPECT_FALSE(solo.LoadSettingFromFile(path.c_str())) << c.changes;
    EXPECT_EQ(GetLastError(), c.code) << c.changes;
    EXPECT_STREQ(GetLastErrorMessage(), c.message) << c.changes;
    // Reads options, transformation and bandwidth back from the device, so a load that applied one
    // part before refusing another would be caught.
    ExpectSameState(StateOf(solo), before, c.changes.dump());
  }
  Solo::Destroy(solo);
}

TEST_F(SoloSettingsFile, CallsThatCannotWorkFailWithTheirCodes) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  const std::string golden = std::string(ZELK_SOURCE_DIR "/tests/api/data/settings_solo_left.json");
  // A fresh board keeps no options yet.
  EXPECT_FALSE(solo.SaveSettingToFile(Path("fresh.json").c_str()));
  EXPECT_EQ(GetLastError(), 107);
  // The refusal comes before a file is created, so no empty or partial settings file is left.
  EXPECT_FALSE(std::filesystem::exists(Path("fresh.json")));

  // From here on the board has options to save, so the next failures come from the path and not
  // from the 107 above.
  ASSERT_TRUE(solo.SaveCaptureOptionParameters(Solo::CaptureOptions()));
  EXPECT_FALSE(solo.SaveSettingToFile(nullptr));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "path is nullptr");
  EXPECT_FALSE(solo.LoadSettingFromFile(nullptr));
  EXPECT_EQ(GetLastError(), 416);
  // The directory "missing" does not exist, so the file cannot be created there.
  EXPECT_FALSE(solo.SaveSettingToFile(Path("missing/settings.json").c_str()));
  EXPECT_EQ(GetLastError(), 600);
  EXPECT_STREQ(GetLastErrorMessage(), "SaveToFile Error");

  solo.Close();
  EXPECT_FALSE(solo.SaveSettingToFile(Path("closed.json").c_str()));
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_STREQ(GetLastErrorMessage(), "Solo is not open!");
  EXPECT_FALSE(solo.LoadSettingFromFile(golden.c_str()));
  // Load and save report a closed model with the same text but with different codes, 106 here and
  // 101 above.
  EXPECT_EQ(GetLastError(), 106);
  EXPECT_STREQ(GetLastErrorMessage(), "Solo is not open!");
  Solo::Destroy(solo);
  EXPECT_FALSE(solo.LoadSettingFromFile(golden.c_str()));
  // After Destroy() the handle is no longer valid, and that is reported instead of the model being
  // closed.
  EXPECT_EQ(GetLastError(), 100);
  EXPECT_STREQ(GetLastErrorMessage(), "Solo is not valid!");
}

}  // namespace
}  // namespace Zelk::Testing
