// The settings-file record as text: the bytes written, the optional groups on reading, the values a
// read refuses, and writes that fail without harming the file already there.
#include "api/settings_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace Zelk {
namespace {

// Holds the settings-file reader and writer to golden files kept in the source tree.
// SoloLeftRecord builds the record one of them was written from, and the tests compare texts in
// both directions. For single members they parse a golden file, change or erase keys, and pass the
// result through ReadJson, so a case differs from a valid file only in what it names. Files
// written by a test go to its own scratch folder, where FileCount reveals leftovers.
std::string Golden(const char* name) { return ReadFileBytes(std::string(ZELK_SOURCE_DIR "/tests/api/data/") + name); }

// The record behind settings_solo_left.json.
SettingFileRecord SoloLeftRecord() {
  // Members not assigned below keep the record's own defaults, and the golden text depends on
  // those too. Changing a default or a value here means changing the golden file with it.
  SettingFileRecord r;
  r.cameraId = 1;
  r.capture_mode = CaptureMode_Normal;
  r.exposure_time_2d = 15;
  // 0.1 has no exact binary form, so the golden text also pins how a float is printed.
  r.gain_2d = 0.1f;
  r.gamma_2d = 1.0f;
  r.use_projector_capturing_2d_image = true;
  r.exposure_time_3d = 20;
  r.gain_3d = 2.0f;
  r.gamma_3d = 0.8f;
  r.hdr_exposure_times = 2;
  r.hdr_exposuretime_content_1 = 11;
  r.hdr_exposuretime_content_2 = 20;
  r.hdr_exposuretime_content_3 = 50;
  r.light_contrast_threshold = 3;
  r.projector_brightness = 200;
  r.bandwidth_int = 80;
  r.confidence_threshold = 0.25;
  r.noise_removal_distance = 2.5;
  r.noise_removal_point_number = 40;
  r.smoothness = SmoothnessLevel_Weak;
  r.downsample_distance = 0.001;
  r.calc_normal = true;
  r.calc_normal_radius = 5;
  r.phase_filter_range = 3;
  r.truncate_z_min = -500.0;
  r.bilateral_filter_kernal_size = 5;
  r.bilateral_filter_depth_sigma = 1.5;
  r.bilateral_filter_space_sigma = 2.0;
  r.coordinateSelect = 3;
  r.customCoordinateBasedOn = 1;
  r.customCoordinatePara_dX = -10.0;
  r.customCoordinatePara_dY = -20.0;
  r.customCoordinatePara_dZ = -30.0;
  // Negative zero compares equal to 0.0, so only the text comparison can notice a lost sign.
  r.customCoordinatePara_rY = -0.0;
  r.hdr_gain_3d_1 = 1.5f;
  r.hdr_scan_times_1 = 2;
  r.hdr_scan_times_2 = 1;
  r.hdr_scan_times_3 = 1;
  // Differs from the 240 a file without the HDR group reads as, which lets the optional-group test
  // tell the two apart.
  r.hdr_projector_brightness_2 = 200;
  r.scan_times = 1;
  return r;
}

class SettingFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return scratch_.File(name); }
  // The regular files in the scratch folder.
  int FileCount() const {
    // Folders are not counted, so a test may create one without changing the result.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.File(""))) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    return files;
  }
  // Writes `object` as a file and reads it into `record`.
  bool ReadJson(const nlohmann::json& object, SettingFileRecord* record) const {
    const std::string path = Path("read.json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Each call overwrites the previous file.
    std::ofstream(path) << object.dump(4);
    return ReadSettingFile(*record, path);
  }

  ScratchDir scratch_;
};

TEST_F(SettingFile, WritesTheGoldenBytes) {
  const std::string path = Path("solo.json");
  ASSERT_TRUE(WriteSettingFile(SoloLeftRecord(), path));
  EXPECT_EQ(ReadFileBytes(path), Golden("settings_solo_left.json"));
  EXPECT_EQ(FileCount(), 1);  // no temporary left behind

  // A Duet file leaves the Solo-only members out whatever the record holds.
  SettingFileRecord duet = SoloLeftRecord();
  // The record still holds the truncation and bilateral values; the camera alone decides that they
  // are left out. A cameraId of -1 is treated the same way below.
  duet.cameraId = 3;
  const nlohmann::json object = nlohmann::json::parse(SettingFileText(duet));
  EXPECT_EQ(object.size(), 50u);
  for (const char* key : {"truncate_z_min", "truncate_z_max", "bilateral_filter_kernal_size",
                          "bilateral_filter_depth_sigma", "bilateral_filter_space_sigma"}) {
    EXPECT_FALSE(object.contains(key)) << key;
  }
  duet.cameraId = -1;
  EXPECT_EQ(nlohmann::json::parse(SettingFileText(duet)).size(), 50u);
}

TEST_F(SettingFile, ReadsTheGoldenFilesBackToTheirText) {
  for (const char* name : {"settings_solo_left.json", "settings_solo_right.json", "settings_duet.json"}) {
    SettingFileRecord record;
    ASSERT_TRUE(ReadSettingFile(record, std::string(ZELK_SOURCE_DIR "/tests/api/data/") + name)) << name;
    // Comparing texts instead of fields covers members, order and number formatting at once.
    EXPECT_EQ(SettingFileText(record), Golden(name)) << name;
  }
}

