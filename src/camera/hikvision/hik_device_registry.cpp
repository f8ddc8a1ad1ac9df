#include "camera/hikvision/hik_device_registry.h"

#include <algorithm>
#include <cstring>

namespace Zelk {

HikDeviceRegistry& HikDeviceRegistry::Instance() {
  // Never destroyed: the library's exit handler still closes cameras, and a registry first used
  // after that handler was installed would be destroyed before the handler runs.
  static HikDeviceRegistry* const registry = new HikDeviceRegistry;
  return *registry;
}

void HikDeviceRegistry::Publish(const MV_CC_DEVICE_INFO_LIST& list) {
  std::unique_lock<std::shared_mutex> writing(m_rw_lock);
  const std::size_t count = std::min<std::size_t>(list.nDeviceNum, MV_MAX_DEVICE_NUM);
  m_copies.resize(std::max(m_copies.size(), count));
  for (std::size_t i = 0; i < count; ++i) {
    if (m_copies[i] == nullptr) m_copies[i] = std::make_unique<MV_CC_DEVICE_INFO>();
    if (list.pDeviceInfo[i] != nullptr) {
      std::memcpy(m_copies[i].get(), list.pDeviceInfo[i], sizeof(MV_CC_DEVICE_INFO));
    } else {
      std::memset(m_copies[i].get(), 0, sizeof(MV_CC_DEVICE_INFO));
    }
    m_published.pDeviceInfo[i] = m_copies[i].get();
  }
  m_copies.resize(count);
  std::fill(std::begin(m_published.pDeviceInfo) + count, std::end(m_published.pDeviceInfo), nullptr);
  m_published.nDeviceNum = static_cast<unsigned int>(count);
  m_ready = true;
  // Under the exclusive lock: no waiter is between its look at the flag and its wait.
  m_published_signal.notify_all();
}

int HikDeviceRegistry::StoredCopies() {
  std::shared_lock<std::shared_mutex> lock(m_rw_lock);
  return static_cast<int>(m_copies.size());
}

bool HikDeviceRegistry::WaitForPublication(std::shared_lock<std::shared_mutex>* reading,
                                           std::chrono::milliseconds bound) {
  std::shared_lock<std::shared_mutex> lock(m_rw_lock);
  // The steady clock: a wall-clock step neither ends the wait early nor stretches it.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Taking the flag is one atomic step, so each publication goes to one waiter only.
  const bool taken = m_published_signal.wait_until(lock, deadline, [&] { return m_closed || m_ready.exchange(false); });
  if (!taken || m_closed) return false;
  *reading = std::move(lock);
  return true;
}

void HikDeviceRegistry::Close() {
  std::unique_lock<std::shared_mutex> writing(m_rw_lock);
  m_closed = true;
  m_published_signal.notify_all();
}

}  // namespace Zelk
