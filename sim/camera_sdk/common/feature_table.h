#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/camera_sdk/common/camera_sim_api.h"
#include "sim/camera_sdk/common/sim_status.h"
#include "sim/render/camera_device.h"

namespace Zelk::Sim {

// A camera's features by name, as GenICam-style SDKs reach them: integers and floats with limits,
// booleans, enumerations of named entries (each with the number an SDK may use for it), commands and
// strings. Not thread-safe: the camera that owns the table serialises its users.

enum class FeatureKind { Integer, Float, Boolean, Enumeration, Command, String };

struct FeatureValue {
  int64_t integer = 0;
  double number = 0.0;
  bool flag = false;
  std::string text;  // the entry of an enumeration, the value of a string
};

struct Feature {
  std::string name;
  FeatureKind kind = FeatureKind::Integer;
  FeatureValue value;
  // Integer limits (whole numbers) or float limits; an integer's increment is at least 1, a float's
  // increment 0 means none.
  double min = 0.0;
  double max = 0.0;
  double increment = 1.0;
  std::vector<std::pair<std::string, int64_t>> entries;
  // The enumeration whose current entry chooses which of several values this feature shows (a balance
  // ratio per colour channel, a line mode per line); empty for a feature of one value.
  std::string selector;
  std::map<std::string, FeatureValue> selected;
  bool writable = true;
  bool refuse = false;
  bool available = true;
};

struct IntRange {
  int64_t min = 0;
  int64_t max = 0;
  int64_t increment = 1;
};

struct FloatRange {
  double min = 0.0;
  double max = 0.0;
  double increment = 0.0;
};

// One write as the camera saw it: what was asked and what it answered.
struct FeatureWrite {
  std::string name;
  std::string value;
  SimStatus status = SimStatus::Ok;
};

class ZELK_SIM_API FeatureTable {
 public:
  // Adds the feature or replaces the one of that name.
  void Define(const Feature& feature);
  // Applies a rig's change; false with a reason when it names a new feature without a kind, or one
  // whose kind or limits do not fit.
  bool Apply(const FeatureOverride& change, std::string* error);

  // The feature as the camera has it; null when it has none (or it is not available).
  const Feature* Find(const std::string& name) const;
  std::vector<std::string> Names() const;

  SimStatus GetInt(const std::string& name, int64_t* value);
  SimStatus SetInt(const std::string& name, int64_t value);
  SimStatus GetIntRange(const std::string& name, IntRange* range);
  SimStatus GetFloat(const std::string& name, double* value);
  SimStatus SetFloat(const std::string& name, double value);
  SimStatus GetFloatRange(const std::string& name, FloatRange* range);
  SimStatus GetBool(const std::string& name, bool* value);
  SimStatus SetBool(const std::string& name, bool value);
  // The current entry's name and number.
  SimStatus GetEnum(const std::string& name, std::string* entry, int64_t* number);
  SimStatus SetEnumEntry(const std::string& name, const std::string& entry);
  SimStatus SetEnumNumber(const std::string& name, int64_t number);
  SimStatus GetEnumEntries(const std::string& name, std::vector<std::pair<std::string, int64_t>>* entries);
  SimStatus GetString(const std::string& name, std::string* value);
  SimStatus SetString(const std::string& name, const std::string& value);
  // Checks that the command exists and may run; what it does is the camera's business.
  SimStatus Execute(const std::string& name);

  // The camera's own reads and changes, which no fault touches and no write log records: values that
  // follow from other features, read-only values, limits that move with other features. Peek gives the
  // value of a selected feature for the given selector entry (the current one when empty); null when
  // the camera has no such feature. Store writes the value Peek gives.
  const FeatureValue* Peek(const std::string& name, const std::string& entry = "") const;
  void Store(const std::string& name, const FeatureValue& value, const std::string& entry = "");
  void SetMaximum(const std::string& name, double max);
  // Every feature's value and limits as `from` has them; armed faults and the write log stay.
  void RestoreValues(const FeatureTable& from) { features_ = from.features_; }

  // One-shot faults: the next write of the feature is refused; the next access finds no feature.
  void RefuseNextWrite(const std::string& name) { refuse_next_.insert(name); }
  void HideForNextAccess(const std::string& name) { hide_next_.insert(name); }

  // The writes so far, oldest first (the last 4096).
  std::vector<FeatureWrite> Writes() const { return {writes_.begin(), writes_.end()}; }
  void ClearWrites() { writes_.clear(); }

 private:
  // The feature for one access of the given kind, or the status that ends the access.
  SimStatus Reach(const std::string& name, FeatureKind kind, Feature** feature);
  SimStatus Written(const std::string& name, const std::string& value, SimStatus status);
  SimStatus CheckWrite(const std::string& name, Feature* feature);
  FeatureValue& ValueOf(Feature& feature);

  std::map<std::string, Feature> features_;
  std::set<std::string> refuse_next_;
  std::set<std::string> hide_next_;
  std::deque<FeatureWrite> writes_;
};

}  // namespace Zelk::Sim