// Every combination of the four optional groups missing from a Solo file.
TEST_F(SettingFile, OptionalGroupsTakeTheirDefaultsWhenAbsent) {
  // Groups are all or nothing: the reader supplies defaults when a whole group is gone, while a
  // partly present group is refused in a later test.
  const nlohmann::json full = nlohmann::json::parse(Golden("settings_solo_left.json"));
  const std::vector<std::vector<const char*>> groups = {
      {"use_auto_noise_removal"},
      {"roi_x", "roi_y", "roi_width", "roi_height"},
      {"hdr_gain_3d_1", "hdr_gain_3d_2", "hdr_gain_3d_3", "hdr_scan_times_1", "hdr_scan_times_2", "hdr_scan_times_3",
       "hdr_projector_brightness_1", "hdr_projector_brightness_2", "hdr_projector_brightness_3", "scan_times"},
      {"truncate_z_min", "truncate_z_max", "bilateral_filter_kernal_size", "bilateral_filter_depth_sigma",
       "bilateral_filter_space_sigma"}};
  // Bit g of the counter removes groups[g], so 0 to 15 covers the 16 combinations. For example, 5
  // is 1 + 4: noise removal and the HDR group are missing, the region and the Solo members stay.
  for (int missing = 0; missing < 16; ++missing) {
    nlohmann::json object = full;
    // These values are moved away from the defaults of false and 0, so that a member that was read
    // cannot pass for a defaulted one.
    object["use_auto_noise_removal"] = true;
    object["roi_x"] = 8;
    object["roi_height"] = 64;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if ((missing & (1 << g)) == 0) continue;
      for (const char* key : groups[g]) object.erase(key);
    }
    SettingFileRecord r;
    // Stale values in the record. An absent region must set them to 0, not leave 99 behind.
    r.roi_x = r.roi_height = 99;
    ASSERT_TRUE(ReadJson(object, &r)) << missing;
    EXPECT_EQ(r.use_auto_noise_removal, (missing & 1) == 0) << missing;
    EXPECT_EQ(r.roi_x, (missing & 2) ? 0 : 8) << missing;
    EXPECT_EQ(r.roi_height, (missing & 2) ? 0 : 64) << missing;
    const bool hdr = (missing & 4) == 0;
    EXPECT_EQ(r.hdr_gain_3d_1, hdr ? 1.5f : 0.0f) << missing;
    // The golden value and the default are both 2, so this holds with or without the group;
    // hdr_scan_times_2 is the one that shows the difference.
    EXPECT_EQ(r.hdr_scan_times_1, 2) << missing;
    EXPECT_EQ(r.hdr_scan_times_2, hdr ? 1 : 2) << missing;
    EXPECT_EQ(r.hdr_projector_brightness_2, hdr ? 200 : 240) << missing;
    EXPECT_EQ(r.scan_times, hdr ? 1 : 2) << missing;
    const bool solo = (missing & 8) == 0;
    EXPECT_EQ(r.truncate_z_min, solo ? -500.0 : -9999.0) << missing;
    EXPECT_EQ(r.truncate_z_max, 9999.0) << missing;
    EXPECT_EQ(r.bilateral_filter_kernal_size, solo ? 5 : 0) << missing;
    EXPECT_EQ(r.bilateral_filter_space_sigma, solo ? 2.0 : 0.0) << missing;
    // A required member is unaffected by whichever groups are missing.
    EXPECT_EQ(r.exposure_time_3d, 20) << missing;
  }
  // A Duet file's truncation and bilateral members are not read, whatever they hold.
  nlohmann::json duet = full;
  duet["cameraId"] = 3;
  // Text would be refused where a number is read, so a successful read shows that the member was
  // skipped, not converted.
  duet["truncate_z_max"] = "not read";
  SettingFileRecord r;
  ASSERT_TRUE(ReadJson(duet, &r));
  EXPECT_EQ(r.truncate_z_min, -9999.0);
  EXPECT_EQ(r.bilateral_filter_kernal_size, 0);
}

TEST_F(SettingFile, ConversionsFollowTheFieldKinds) {
  const nlohmann::json full = nlohmann::json::parse(Golden("settings_solo_left.json"));
  nlohmann::json object = full;
  // Integer and float members accept booleans as 1 and 0. A fraction read into an integer is cut,
  // not rounded: 30.9 becomes 30. An enum takes a whole number written as 4.0.
  object["exposure_time_2d"] = true;
  object["exposure_time_3d"] = 30.9;
  object["gain_2d"] = false;
  object["gain_3d"] = 3;
  object["confidence_threshold"] = 2;
  object["capture_mode"] = 4.0;
  // This and the next value are the two ends of the int range, both still accepted; one step
  // further is refused in the next test.
  object["noise_removal_point_number"] = -2147483648LL;
  object["projector_brightness"] = 2147483647U;
  SettingFileRecord r;
  ASSERT_TRUE(ReadJson(object, &r));
  EXPECT_EQ(r.exposure_time_2d, 1);
  EXPECT_EQ(r.exposure_time_3d, 30);
  EXPECT_EQ(r.gain_2d, 0.0f);
  EXPECT_EQ(r.gain_3d, 3.0f);
  EXPECT_EQ(r.confidence_threshold, 2.0);
  EXPECT_EQ(r.capture_mode, CaptureMode_Ultra);
  // Written as a subtraction because 2147483648 does not fit an int, so the plain negative literal
  // would have a wider type.
  EXPECT_EQ(r.noise_removal_point_number, -2147483647 - 1);
  EXPECT_EQ(r.projector_brightness, 2147483647);

  // Text after the first value is ignored.
  std::istringstream trailing(full.dump() + " [1, 2] trailing");
  EXPECT_TRUE(ReadSettingFile(r, trailing));
}

