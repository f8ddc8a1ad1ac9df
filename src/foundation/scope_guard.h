#pragma once

#include <functional>
#include <utility>

namespace Zelk {

// Runs its action exactly once when the scope ends, normally or by an exception; it cannot be
// cancelled. Undoes partial work on failure paths.
class ScopeGuard {
 public:
  explicit ScopeGuard(std::function<void()> action) : action_(std::move(action)) {}
  ~ScopeGuard() { action_(); }

  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  std::function<void()> action_;
};

}  // namespace Zelk
