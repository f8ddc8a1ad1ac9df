/*
 * Converts settings records to and from JSON text through one member table, VisitMembers, which
 * both directions walk, so a member added there is written and read alike. The type of each field
 * selects its ToJson and FromJson overload. Writing builds the whole text before a file is opened
 * and hands it to ReplacingFile. Reading parses one value, takes the required members first and
 * then looks for one key member per optional group. The camera kind is among the required members
 * because it decides whether the Solo-only group is read at all.
 */
#include "api/settings_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "api/replacing_file.h"

namespace Zelk {
namespace {

using Json = nlohmann::json;

// The members that decide whether a group of optional members is read.
enum class Group { Required, AutoNoiseRemoval, Roi, Hdr, SoloOnly };

// A field kept as a plain integer in the record that the file holds as an unsigned 32-bit number
// (the camera kind and the coordinate choices).
struct Unsigned32 {
  // A reference, so that a copy of the wrapper still writes into the record it was made from.
  std::int32_t& field;
};

// Every member of the file with its field and the group it belongs to.
template <typename Record, typename Visit>
void VisitMembers(Record& r, Visit visit) {
  // The wrapper selects the unsigned overloads; as a plain std::int32_t the member would accept
  // booleans and refuse 4294967295.
  visit("cameraId", Unsigned32{r.cameraId}, Group::Required);
  visit("capture_mode", r.capture_mode, Group::Required);
  visit("projector_color", r.projector_color, Group::Required);
  visit("exposure_time_2d", r.exposure_time_2d, Group::Required);
  visit("gain_2d", r.gain_2d, Group::Required);
  visit("gamma_2d", r.gamma_2d, Group::Required);
  visit("use_projector_capturing_2d_image", r.use_projector_capturing_2d_image, Group::Required);
  visit("exposure_time_3d", r.exposure_time_3d, Group::Required);
  visit("gain_3d", r.gain_3d, Group::Required);
  visit("gamma_3d", r.gamma_3d, Group::Required);
  visit("hdr_exposure_times", r.hdr_exposure_times, Group::Required);
  visit("hdr_exposuretime_content_1", r.hdr_exposuretime_content_1, Group::Required);
  visit("hdr_exposuretime_content_2", r.hdr_exposuretime_content_2, Group::Required);
  visit("hdr_exposuretime_content_3", r.hdr_exposuretime_content_3, Group::Required);
  visit("light_contrast_threshold", r.light_contrast_threshold, Group::Required);
  visit("projector_brightness", r.projector_brightness, Group::Required);
  visit("bandwidth_int", r.bandwidth_int, Group::Required);
  visit("confidence_threshold", r.confidence_threshold, Group::Required);
  visit("filter_range", r.filter_range, Group::Required);
  visit("use_auto_noise_removal", r.use_auto_noise_removal, Group::AutoNoiseRemoval);
  visit("noise_removal_distance", r.noise_removal_distance, Group::Required);
  visit("noise_removal_point_number", r.noise_removal_point_number, Group::Required);
  visit("edge_noise_reduction_threshold", r.edge_noise_reduction_threshold, Group::Required);
  visit("smoothness", r.smoothness, Group::Required);
  visit("downsample_distance", r.downsample_distance, Group::Required);
  visit("calc_normal", r.calc_normal, Group::Required);
  visit("calc_normal_radius", r.calc_normal_radius, Group::Required);
  visit("phase_filter_range", r.phase_filter_range, Group::Required);
  visit("truncate_z_min", r.truncate_z_min, Group::SoloOnly);
  visit("truncate_z_max", r.truncate_z_max, Group::SoloOnly);
  visit("bilateral_filter_kernal_size", r.bilateral_filter_kernal_size, Group::SoloOnly);
  visit("bilateral_filter_depth_sigma", r.bilateral_filter_depth_sigma, Group::SoloOnly);
  visit("bilateral_filter_space_sigma", r.bilateral_filter_space_sigma, Group::SoloOnly);
  visit("roi_x", r.roi_x, Group::Roi);
  visit("roi_y", r.roi_y, Group::Roi);
  visit("roi_width", r.roi_width, Group::Roi);
  visit("roi_height", r.roi_height, Group::Roi);
  visit("coordinateSelect", Unsigned32{r.coordinateSelect}, Group::Required);
  visit("customCoordinateBasedOn", Unsigned32{r.customCoordinateBasedOn}, Group::Required);
  visit("customCoordinatePara_dX", r.customCoordinatePara_dX, Group::Required);
  visit("customCoordinatePara_dY", r.customCoordinatePara_dY, Group::Required);
  visit("customCoordinatePara_dZ", r.customCoordinatePara_dZ, Group::Required);
  visit("customCoordinatePara_rX", r.customCoordinatePara_rX, Group::Required);
  visit("customCoordinatePara_rY", r.customCoordinatePara_rY, Group::Required);
  visit("customCoordinatePara_rZ", r.customCoordinatePara_rZ, Group::Required);
  visit("hdr_gain_3d_1", r.hdr_gain_3d_1, Group::Hdr);
  visit("hdr_gain_3d_2", r.hdr_gain_3d_2, Group::Hdr);
  visit("hdr_gain_3d_3", r.hdr_gain_3d_3, Group::Hdr);
  visit("hdr_scan_times_1", r.hdr_scan_times_1, Group::Hdr);
  visit("hdr_scan_times_2", r.hdr_scan_times_2, Group::Hdr);
  visit("hdr_scan_times_3", r.hdr_scan_times_3, Group::Hdr);
  visit("hdr_projector_brightness_1", r.hdr_projector_brightness_1, Group::Hdr);
  visit("hdr_projector_brightness_2", r.hdr_projector_brightness_2, Group::Hdr);
  visit("hdr_projector_brightness_3", r.hdr_projector_brightness_3, Group::Hdr);
  // Belongs to the HDR group despite its name: a file with hdr_gain_3d_1 but no scan_times fails
  // the read.
  visit("scan_times", r.scan_times, Group::Hdr);
}

// The member that decides each optional group.
const char* GroupKey(Group group) {
  // Only this one member's presence is tested. A file with roi_x but no roi_y is refused, while
  // one with roi_y but no roi_x reads all four region fields as 0.
  switch (group) {
    case Group::AutoNoiseRemoval: return "use_auto_noise_removal";
    case Group::Roi: return "roi_x";
    case Group::Hdr: return "hdr_gain_3d_1";
    case Group::SoloOnly: return "truncate_z_min";
    case Group::Required: break;
  }
  return nullptr;
}

Json ToJson(bool value) { return value; }
Json ToJson(std::int32_t value) { return value; }
// A double holds every finite float exactly, so narrowing it again on reading restores the same
// value.
Json ToJson(float value) { return static_cast<double>(value); }
Json ToJson(double value) { return value; }
// Written as the reader takes them, so that every record read writes the same text again.
Json ToJson(Unsigned32 value) { return static_cast<std::uint32_t>(value.field); }
template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
Json ToJson(Enum value) {
  return static_cast<std::uint32_t>(value);
}

// A JSON number as a whole number within [low, high]: integers as they are, floating numbers
// truncated toward zero when they are finite; booleans only where `booleans` allows.
bool WholeNumber(const Json& value, bool booleans, double low, double high, std::int64_t* out) {
  // The library does not count booleans as numbers, so they need a branch of their own. The range
  // test is left out because 0 and 1 fit the one caller that allows them.
  if (value.is_boolean()) {
    if (!booleans) return false;
    *out = value.get<bool>() ? 1 : 0;
    return true;
  }
  // Has to come before the integer branch: is_number_integer is true for unsigned values too, and
  // reading one above 2^63 - 1 as std::int64_t would turn it negative.
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    // The lower bound needs no test here, since both callers pass one that is 0 or less.
    if (number > static_cast<std::uint64_t>(high)) return false;
    *out = static_cast<std::int64_t>(number);
    return true;
  }
  // The parser stores integers without a minus sign as unsigned, so those that arrive here from a
  // file carry one.
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number < low || number > high) return false;
    *out = number;
    return true;
  }
  if (value.is_number_float()) {
    // Truncation comes before the range test: with a lower bound of 0, -0.5 becomes 0 and passes,
    // while -1.0 fails.
    const double number = std::trunc(value.get<double>());
    // Infinity is refused here as well, ahead of the cast below, which is undefined for values
    // that std::int64_t cannot hold.
    if (!(number >= low && number <= high)) return false;  // NaN fails too
    *out = static_cast<std::int64_t>(number);
    return true;
  }
  return false;
}

