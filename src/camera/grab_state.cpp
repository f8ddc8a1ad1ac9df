#include "camera/grab_state.h"

#include <thread>

namespace Zelk {

bool PollEveryMillisecond(const std::function<bool()>& arrived, std::chrono::milliseconds limit) {
  // A steady clock: a wall-clock step must neither cut the wait short nor stretch it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!arrived()) {
    if (std::chrono::steady_clock::now() >= deadline) return arrived();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace Zelk
