// The system's lifecycle, each case in a fresh child process: the camera IP list runs once per
// process, and the exit registry shuts the system down before the registry goes.

#include <gtest/gtest.h>
#include <zelk/system.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "foundation/exit_registry.h"
#include "foundation/last_error.h"

namespace Zelk::Testing {
namespace {

class SystemLifecycle : public ::testing::Test {
 protected:
  // Each child runs the test binary afresh, so it starts from a library just loaded.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SystemLifecycle, InitShutdownAndAnInitThatCannotRestartTheCameraList) {
  EXPECT_EXIT(
      {
        bool ok = !SystemIsInited();
        ok = ok && SystemInit() && SystemIsInited() && GetLastError() == 0;
        SetLastErrorMessage("earlier");
        ok = ok && SystemInit() && GetLastError() == 0 && GetLastErrorMessage()[0] == '\0';
        SystemShutdown();
        ok = ok && !SystemIsInited() && GetLastError() == 0;
        // Said plainly: the flag is set again, the camera list stays stopped.
        ok = ok && !SystemInit() && SystemIsInited() && GetLastError() == 500;
        std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "unexpected", GetLastErrorMessage());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "ok: The camera IP list was stopped by SystemShutdown");
}

TEST_F(SystemLifecycle, ShutdownBeforeAnyInit) {
  EXPECT_EXIT(
      {
        SystemShutdown();
        const bool ok = !SystemIsInited() && !SystemInit() && SystemIsInited();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

Device g_listed;

TEST_F(SystemLifecycle, AtExitTheSystemShutsDownBeforeTheRegistryIsReset) {
  EXPECT_EXIT(
      {
        auto platform = std::make_shared<FakePlatform>();
        platform->boards = {BoardRecord("A")};
        UsePlatform(platform);
        std::vector<Device> devices;
        if (SystemListDevices(&devices, SystemListDeviceType::All) != 1) std::exit(2);
        g_listed = devices[0];
        // Long enough for the camera IP list to have made a pass, so it is in use at exit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        // Registered after SystemInit's own entries, so it runs after them and before the registry
        // is torn down: the system is shut down, the device still registered.
        AtExitPush(+[] {
          std::fprintf(stderr, "at exit: inited=%d device=%d\n", SystemIsInited() ? 1 : 0, g_listed.IsValid() ? 1 : 0);
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "at exit: inited=0 device=1");
}

}  // namespace
}  // namespace Zelk::Testing