TEST_F(SettingFile, ReadsRefuseMissingMisfitAndOutOfRangeMembers) {
  const nlohmann::json full = nlohmann::json::parse(Golden("settings_solo_left.json"));
  // One change per case. The integer limits are missed by one, as in 2147483648 and -2147483649,
  // while 1e39 and -4e38 fit a double but exceed the float range of about 3.4e38. Booleans are
  // refused for double and enum members although int and float members take them, and a boolean
  // member does not take 1. A cameraId of -1 can be written but not read back.
  const struct {
    const char* key;
    nlohmann::json value;  // null: the member is removed
  } cases[] = {
      {"bandwidth_int", nullptr},
      {"customCoordinatePara_rZ", nullptr},
      {"roi_height", nullptr},  // "roi_x" present
      {"scan_times", nullptr},  // "hdr_gain_3d_1" present
      {"bilateral_filter_space_sigma", nullptr},
      {"calc_normal", 1},
      {"use_auto_noise_removal", "true"},
      {"exposure_time_2d", "11"},
      {"confidence_threshold", true},
      {"capture_mode", true},
      {"exposure_time_2d", 2147483648LL},
      {"exposure_time_2d", -2147483649LL},
      {"exposure_time_3d", 1e10},
      {"exposure_time_3d", -3e9},
      {"hdr_scan_times_2", 18446744073709551615ULL},
      {"gain_2d", 1e39},
      {"hdr_gain_3d_1", -4e38},
      {"cameraId", -1},
      {"coordinateSelect", 4294967296LL},
      {"smoothness", -1.5},
      {"capture_mode", 5e9},
      {"roi_x", nlohmann::json::array({1})},
  };
  for (const auto& c : cases) {
    nlohmann::json object = full;
    // A null value stands for removal, so the table cannot express a member that is present and
    // null.
    if (c.value.is_null()) {
      object.erase(c.key);
    } else {
      object[c.key] = c.value;
    }
    SettingFileRecord r;
    EXPECT_FALSE(ReadJson(object, &r)) << c.key << " " << c.value;
  }
  // Numbers the parser cannot hold, and texts that are no object.
  for (const std::string& text :
       {std::string(""), std::string("[1, 2]"), std::string("plain text"), std::string("{\"cameraId\": 1"),
        std::string("{\"gain_2d\": 1e400}"), full.dump().replace(full.dump().find("-500.0"), 6, "1e400")}) {
    // 1e400 is beyond the largest double, about 1.8e308. The last text is a complete file in which
    // only the -500.0 of truncate_z_min became that number, so nothing else can explain its
    // refusal.
    std::istringstream in(text);
    SettingFileRecord r;
    EXPECT_FALSE(ReadSettingFile(r, in)) << text.substr(0, 40);
  }
  SettingFileRecord r;
  EXPECT_FALSE(ReadSettingFile(r, Path("absent.json")));
}

TEST_F(SettingFile, FailedWritesLeaveTheEarlierFileWhole) {
  const SettingFileRecord record = SoloLeftRecord();
  // The parent folder does not exist, and the writer does not create it.
  EXPECT_FALSE(WriteSettingFile(record, Path("missing/settings.json")));

  // The target is a folder: the rename fails and the folder stays as it was.
  std::filesystem::create_directory(Path("folder"));
  EXPECT_FALSE(WriteSettingFile(record, Path("folder")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));

  // The file system refuses the bytes part-way: the earlier file is kept and no temporary is left.
  const std::string path = Path("settings.json");
  std::ofstream(path) << "earlier";
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit drops to 100 bytes, far less than the record's text. The hard limit stays,
  // since a process without privileges could not raise it again afterwards.
  const rlimit small{100, limit.rlim_max};
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error the writer can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that the limit and the signal handler are restored
  // before anything else writes a file.
  const bool written = WriteSettingFile(record, path);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFileBytes(path), "earlier");
  // Only settings.json counts; the folder created above is not a regular file.
  EXPECT_EQ(FileCount(), 1);

  // With the limit lifted, the same call replaces the earlier file, so the failure above came from
  // the limit and not from the record or the path.
  ASSERT_TRUE(WriteSettingFile(record, path));
  EXPECT_EQ(ReadFileBytes(path), Golden("settings_solo_left.json"));
}

}  // namespace
}  // namespace Zelk
