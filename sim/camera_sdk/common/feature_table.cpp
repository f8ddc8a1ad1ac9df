/*
 * Holds a camera's named features and answers typed reads and writes on them with a status. A
 * typed access first passes Reach, which settles existence, availability and kind; a write then
 * passes CheckWrite and its own value check, changes the value through ValueOf, and is logged by
 * Written whatever the outcome. Peek, Store and SetMaximum bypass these steps, so the camera can
 * maintain its own values without using up an armed fault or adding to the log.
 */
#include "sim/camera_sdk/common/feature_table.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace Zelk::Sim {
namespace {

// Bounds the write log, so a long run does not grow it without limit; the oldest entry goes first.
constexpr size_t kKeptWrites = 4096;

bool KindFromText(const std::string& text, FeatureKind* kind) {
  static const std::pair<const char*, FeatureKind> kKinds[] = {
      {"int", FeatureKind::Integer},      {"float", FeatureKind::Float},     {"bool", FeatureKind::Boolean},
      {"enum", FeatureKind::Enumeration}, {"command", FeatureKind::Command}, {"string", FeatureKind::String}};
  for (const auto& [name, value] : kKinds) {
    if (text == name) {
      *kind = value;
      return true;
    }
  }
  return false;
}

// Starting point for a feature that a rig introduces. The minimum stays 0, so an integer ranges
// from 0 to 2147483647 in steps of 1 and a float from 0 to 1e9 without a step, unless the same
// change narrows them.
Feature NewFeature(const std::string& name, FeatureKind kind) {
  Feature f;
  f.name = name;
  f.kind = kind;
  if (kind == FeatureKind::Integer) {
    f.max = std::numeric_limits<int32_t>::max();
  } else if (kind == FeatureKind::Float) {
    f.max = 1e9;
    f.increment = 0.0;
  }
  return f;
}

bool HasEntry(const Feature& f, const std::string& entry) {
  for (const auto& e : f.entries) {
    if (e.first == entry) return true;
  }
  return false;
}

// Steps count from the minimum, not from zero: with minimum 8 and step 16, 24 fits (24 - 8 = 16)
// and 32 does not (24 leaves 8). The early exit for steps up to 1 also keeps a zero step out of
// the modulo.
bool OnIncrement(const Feature& f, int64_t value) {
  const int64_t step = static_cast<int64_t>(f.increment);
  return step <= 1 || (value - static_cast<int64_t>(f.min)) % step == 0;
}

}  // namespace

void FeatureTable::Define(const Feature& feature) { features_[feature.name] = feature; }

bool FeatureTable::Apply(const FeatureOverride& change, std::string* error) {
  auto found = features_.find(change.name);
  // The kind is parsed before the lookup, so an unknown kind text fails for existing features as
  // well as new ones.
  FeatureKind kind = FeatureKind::Integer;
  if (change.kind && !KindFromText(*change.kind, &kind)) {
    *error = "feature " + change.name + " has an unknown kind";
    return false;
  }
  if (found == features_.end()) {
    if (!change.kind) {
      *error = "feature " + change.name + " is new and needs a kind";
      return false;
    }
    found = features_.emplace(change.name, NewFeature(change.name, kind)).first;
  } else if (change.kind && kind != found->second.kind) {
    *error = "feature " + change.name + " is of another kind";
    return false;
  }
  // The change is worked out on a copy and written back only after all checks, so a rejected
  // change leaves an existing feature as it was.
  Feature f = found->second;
  if (change.min) f.min = *change.min;
  if (change.max) f.max = *change.max;
  // Integer steps are whole: 2.5 becomes 2, while 0.5 becomes 0 and is rejected by the check for
  // steps below 1.
  if (change.increment)
    f.increment = f.kind == FeatureKind::Integer ? std::floor(*change.increment) : *change.increment;
  if (change.refuse) f.refuse = *change.refuse;
  if (change.available) f.available = *change.available;
  if (change.writable) f.writable = *change.writable;
  // An empty list means that the change says nothing about entries; it cannot be used to remove
  // them.
  if (!change.entries.empty()) f.entries = change.entries;
  // The rig gives one number whatever the kind, so all three forms are filled and the kind decides
  // which one is read: 1.0 becomes integer 1, number 1.0 and flag true.
  if (change.value) {
    f.value.integer = static_cast<int64_t>(*change.value);
    f.value.number = *change.value;
    f.value.flag = *change.value != 0.0;
  }
  if (change.text) f.value.text = *change.text;
  const bool integer = f.kind == FeatureKind::Integer;
  if ((integer || f.kind == FeatureKind::Float) && f.min > f.max) {
    *error = "feature " + f.name + " has min above max";
    return false;
  }
  // This tests the resulting feature, not just the changed fields. Raising the minimum to 16 while
  // the value is still 0 fails unless the same change also moves the value.
  if (integer && (f.increment < 1.0 || static_cast<double>(f.value.integer) < f.min ||
                  static_cast<double>(f.value.integer) > f.max || !OnIncrement(f, f.value.integer))) {
    *error = "feature " + f.name + " has a value off its limits or increment";
    return false;
  }
  if (f.kind == FeatureKind::Float && (f.value.number < f.min || f.value.number > f.max)) {
    *error = "feature " + f.name + " has a value off its limits";
    return false;
  }
  // A new enumeration starts without entries, so its change must bring them along with a text
  // naming one. Replacing the entries of an existing one fails if its current entry is no longer
  // among them.
  if (f.kind == FeatureKind::Enumeration && !HasEntry(f, f.value.text)) {
    *error = "feature " + f.name + " has a value that is none of its entries";
    return false;
  }
  found->second = f;
  return true;
}

