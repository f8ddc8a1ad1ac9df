/*
 * Checks which host interface is chosen for an address, by running a table of addresses and
 * preferences against one fixed list.
 */
#include "api/host_interface.h"

#include <gtest/gtest.h>

namespace Zelk {
namespace {

TEST(InterfaceReaching, AnInterfaceWhoseSubnetHoldsTheAddressThePreferredOneFirst) {
  const std::vector<HostInterface> interfaces = {{"lo", "127.0.0.1", "255.0.0.0"},
                                                 {"any", "10.1.1.1", "0.0.0.0"},
                                                 {"eth0", "192.0.2.1", "255.255.255.0"},
                                                 {"eth1", "192.0.2.5", "255.255.0.0"},
                                                 {"bad", "not an address", "255.255.255.0"}};
  const struct {
    const char* address;
    const char* preferred;
    const char* name;  // null: none
  } cases[] = {{"192.0.2.40", "", "eth0"},
               {"192.0.2.40", "eth1", "eth1"},
               {"192.0.2.40", "lo", "eth0"},
               {"192.0.9.1", "eth0", "eth1"},
               {"127.0.0.9", "", "lo"},
               {"198.51.100.1", "any", nullptr},
               {"", "", nullptr},
               {"192.0.2", "", nullptr}};
  for (const auto& c : cases) {
    const HostInterface* found = InterfaceReaching(interfaces, c.address, c.preferred);
    if (c.name == nullptr) {
      EXPECT_EQ(found, nullptr) << c.address;
    } else {
      ASSERT_NE(found, nullptr) << c.address;
      EXPECT_EQ(found->name, c.name);
    }
  }
}

}  // namespace
}  // namespace Zelk
