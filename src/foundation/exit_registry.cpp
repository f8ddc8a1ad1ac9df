#include "foundation/exit_registry.h"

#include "foundation/image_store.h"
#include "foundation/last_error.h"
#include "foundation/log.h"
#include "foundation/point_map_store.h"
#include "foundation/scalar_map_store.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace Zelk {
namespace {

constexpr std::size_t kEntries = 128;

// Constant-initialised, so it exists before any other static of the library and is never torn down.
struct Registry {
  std::mutex mutex;
  std::array<AtExitFn, kEntries> entries{};
  bool runner_installed = false;
};
Registry g_registry;

// Exit handlers run in the reverse order of their installation, static destructors included.
// So the runner is installed with the first registration rather than at load: every static the
// library has built by then (the logger, the last-error message, the value-type tables, the
// device tables of a system already initialised) is destroyed only after the callbacks ran.
// The foundation's own statics are built here first for the same reason.
void InstallRunner() {
  if (g_registry.runner_installed) return;
  GetLoggerName();
  spdlog::details::registry::instance();
  SetLastErrorMessage(CopyLastErrorMessage());
  Images();
  PointMaps();
  DepthMaps();
  ConfidenceMaps();
  g_registry.runner_installed = std::atexit(&AtExitRun) == 0;
}

}  // namespace

bool AtExitPush(AtExitFn function) {
  if (function == nullptr) {
    ZELK_LOG_WARN("Trying to register nullptr into AtExit! Skipped!");
    return false;
  }
  std::unique_lock<std::mutex> lock(g_registry.mutex);
  for (AtExitFn entry : g_registry.entries) {
    if (entry == function) {
      lock.unlock();
      ZELK_LOG_WARN("The function is register into AtExit!");
      return false;
    }
  }
  for (AtExitFn& entry : g_registry.entries) {
    if (entry == nullptr) {
      entry = function;
      InstallRunner();
      return true;
    }
  }
  lock.unlock();
  ZELK_LOG_WARN("Can not register the the function into AtExit!");
  return false;
}

bool AtExitDelete(AtExitFn function) {
  if (function == nullptr) {
    ZELK_LOG_DEBUG("Trying to delete nullptr from AtExit! Skipped!");
    return false;
  }
  std::unique_lock<std::mutex> lock(g_registry.mutex);
  auto& entries = g_registry.entries;
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (entries[i] == function) {
      for (std::size_t j = i; j + 1 < kEntries; ++j) entries[j] = entries[j + 1];
      entries[kEntries - 1] = nullptr;
      return true;
    }
  }
  lock.unlock();
  ZELK_LOG_DEBUG("Can not delete callback from AtExit, it's not found!");
  return false;
}

void AtExitClear() {
  std::lock_guard<std::mutex> lock(g_registry.mutex);
  g_registry.entries.fill(nullptr);
}

bool AtExitClearLast() {
  std::lock_guard<std::mutex> lock(g_registry.mutex);
  g_registry.entries[kEntries - 1] = nullptr;
  return true;
}

void AtExitRun() {
  for (AtExitFn entry : g_registry.entries) {
    if (entry != nullptr) entry();
  }
}

}  // namespace Zelk
