#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace Zelk {

// The latest listing's result, kept for the board creation that follows. Each listing builds its
// own list and publishes it whole; readers take a copy, so a listing on another thread never
// leaves one half filled or changes it under them.
template <typename Item>
class PublishedList {
 public:
  std::vector<Item> Get() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  void Set(std::vector<Item> items) {
    const std::lock_guard<std::mutex> lock(mutex_);
    items_ = std::move(items);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Item> items_;
};

}  // namespace Zelk