bool FromJson(const Json& value, bool& field) {
  // Stricter than the integer overload: that one takes true as 1, but a 1 is not taken as true
  // here.
  if (!value.is_boolean()) return false;
  field = value.get<bool>();
  return true;
}
bool FromJson(const Json& value, std::int32_t& field) {
  std::int64_t number = 0;
  // With these bounds 12.9 reads as 12, true as 1, and 2147483648 is refused.
  if (!WholeNumber(value, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                   &number)) {
    return false;
  }
  field = static_cast<std::int32_t>(number);
  return true;
}
bool FromJson(const Json& value, Unsigned32 out) {
  std::int64_t number = 0;
  if (!WholeNumber(value, false, 0, std::numeric_limits<std::uint32_t>::max(), &number)) return false;
  // The bits are kept rather than the value: 4294967295 is stored as -1, and ToJson turns it back
  // into 4294967295.
  out.field = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
  return true;
}
template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
bool FromJson(const Json& value, Enum& field) {
  // Unsigned32 can only refer to a std::int32_t, so the number lands in a local first; the enum
  // field stays as it was when the conversion fails.
  std::int32_t number = 0;
  if (!FromJson(value, Unsigned32{number})) return false;
  field = static_cast<Enum>(number);
  return true;
}
bool FromJson(const Json& value, double& field) {
  // Tested first because get<double> throws on a string or null, and the try block in
  // ReadSettingFile covers the parsing alone.
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return false;
  field = number;
  return true;
}
bool FromJson(const Json& value, float& field) {
  // Float members accept booleans, as integer members do; double members do not, so this has to be
  // settled before the call to the double overload.
  if (value.is_boolean()) {
    field = value.get<bool>() ? 1.0f : 0.0f;
    return true;
  }
  double number = 0.0;
  // The size is checked before narrowing: 1e39 is a valid double but lies beyond the largest
  // float, about 3.4e38, and casting it would be undefined.
  if (!FromJson(value, number) || std::fabs(number) > std::numeric_limits<float>::max()) return false;
  field = static_cast<float>(number);
  return true;
}

