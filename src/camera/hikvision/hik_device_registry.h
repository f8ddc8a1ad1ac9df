#pragma once

#include <MvCameraControl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Zelk {

// The latest Hikvision enumeration, published by each pass of the camera IP list (camera_ip_config.h)
// for the cameras that open meanwhile. Each publication is taken by exactly one waiting opener; two
// cameras opening at once take two successive publications. The registry's mutex also guards the
// camera IP list. Lock order: the mutex, then the reader-writer lock, then the condition variable's.
class HikDeviceRegistry {
 public:
  // How long an opener waits for a publication: a pass comes about once a second while the list
  // runs and a Hikvision camera is visible.
  static constexpr std::chrono::milliseconds kPublicationWait{5000};

  static HikDeviceRegistry& Instance();

  std::mutex& Mutex() { return m_mutex; }

  // Makes `list` the published enumeration, with copies of its records the registry owns, and wakes
  // the waiters; one of them takes it.
  void Publish(const MV_CC_DEVICE_INFO_LIST& list);

  // Takes one publication: true with `reading` holding the shared lock, under which Published() may be
  // searched until `reading` is released; false, holding nothing, when none came within `bound` or
  // the registry is closed.
  bool WaitForPublication(std::shared_lock<std::shared_mutex>* reading,
                          std::chrono::milliseconds bound = kPublicationWait);
  const MV_CC_DEVICE_INFO_LIST& Published() const { return m_published; }

  // No publication follows (the list has stopped for good): waiters and later openers are answered at
  // once.
  void Close();

  // Record copies the registry holds.
  int StoredCopies();

 private:
  HikDeviceRegistry() = default;

  std::mutex m_mutex;
  MV_CC_DEVICE_INFO_LIST m_published{};
  std::condition_variable_any m_published_signal;
  std::shared_mutex m_rw_lock;
  std::atomic<bool> m_ready{false};
  std::vector<std::unique_ptr<MV_CC_DEVICE_INFO>> m_copies;
  std::atomic<bool> m_closed{false};
};

}  // namespace Zelk
