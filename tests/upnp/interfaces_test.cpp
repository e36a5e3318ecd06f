// Which of this machine's interfaces a search goes out on.

#include "upnp/discovery.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

TEST(Interfaces, UpMulticastAndNotLoopback) {
    const unsigned int lan = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST;
    const std::vector<upnp::InterfaceAddress> interfaces = {
        {"lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK | IFF_RUNNING},
        {"eth0", "192.168.1.20", lan},
        {"wlan0", "192.168.1.21", lan & ~IFF_UP},                   // down
        {"dummy0", "10.9.0.1", IFF_UP | IFF_BROADCAST | IFF_NOARP}, // no multicast
        {"lo:1", "127.0.1.1", IFF_UP | IFF_LOOPBACK | IFF_MULTICAST},
        {"tun0", "10.8.0.2", IFF_UP | IFF_POINTOPOINT | IFF_NOARP | IFF_MULTICAST},
        {"eth1", "172.16.0.4", lan},
    };
    EXPECT_EQ(upnp::multicast_interface_addresses(interfaces),
              (std::vector<std::string>{"192.168.1.20", "10.8.0.2", "172.16.0.4"}));
    EXPECT_TRUE(upnp::multicast_interface_addresses({}).empty());
}

TEST(Interfaces, JoinTheOtherSourcesOnceEach) {
    // The host name's address (Debian's 127.0.1.1), the route's and the interfaces', with the
    // LAN address named by two of them.
    std::vector<std::string> candidates = {"127.0.1.1", "192.168.1.20"};
    for (const auto& address :
         upnp::multicast_interface_addresses({{"eth0", "192.168.1.20", IFF_UP | IFF_MULTICAST},
                                              {"eth1", "10.0.0.5", IFF_UP | IFF_MULTICAST},
                                              {"virbr0", "169.254.3.3", IFF_UP | IFF_MULTICAST}}))
        candidates.push_back(address);
    EXPECT_EQ(upnp::usable_ipv4_addresses(candidates),
              (std::vector<std::string>{"10.0.0.5", "192.168.1.20"}));
}

} // namespace