// A member whose value is null counts as present, so a null roi_x fails the read instead of giving
// the defaults.
bool Present(const Json& object, const char* key) { return object.find(key) != object.end(); }

// Reads every member of the groups that `read_group` selects; false at the first one missing or
// not convertible.
template <typename Select>
bool ReadGroups(const Json& object, SettingFileRecord& record, Select read_group) {
  bool ok = true;
  VisitMembers(record, [&](const char* key, auto&& field, Group group) {
    // VisitMembers cannot be stopped midway, so after the first failure the remaining visits
    // return here and leave their fields alone.
    if (!ok || !read_group(group)) return;
    const auto member = object.find(key);
    ok = member != object.end() && FromJson(*member, field);
  });
  return ok;
}

bool ReadObject(const Json& object, SettingFileRecord& record) {
  if (!object.is_object()) return false;
  if (!ReadGroups(object, record, [](Group group) { return group == Group::Required; })) return false;
  // The optional groups: files written before a group existed lack it and mean its defaults.
  const SettingFileRecord defaults;
  if (Present(object, GroupKey(Group::AutoNoiseRemoval)) &&
      !ReadGroups(object, record, [](Group group) { return group == Group::AutoNoiseRemoval; })) {
    return false;
  }
  if (Present(object, GroupKey(Group::Roi))) {
    if (!ReadGroups(object, record, [](Group group) { return group == Group::Roi; })) return false;
  } else {
    // The caller's record may already hold a region, for instance from an earlier read; without
    // this it would outlive a file that names none.
    record.roi_x = record.roi_y = record.roi_width = record.roi_height = 0;
  }
  if (Present(object, GroupKey(Group::Hdr))) {
    if (!ReadGroups(object, record, [](Group group) { return group == Group::Hdr; })) return false;
  } else {
    // Copied from a fresh record because these defaults are not all 0: scan counts start at 2 and
    // brightnesses at 240.
    record.hdr_gain_3d_1 = defaults.hdr_gain_3d_1;
    record.hdr_gain_3d_2 = defaults.hdr_gain_3d_2;
    record.hdr_gain_3d_3 = defaults.hdr_gain_3d_3;
    record.hdr_scan_times_1 = defaults.hdr_scan_times_1;
    record.hdr_scan_times_2 = defaults.hdr_scan_times_2;
    record.hdr_scan_times_3 = defaults.hdr_scan_times_3;
    record.hdr_projector_brightness_1 = defaults.hdr_projector_brightness_1;
    record.hdr_projector_brightness_2 = defaults.hdr_projector_brightness_2;
    record.hdr_projector_brightness_3 = defaults.hdr_projector_brightness_3;
    record.scan_times = defaults.scan_times;
  }
  // The kind is asked first, so in a file of kind 3 a truncate_z_min is ignored and the field
  // becomes -9999 through the assignments below.
  if (IsSoloSettingKind(record.cameraId) && Present(object, GroupKey(Group::SoloOnly))) {
    return ReadGroups(object, record, [](Group group) { return group == Group::SoloOnly; });
  }
  record.truncate_z_min = defaults.truncate_z_min;
  record.truncate_z_max = defaults.truncate_z_max;
  record.bilateral_filter_kernal_size = defaults.bilateral_filter_kernal_size;
  record.bilateral_filter_depth_sigma = defaults.bilateral_filter_depth_sigma;
  record.bilateral_filter_space_sigma = defaults.bilateral_filter_space_sigma;
  return true;
}

}  // namespace