// The pointer leads into the table itself, so later writes show through it. An armed one-shot hide
// is neither noticed nor used up here.
const Feature* FeatureTable::Find(const std::string& name) const {
  const auto found = features_.find(name);
  if (found == features_.end() || !found->second.available) return nullptr;
  return &found->second;
}

// Names come out in the map's sorted order, not in the order of definition.
std::vector<std::string> FeatureTable::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, feature] : features_) {
    if (feature.available) names.push_back(name);
  }
  return names;
}

// Shared entry of the typed accessors, range and entry queries included. The returned pointer is
// set only on Ok.
SimStatus FeatureTable::Reach(const std::string& name, FeatureKind kind, Feature** feature) {
  // Erasing is what makes the fault one-shot: any typed access uses it up, even a read or one of
  // the wrong kind.
  if (hide_next_.erase(name) > 0) return SimStatus::NotAvailable;
  const auto found = features_.find(name);
  if (found == features_.end() || !found->second.available) return SimStatus::NotAvailable;
  if (found->second.kind != kind) return SimStatus::WrongKind;
  *feature = &found->second;
  return SimStatus::Ok;
}

// Picks the value an access works on: the feature's own, or the one belonging to the selector's
// current entry.
FeatureValue& FeatureTable::ValueOf(Feature& feature) {
  if (feature.selector.empty()) return feature.value;
  const auto selector = features_.find(feature.selector);
  const std::string entry = selector == features_.end() ? std::string() : selector->second.value.text;
  // emplace leaves an existing value alone and otherwise starts the entry from the shared value.
  // With a shared ratio of 1.0, writing 1.5 while the selector is at "Red" leaves "Blue" to start
  // at 1.0.
  return feature.selected.emplace(entry, feature.value).first->second;
}

// Returns the status it was given, so a setter can log and answer in one step; failed writes are
// logged too.
SimStatus FeatureTable::Written(const std::string& name, const std::string& value, SimStatus status) {
  writes_.push_back(FeatureWrite{name, value, status});
  if (writes_.size() > kKeptWrites) writes_.pop_front();
  return status;
}

SimStatus FeatureTable::CheckWrite(const std::string& name, Feature* feature) {
  if (!feature->writable) return SimStatus::NotWritable;
  // The one-shot refusal is used up only if this line reaches it: a read-only or permanently
  // refusing feature answers first and leaves it armed.
  if (feature->refuse || refuse_next_.erase(name) > 0) return SimStatus::Refused;
  return SimStatus::Ok;
}

SimStatus FeatureTable::GetInt(const std::string& name, int64_t* value) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Integer, &f);
  if (status == SimStatus::Ok) *value = ValueOf(*f).integer;
  return status;
}

SimStatus FeatureTable::SetInt(const std::string& name, int64_t value) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::Integer, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  // Limits are stored as doubles, hence the casts. A value between the limits but off the step is
  // also OutOfRange.
  if (status == SimStatus::Ok &&
      (static_cast<double>(value) < f->min || static_cast<double>(value) > f->max || !OnIncrement(*f, value))) {
    status = SimStatus::OutOfRange;
  }
  if (status == SimStatus::Ok) ValueOf(*f).integer = value;
  return Written(name, std::to_string(value), status);
}

SimStatus FeatureTable::GetIntRange(const std::string& name, IntRange* range) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Integer, &f);
  if (status == SimStatus::Ok) {
    *range = IntRange{static_cast<int64_t>(f->min), static_cast<int64_t>(f->max), static_cast<int64_t>(f->increment)};
  }
  return status;
}

SimStatus FeatureTable::GetFloat(const std::string& name, double* value) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Float, &f);
  if (status == SimStatus::Ok) *value = ValueOf(*f).number;
  return status;
}

SimStatus FeatureTable::SetFloat(const std::string& name, double value) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::Float, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  // Written as a negated inside test so that NaN, for which every comparison is false, is refused.
  // The float increment is reported by GetFloatRange but not enforced here.
  if (status == SimStatus::Ok && !(value >= f->min && value <= f->max)) status = SimStatus::OutOfRange;
  if (status == SimStatus::Ok) ValueOf(*f).number = value;
  return Written(name, fmt::format("{}", value), status);
}

