// A Duet's settings file on the simulated device: the bytes saved, a load that lands options, custom
// transformation and bandwidth on the device, and each refusal with its code and message, after
// which the device is as it was.
#include <gtest/gtest.h>
#include <zelk/solo.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/duet_capture_options.h"
#include "model_settings_state.h"
#include "simulated_duet.h"
#include "support/scratch_dir.h"

namespace Zelk::Testing {
namespace {

using Transform = Duet::CustomTransformOptions;

std::string GoldenPath(const char* name) { return std::string(ZELK_SOURCE_DIR "/tests/api/data/") + name; }

// The options behind settings_duet.json.
Duet::CaptureOptions GoldenOptions() {
  // These values must match settings_duet.json field by field: the save test compares bytes with
  // that file, and the load test compares the options read back after loading it. A change here
  // needs the same change there.
  Duet::CaptureOptions o;
  o.transform_to_camera = CameraID_NONE;
  o.calc_normal_radius = 7;
  o.light_contrast_threshold = 5;
  o.edge_noise_reduction_threshold = 4;
  o.exposure_time_3d = 40;
  o.gain_3d = 0.1f;
  o.hdr_exposure_times = 3;
  o.hdr_gain_3d[2] = 3.0f;
  o.hdr_projector_brightness[2] = 120;
  o.projector_color = ProjectorColor_Blue;
  o.use_projector_capturing_2d_image = false;
  o.smoothness = SmoothnessLevel_Normal;
  o.confidence_threshold = 0.5;
  o.scan_times = 2;
  return o;
}

Transform BoardTranslation() {
  // Only element 3 departs from the default matrix, which is why the refusal test can watch that
  // single element for a stray write.
  Transform t;
  t.coordinate_select = Transform::CoordinateSelect_CaliBoard;
  t.matrix[3] = 0.1;
  return t;
}

using DeviceState = ModelSettingsState<Duet>;
DeviceState StateOf(Duet& duet) { return SettingsStateOf(duet); }

// Each test gets its own scratch directory. WriteJson always writes load.json, so a second call
// replaces the first file and an earlier returned path then names the new contents.
class DuetSettingsFile : public SimulatedDuet {
 protected:
  std::string Path(const char* name) const { return files_.File(name); }
  std::string WriteJson(const nlohmann::json& object) const {
    const std::string path = Path("load.json");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(path) << object.dump(4) << "\n";
    return path;
  }

 private:
  ScratchDir files_;
};

TEST_F(DuetSettingsFile, SavesWhatTheBoardKeeps) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  // This has to run before any options are saved: the refusal comes from a board that has none to
  // read back, not from the path.
  EXPECT_FALSE(duet.SaveSettingToFile(Path("fresh.json").c_str()));
  EXPECT_EQ(GetLastError(), 107);
  EXPECT_STREQ(GetLastErrorMessage(), "LoadCaptureOptionParameters Error");

  ASSERT_TRUE(duet.SaveCaptureOptionParameters(GoldenOptions())) << GetLastErrorMessage();
  ASSERT_TRUE(duet.SetCustomTransformation(BoardTranslation()));
  // Both cameras at their full link make 2.0, which no Duet file can carry.
  ASSERT_TRUE(duet.SetBandwidth(1.2f));
  // The file holds bandwidth as a whole percentage, so 1.2 becomes 120 and falls outside 60 to
  // 100. The device itself accepted the value; only the save refuses it.
  EXPECT_FALSE(duet.SaveSettingToFile(Path("duet.json").c_str()));
  EXPECT_EQ(GetLastError(), 606);
  EXPECT_STREQ(GetLastErrorMessage(), "bandwidth out of range, current is 120[60, 100]");
  // A refused save must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("duet.json")));

  // 1.0 becomes 100, the upper limit, which is still allowed.
  ASSERT_TRUE(duet.SetBandwidth(1.0f));
  ASSERT_TRUE(duet.SaveSettingToFile(Path("duet.json").c_str())) << GetLastError() << GetLastErrorMessage();
  // Success resets the error code, which was 606 after the refused save.
  EXPECT_EQ(GetLastError(), 0);
  // Bytes are compared rather than parsed JSON, so key order, indentation, number formatting and
  // the final newline are all part of what is checked.
  EXPECT_EQ(ReadFileBytes(Path("duet.json")), ReadFileBytes(GoldenPath("settings_duet.json")));

