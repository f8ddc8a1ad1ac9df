#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/transport/fixed_text.h"
#include "board/transport/zynq/port.h"
#include "sim/board/board_sim_process.h"

namespace Zelk {

// Everything that connects to or broadcasts at the simulated board must stay inside the private
// network namespace.
inline bool InsideTestNamespace() {
  const char* flag = std::getenv("ZELK_NETNS");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

#define ZELK_REQUIRE_NETNS()                                                  \
  do {                                                                        \
    if (!::Zelk::InsideTestNamespace()) GTEST_SKIP() << "needs ZELK_NETNS=1"; \
  } while (0)

constexpr const char* kSimBoardIp = "192.0.2.2";
constexpr const char* kHostIp = "192.0.2.1";

inline ZYNQPort::PortInfo SimBoardPortInfo(int status = 1) {
  ZYNQPort::PortInfo info;
  info.type = ZYNQPort::PortType_GigE;
  info.status = status;
  CopyFixedText(info.name, kSimBoardIp);
  info.gige.ip = kSimBoardIp;
  info.gige.mac = "02:00:00:00:00:02";
  info.gige.interface_ip = kHostIp;
  info.gige.netmask = "255.255.255.0";
  return info;
}

inline std::string SourceDir() {
  const char* dir = std::getenv("ZELK_SOURCE_DIR");
  return dir != nullptr ? dir : ZELK_SOURCE_DIR;
}

// Starts the simulator with the given knobs for one test and stops it at the end.
class BoardSimTest : public ::testing::Test {
 protected:
  void StartSim(const std::vector<std::string>& faults = {}) { ASSERT_TRUE(sim.Start(SourceDir(), faults)); }
  void TearDown() override { sim.Stop(); }

  Sim::BoardSimProcess sim;
};

}  // namespace Zelk