SimStatus FeatureTable::GetFloatRange(const std::string& name, FloatRange* range) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Float, &f);
  if (status == SimStatus::Ok) *range = FloatRange{f->min, f->max, f->increment};
  return status;
}

SimStatus FeatureTable::GetBool(const std::string& name, bool* value) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Boolean, &f);
  if (status == SimStatus::Ok) *value = ValueOf(*f).flag;
  return status;
}

SimStatus FeatureTable::SetBool(const std::string& name, bool value) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::Boolean, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  if (status == SimStatus::Ok) ValueOf(*f).flag = value;
  return Written(name, value ? "true" : "false", status);
}

// Either output may be null. The number is left untouched if no entry carries the current name.
SimStatus FeatureTable::GetEnum(const std::string& name, std::string* entry, int64_t* number) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Enumeration, &f);
  if (status != SimStatus::Ok) return status;
  const std::string& current = ValueOf(*f).text;
  if (entry != nullptr) *entry = current;
  if (number != nullptr) {
    for (const auto& e : f->entries) {
      if (e.first == current) *number = e.second;
    }
  }
  return status;
}

SimStatus FeatureTable::SetEnumEntry(const std::string& name, const std::string& entry) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::Enumeration, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  if (status == SimStatus::Ok && !HasEntry(*f, entry)) status = SimStatus::UnknownEntry;
  if (status == SimStatus::Ok) ValueOf(*f).text = entry;
  return Written(name, entry, status);
}

SimStatus FeatureTable::SetEnumNumber(const std::string& name, int64_t number) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::Enumeration, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  std::string entry;
  if (status == SimStatus::Ok) {
    // Unknown until an entry matches. The loop runs to the end, so if two entries share a number
    // the later one is chosen.
    status = SimStatus::UnknownEntry;
    for (const auto& e : f->entries) {
      if (e.second == number) {
        entry = e.first;
        status = SimStatus::Ok;
      }
    }
  }
  if (status == SimStatus::Ok) ValueOf(*f).text = entry;
  // The log shows the entry's name once the number is resolved, and the raw number when the write
  // failed before that.
  return Written(name, entry.empty() ? std::to_string(number) : entry, status);
}

SimStatus FeatureTable::GetEnumEntries(const std::string& name, std::vector<std::pair<std::string, int64_t>>* entries) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::Enumeration, &f);
  if (status == SimStatus::Ok) *entries = f->entries;
  return status;
}

SimStatus FeatureTable::GetString(const std::string& name, std::string* value) {
  Feature* f = nullptr;
  const SimStatus status = Reach(name, FeatureKind::String, &f);
  if (status == SimStatus::Ok) *value = ValueOf(*f).text;
  return status;
}

SimStatus FeatureTable::SetString(const std::string& name, const std::string& value) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::String, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  if (status == SimStatus::Ok) ValueOf(*f).text = value;
  return Written(name, value, status);
}

// Nothing is stored: the result is only the status and a log line, and the caller carries out the
// command on Ok.
SimStatus FeatureTable::Execute(const std::string& name) {
  Feature* f = nullptr;
  SimStatus status = Reach(name, FeatureKind::Command, &f);
  if (status == SimStatus::Ok) status = CheckWrite(name, f);
  return Written(name, "execute", status);
}

// Ignores availability, so the camera can read features that are hidden from its users.
const FeatureValue* FeatureTable::Peek(const std::string& name, const std::string& entry) const {
  const auto found = features_.find(name);
  if (found == features_.end()) return nullptr;
  const Feature& f = found->second;
  if (f.selector.empty()) return &f.value;
  std::string chosen = entry;
  if (chosen.empty()) {
    const auto selector = features_.find(f.selector);
    if (selector != features_.end()) chosen = selector->second.value.text;
  }
  const auto value = f.selected.find(chosen);
  // Being const, this cannot create the entry's own value as ValueOf does; it falls back to the
  // shared value, which is what ValueOf would copy.
  return value == f.selected.end() ? &f.value : &value->second;
}

// Moves only the limit. A current value above the new maximum stays until the caller stores
// another.
void FeatureTable::SetMaximum(const std::string& name, double max) {
  const auto found = features_.find(name);
  if (found != features_.end()) found->second.max = max;
}

// Replaces the whole value without checking limits, entries or writability, so the caller must
// pass one that fits. An unknown name is ignored.
void FeatureTable::Store(const std::string& name, const FeatureValue& value, const std::string& entry) {
  const auto found = features_.find(name);
  if (found == features_.end()) return;
  Feature& f = found->second;
  if (entry.empty() || f.selector.empty()) {
    // Without an entry, a selected feature changes only the value of its selector's current entry.
    ValueOf(f) = value;
  } else {
    f.selected[entry] = value;
  }
}

}  // namespace Zelk::Sim
