#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/camera_sdk/common/feature_table.h"

namespace Zelk::Sim::FeatureBuilders {

// Short forms of the feature records a camera's table is built from: the standard table and each
// vendor layer's own features.

using Entries = std::vector<std::pair<std::string, int64_t>>;

inline Feature Integer(const std::string& name, int64_t value, int64_t min, int64_t max, int64_t increment = 1) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Integer;
  f.value.integer = value;
  f.min = static_cast<double>(min);
  f.max = static_cast<double>(max);
  f.increment = static_cast<double>(increment);
  return f;
}

inline Feature Float(const std::string& name, double value, double min, double max) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Float;
  f.value.number = value;
  f.min = min;
  f.max = max;
  f.increment = 0.0;
  return f;
}

inline Feature Boolean(const std::string& name, bool value) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Boolean;
  f.value.flag = value;
  return f;
}

inline Feature Enumeration(const std::string& name, const std::string& value, Entries entries) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Enumeration;
  f.value.text = value;
  f.entries = std::move(entries);
  return f;
}

inline Feature Command(const std::string& name) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Command;
  return f;
}

inline Feature Text(const std::string& name, const std::string& value, bool writable = false) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::String;
  f.value.text = value;
  f.writable = writable;
  return f;
}

inline Feature ReadOnly(Feature f) {
  f.writable = false;
  return f;
}

// A feature with one value per entry of the enumeration `selector` (a ratio per colour channel).
inline Feature SelectedBy(Feature f, const std::string& selector) {
  f.selector = selector;
  return f;
}

}  // namespace Zelk::Sim::FeatureBuilders