  EXPECT_FALSE(duet.SaveSettingToFile(nullptr));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_FALSE(duet.SaveSettingToFile(Path("missing/duet.json").c_str()));
  EXPECT_EQ(GetLastError(), 600);
  EXPECT_STREQ(GetLastErrorMessage(), "SaveToFile Error");
  Duet::Destroy(duet);
  // A save through a destroyed handle gives 351, whereas a load through one gives 350, as the last
  // test shows.
  EXPECT_FALSE(duet.SaveSettingToFile(Path("closed.json").c_str()));
  EXPECT_EQ(GetLastError(), 351);
}

// Only a device with two cameras has a right camera for a Solo.
TEST_F(DuetSettingsFile, ASoloOnTheRightCameraSavesItsOwnKind) {
  const Device device = StartDevice();
  Solo solo = Solo::Create(device, CameraID_Right);
  ASSERT_TRUE(solo.Open()) << GetLastErrorMessage();
  ASSERT_TRUE(solo.SaveCaptureOptionParameters(Solo::CaptureOptions()));
  ASSERT_TRUE(solo.SetBandwidth(1.0f));
  ASSERT_TRUE(solo.SaveSettingToFile(Path("right.json").c_str())) << GetLastErrorMessage();
  EXPECT_EQ(ReadFileBytes(Path("right.json")), ReadFileBytes(GoldenPath("settings_solo_right.json")));
  // The camera side counts as well as the model: a Solo on the right camera refuses a left Solo's
  // file with the same code as a Duet's file.
  EXPECT_FALSE(solo.LoadSettingFromFile(GoldenPath("settings_solo_left.json").c_str()));
  EXPECT_EQ(GetLastError(), 603);
  ASSERT_TRUE(solo.LoadSettingFromFile(Path("right.json").c_str())) << GetLastErrorMessage();

  // Neither model takes the other's file.
  EXPECT_FALSE(solo.LoadSettingFromFile(GoldenPath("settings_duet.json").c_str()));
  EXPECT_EQ(GetLastError(), 603);
  Solo::Destroy(solo);
  Duet duet = OpenDuet(device);
  EXPECT_FALSE(duet.LoadSettingFromFile(Path("right.json").c_str()));
  EXPECT_EQ(GetLastError(), 603);
  Duet::Destroy(duet);
}

TEST_F(DuetSettingsFile, LoadPutsOptionsTransformationAndBandwidthOnTheDevice) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  ASSERT_TRUE(duet.SaveCaptureOptionParameters(Duet::CaptureOptions()));
  // The device starts at 1.6, a value no file can hold, so the 1.0 read back below can only have
  // come from the load.
  ASSERT_TRUE(duet.SetBandwidth(1.6f));
  ASSERT_TRUE(duet.LoadSettingFromFile(GoldenPath("settings_duet.json").c_str()))
      << GetLastError() << " " << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);
  const DeviceState state = StateOf(duet);
  EXPECT_TRUE(DuetCaptureOptionsEqual(state.options, GoldenOptions()));
  EXPECT_EQ(state.transform.coordinate_select, Transform::CoordinateSelect_CaliBoard);
  // The matrix gets a small tolerance, and the bandwidth below a wider one, because both are
  // compared with the intended values and not with an earlier reading.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(state.transform.matrix[i], BoardTranslation().matrix[i], 1e-12) << i;
  EXPECT_NEAR(state.bandwidth, 1.0f, 0.02f);

  // Coordinate choices and a smoothness that only a Solo file would have refused.
  nlohmann::json object = nlohmann::json::parse(ReadFileBytes(GoldenPath("settings_duet.json")));
  // The edits are laid over the golden file, so the other fields stay valid. Here coordinateSelect
  // 2 picks the right camera through the options, and 60 is the lowest bandwidth accepted, giving
  // 0.6.
  object.update({{"coordinateSelect", 2}, {"customCoordinateBasedOn", 2}, {"smoothness", 4}, {"bandwidth_int", 60}});
  ASSERT_TRUE(duet.LoadSettingFromFile(WriteJson(object).c_str())) << GetLastErrorMessage();
  const DeviceState right = StateOf(duet);
  EXPECT_EQ(right.options.transform_to_camera, CameraID_Right);
  EXPECT_EQ(right.options.smoothness, 4);
  // The previous load left the transformation on the calibration board, so Disabled shows that a
  // load replaces the old choice even when the new file selects a plain camera.
  EXPECT_EQ(right.transform.coordinate_select, Transform::CoordinateSelect_Disabled);
  EXPECT_NEAR(right.bandwidth, 0.6f, 0.02f);
  // The object still carries smoothness 4 and bandwidth 60 from the first update. With
  // coordinateSelect 3 the choice lands in the custom transformation, and customCoordinateBasedOn
  // 1 makes it the left camera.
  object.update({{"coordinateSelect", 3}, {"customCoordinateBasedOn", 1}});
  ASSERT_TRUE(duet.LoadSettingFromFile(WriteJson(object).c_str())) << GetLastErrorMessage();
  EXPECT_EQ(StateOf(duet).transform.coordinate_select, Transform::CoordinateSelect_CameraLeft);
  Duet::Destroy(duet);
}

