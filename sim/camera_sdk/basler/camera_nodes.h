#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pylon/genapi_nodes.h"
#include "sim/camera_sdk/common/sim_camera.h"

namespace Zelk::Sim::Basler {

// The node map of one simulated camera: a node per feature the camera has, typed by the feature's
// kind, each access going to the camera. A refused access raises the exception pylon raises for it.
class CameraNodeMap final : public GenApi::INodeMap {
 public:
  explicit CameraNodeMap(std::shared_ptr<SimCamera> camera) : camera_(std::move(camera)) {}
  GenApi::INode* GetNode(const GenApi::gcstring& name) const override;

 private:
  // A node lives as long as the map; a vendor's redefinition of a feature may change its kind.
  struct KindedNode {
    FeatureKind kind = FeatureKind::Integer;
    std::unique_ptr<GenApi::INode> node;
  };

  std::shared_ptr<SimCamera> camera_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, KindedNode> nodes_;
};

// An integer the layer keeps itself (the instant camera's and the stream grabber's parameters, a
// frame's chunk values); safe to read while the grab loop changes it. An unavailable one raises on use.
class ValueNode final : public GenApi::IInteger {
 public:
  ValueNode(std::string name, int64_t value, int64_t min, int64_t max, bool available = true)
      : name_(std::move(name)), value_(value), min_(min), max_(max), available_(available) {}
  GenApi::gcstring GetName() const override { return name_; }
  void SetValue(int64_t value, bool verify = true) override;
  int64_t GetValue(bool verify = false, bool ignore_cache = false) override;
  int64_t GetMin() override { return min_; }
  int64_t GetMax() override { return max_; }
  int64_t GetInc() override { return 1; }
  void Add(int64_t amount) { value_ += amount; }

 private:
  void CheckAvailable() const;

  const std::string name_;
  std::atomic<int64_t> value_;
  const int64_t min_;
  const int64_t max_;
  const bool available_;
};

// Raises the exception pylon raises when a camera access of `name` ends with `status`.
[[noreturn]] void RaiseFor(SimStatus status, const std::string& name);

}  // namespace Zelk::Sim::Basler