bool IsSoloSettingKind(std::int32_t camera_id) {
  const auto kind = static_cast<std::uint32_t>(camera_id);
  return kind == 1 || kind == 2;
}

std::string SettingFileText(const SettingFileRecord& record) {
  Json object = Json::object();
  const bool solo = IsSoloSettingKind(record.cameraId);
  // VisitMembers needs a record it may change, for the reader's sake, so the const one is copied;
  // this visitor only reads the copy.
  SettingFileRecord fields = record;
  VisitMembers(fields, [&](const char* key, auto&& field, Group group) {
    // The JSON object sorts its members by name, so reordering the table does not change the text.
    if (group != Group::SoloOnly || solo) object[key] = ToJson(field);
  });
  return object.dump(4) + "\n";
}

bool WriteSettingFile(const SettingFileRecord& record, const std::string& path) {
  const std::string text = SettingFileText(record);
  ReplacingFile file(path);
  std::string why;
  // The chain stops at the first step that fails, and the destructor of `file` then removes the
  // temporary file. The reason collected in `why` is not passed on; callers learn only that the
  // write failed.
  return file.Open(&why) && file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &why) &&
         file.Commit(&why);
}

bool ReadSettingFile(SettingFileRecord& record, std::istream& in) {
  Json object;
  // Malformed text throws here, and so does a number too large for a double, such as 1e999. The
  // record has not been touched at that point.
  try {
    in >> object;
  } catch (const Json::exception&) {
    return false;
  }
  return ReadObject(object, record);
}

bool ReadSettingFile(SettingFileRecord& record, const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened gives false before anything is parsed, with the record unchanged.
  return in && ReadSettingFile(record, in);
}

}  // namespace Zelk