TEST_F(DuetSettingsFile, RefusedFilesLeaveTheDeviceAsItWas) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  ASSERT_TRUE(duet.SaveCaptureOptionParameters(GoldenOptions()));
  ASSERT_TRUE(duet.SetCustomTransformation(BoardTranslation()));
  ASSERT_TRUE(duet.SetBandwidth(1.0f));
  // Taken through the same getters as the later readings, so any rounding by the device is in both
  // and the checks below can ask for exact equality.
  const DeviceState before = StateOf(duet);
  const nlohmann::json golden = nlohmann::json::parse(ReadFileBytes(GoldenPath("settings_duet.json")));
  const nlohmann::json solo = nlohmann::json::parse(ReadFileBytes(GoldenPath("settings_solo_left.json")));
  const struct {
    // Either a whole file or just the fields to lay over the golden one; the loop tells them apart
    // by size.
    nlohmann::json file;
    int code;
    const char* message;
  } cases[] = {
      {nlohmann::json::array({golden}), 601, "Zelk_Error_JsonFileError_InvalidFormat"},
      {solo, 603, "Zelk_Error_JsonFileError_InvalidCameraID"},
      {{{"capture_mode", 0}}, 602, "CaptureMode is not suppored"},
      {{{"capture_mode", 3}}, 602, "CaptureMode is bit-invalid"},
      {{{"bandwidth_int", 59}}, 606, "bandwidth out of range, current is 59[60, 100]"},
      {{{"coordinateSelect", 4}}, 604, "Zelk_Error_JsonFileError_InvalidCoordinate"},
      {{{"light_contrast_threshold", 11}}, 608, "Capture Options is Illegal"},
      {{{"projector_color", 16}}, 607, "Capture Options is Illegal"},
  };
  for (const auto& c : cases) {
    nlohmann::json file = c.file;
    // A small object is a patch, so its one bad field is the sole cause of the refusal. The array
    // case is not an object and goes in as it is, as does the Solo file with its ten or more
    // fields. A patch that grew to ten fields would be taken for a whole file.
    if (c.file.is_object() && c.file.size() < 10) {
      file = golden;
      file.update(c.file);
    }
    EXPECT_FALSE(duet.LoadSettingFromFile(WriteJson(file).c_str())) << c.file.dump().substr(0, 60);
    EXPECT_EQ(GetLastError(), c.code) << c.message;
    EXPECT_STREQ(GetLastErrorMessage(), c.message);
    // Read after every case, because a load that applied some settings before finding the bad one
    // would show up here, and would also spoil the starting point of the next case.
    const DeviceState after = StateOf(duet);
    EXPECT_TRUE(DuetCaptureOptionsEqual(after.options, before.options)) << c.message;
    EXPECT_EQ(after.transform.coordinate_select, before.transform.coordinate_select) << c.message;
    EXPECT_EQ(after.transform.matrix[3], before.transform.matrix[3]) << c.message;
    EXPECT_EQ(after.bandwidth, before.bandwidth) << c.message;
  }
  EXPECT_FALSE(duet.LoadSettingFromFile(nullptr));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "path is nullptr");
  // The order matters: a closed but existing Duet gives 351, and only after Destroy does the
  // handle itself become invalid and give 350.
  duet.Close();
  EXPECT_FALSE(duet.LoadSettingFromFile(GoldenPath("settings_duet.json").c_str()));
  EXPECT_EQ(GetLastError(), 351);
  Duet::Destroy(duet);
  EXPECT_FALSE(duet.LoadSettingFromFile(GoldenPath("settings_duet.json").c_str()));
  EXPECT_EQ(GetLastError(), 350);
  EXPECT_STREQ(GetLastErrorMessage(), "Duet is not valid!");
}

}  // namespace
}  // namespace Zelk::Testing
