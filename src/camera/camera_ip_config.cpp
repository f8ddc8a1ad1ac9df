/*
 * Keeps a list of network cameras fresh on a detached thread and answers address lookups from it,
 * while address changes go straight to the vendor's function. One mutex, borrowed from
 * HikDeviceRegistry, serialises passes, lookups and changes, so each waits for the others.
 * Stopping is final: g_run goes from true to false and nothing sets it back.
 */
#include "camera/camera_ip_config.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "camera/basler/basler_ip_config.h"
#include "camera/hikvision/hik_device_registry.h"
#include "camera/hikvision/hik_ip_config.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// A pause between passes, not a period: a pass that takes 3 s makes the cycle 4 s. The pause also
// precedes the first pass, so lookups answer 214 until that one has filled the list.
constexpr std::chrono::seconds kPassInterval{1};

// The list of the last pass; guarded by the HikDeviceRegistry mutex.
std::vector<CameraIpConfigEntry>& CameraIpConfigCache() {
  static std::vector<CameraIpConfigEntry> cache;
  return cache;
}

std::atomic<bool> g_run{true};
// Starts true so that a stop without a started thread does not wait.
std::atomic<bool> g_exited{true};
bool g_started = false;
std::mutex g_started_mutex;

// Wakes the thread from its wait between passes when a stop is asked for.
std::mutex g_wait_mutex;
std::condition_variable g_wait_signal;

// One vendor's pass: its listing function and the line that reports its failure.
struct VendorPass {
  int (*list)(std::vector<CameraIpConfigEntry>*);
  std::string_view failure;
};

constexpr VendorPass kPasses[] = {
    {ListIpConfigBasler, "ListIpConfigBasler Failed"},
    {ListIpConfigHik, "ListIpConfigHik Failed"},
};

void ListIpConfig() {
  g_exited = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g_wait_mutex);
      if (g_run) g_wait_signal.wait_for(lock, kPassInterval, [] { return !g_run; });
    }
    if (!g_run) break;
    std::lock_guard<std::mutex> lock(HikDeviceRegistry::Instance().Mutex());
    std::vector<CameraIpConfigEntry>& cache = CameraIpConfigCache();
    // Emptied and refilled under one lock, so a lookup never sees a half-built list. A vendor
    // whose listing fails is absent until a later pass succeeds.
    cache.clear();
    for (const VendorPass& pass : kPasses) {
      std::vector<CameraIpConfigEntry> found;
      if (pass.list(&found) != 0) {
        LogRecord(spdlog::level::err, "ListIpConfig", pass.failure);
        continue;
      }
      cache.insert(cache.end(), found.begin(), found.end());
    }
  }
  g_exited = true;
}

}  // namespace

void StartListIpConfigThread() {
  std::lock_guard<std::mutex> lock(g_started_mutex);
  if (g_started) return;
  try {
    std::thread(ListIpConfig).detach();
    // Set only after the thread exists, so a failed start can be tried again.
    g_started = true;
  } catch (const std::system_error& e) {
    ZELK_LOG_ERROR("Failed to start the camera IP list: {}", e.what());
  }
}

void StopListIpConfigThread() {
  {
    std::lock_guard<std::mutex> lock(g_wait_mutex);
    // Changed under the wait mutex so that it cannot fall between the thread's test of g_run and
    // its sleep, where the notification would be lost.
    g_run = false;
  }
  g_wait_signal.notify_all();
  while (!g_exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  HikDeviceRegistry::Instance().Close();
}

int GetIpConfig(int manufacturer, const char* serial, CameraIpConfig* config, int* status) {
  std::lock_guard<std::mutex> lock(HikDeviceRegistry::Instance().Mutex());
  const std::vector<CameraIpConfigEntry>& cache = CameraIpConfigCache();
  if (cache.empty()) return 214;
  // A string_view must not be built from a null pointer, so null becomes an empty serial.
  const std::string_view wanted = serial == nullptr ? std::string_view() : std::string_view(serial);
  for (const CameraIpConfigEntry& entry : cache) {
    if (entry.serial != wanted || entry.manufacturer != manufacturer) continue;
    *config = CameraIpConfig{entry.mode, entry.ip, entry.netmask, entry.gateway};
    *status = entry.status;
    return 0;
  }
  ZELK_LOG_WARN("camera (sn: {}, type:{}) not found. The list of cameras found is as follows:", wanted, manufacturer);
  return 214;
}

int SetIpConfig(int manufacturer, const char* serial, const CameraIpConfig& config) {
  std::lock_guard<std::mutex> lock(HikDeviceRegistry::Instance().Mutex());
  if (manufacturer == 1) return SetIpConfigBasler(serial == nullptr ? "" : serial, config);
  if (manufacturer == 2) return SetIpConfigHik(serial == nullptr ? "" : serial, config);
  ZELK_LOG_ERROR("Only support SetIpConfig of Basler and Hik camera!");
  return 403;
}

}  // namespace Zelk
