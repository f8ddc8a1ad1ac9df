/*
 * Starts and stops the library's process-wide state, namely the registry's inited flag and the
 * camera IP list's thread, under one mutex. SystemInit wraps InitSystem with error reporting, and
 * SystemShutdown undoes it except for camera_list_stopped, which stays set for the rest of the
 * process.
 */
#include <zelk/system.h>

#include <mutex>

#include "api/handle_registry.h"
#include "api/lifecycle.h"
#include "api/public_call.h"
#include "camera/camera_ip_config.h"
#include "foundation/error_codes.h"
#include "foundation/exit_registry.h"
#include "foundation/last_error.h"

namespace Zelk {
namespace {

// Serialises the first initialisation and the shutdown. The camera IP list's thread runs at most
// once per process: once stopped it stays stopped.
struct Lifecycle {
  std::mutex mutex;
  bool camera_list_stopped = false;
};

Lifecycle& TheLifecycle() {
  static Lifecycle lifecycle;
  return lifecycle;
}

}  // namespace

bool InitSystem() {
  HandleRegistry& registry = Registry();
  Lifecycle& lifecycle = TheLifecycle();
  std::lock_guard<std::mutex> lock(lifecycle.mutex);
  // SystemShutdown clears the flag, so a later call enters this block again and sets it, but does
  // not restart the thread. The call then returns false.
  if (!registry.inited) {
    AtExitPush(&SystemShutdown);
    AtExitPush(&StopListIpConfigThread);
    registry.inited = true;
    if (!lifecycle.camera_list_stopped) StartListIpConfigThread();
  }
  return !lifecycle.camera_list_stopped;
}

bool SystemInit() {
  return PublicCall("SystemInit").Run(false, [](const PublicCall& call) {
    if (!InitSystem()) {
      call.Fail(Zelk_Error_GeneralError, spdlog::level::err,
                "The camera IP list was stopped by SystemShutdown and does not run again in this process: GigE "
                "cameras' network settings are no longer refreshed and Hikvision cameras cannot be opened");
      return false;
    }
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

void SystemShutdown() {
  PublicCall("SystemShutdown").Run([](const PublicCall&) {
    Lifecycle& lifecycle = TheLifecycle();
    std::lock_guard<std::mutex> lock(lifecycle.mutex);
    StopListIpConfigThread();
    lifecycle.camera_list_stopped = true;
    SetLastError(Zelk_Error_OK);
    Registry().inited = false;
  });
}

// After a shutdown and another InitSystem this is true again, although that InitSystem returned
// false.
bool SystemIsInited() { return Registry().inited; }

}  // namespace Zelk
