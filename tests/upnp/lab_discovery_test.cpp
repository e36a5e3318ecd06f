// SSDP discovery end to end. Runs only inside the private network namespace made by
// tests/lab/netns-run (10.213.0.1 on a veth pair); nothing here ever runs on a real network.

#include "upnp/discovery.h"
#include "upnp/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "fake_devices.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* LAB = "10.213.0.1";

fake::SsdpResponder::Answer answer(std::string location, std::string usn,
                                   std::string st = "upnp:rootdevice") {
    return {std::move(location), std::move(st), std::move(usn), ""};
}

class Lab : public testing::Test {
  protected:
    void SetUp() override {
        const char* inside = std::getenv("TOVALIS_NETNS");
        if (!inside || std::string(inside) != "1")
            GTEST_SKIP() << "needs the private network namespace of tests/lab/netns-run";
    }
};

TEST_F(Lab, LocalAddressesAreTheLabInterface) {
    EXPECT_EQ(upnp::get_local_ipv4_addresses(), std::vector<std::string>{LAB});
}

TEST_F(Lab, SearchSendsTheDatagramAndCollectsAnswersForThreeSeconds) {
    fake::SsdpResponder responder(LAB, {{"http://10.213.0.1:1/a.xml", "upnp:rootdevice", "uuid:a", ""},
                                        {"http://10.213.0.1:1/a.xml", "urn:x:service:Y:1", "uuid:a::Y", ""},
                                        {"", "upnp:rootdevice", "uuid:nolocation", ""}});
    const auto start = Clock::now();
    const auto found = upnp::ssdp_search_on_interface(LAB);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 3600ms);
    ASSERT_EQ(found.size(), 2u) << "repeats kept, answers without location dropped";
    EXPECT_EQ(found[0].location, "http://10.213.0.1:1/a.xml");
    EXPECT_EQ(found[1].st, "urn:x:service:Y:1");
    EXPECT_EQ(found[0].usn, "uuid:a");
    EXPECT_EQ(found[0].remote_ip, LAB);
    EXPECT_EQ(found[0].interface, LAB);
    const auto datagrams = responder.received();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0], upnp::ssdp_search_request());
    EXPECT_EQ(datagrams[0].size(), 94u);
}

TEST_F(Lab, DiscoversServersAndRenderers) {
    fake::FakeMediaServer server("Lab Server", LAB);
    fake::FakeRenderer renderer("Lab Renderer", LAB);
    fake::FakeRenderer mute("No Volume Control", LAB, false);
    fake::FakeMediaServer v2("Version Two", LAB);
    v2.set_description("<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
                       "urn:schemas-upnp-org:device:MediaServer:2</deviceType><friendlyName>Version Two"
                       "</friendlyName><serviceList><service><serviceType>" +
                       std::string(upnp::CONTENT_SERVICE) +
                       "</serviceType><controlURL>/c</controlURL></service></serviceList></device></root>");
    // The server answers twice (root device and service), as devices do under ssdp:all.
    fake::SsdpResponder responder(LAB, {answer(server.location(), "uuid:s"),
                                        answer(server.location(), "uuid:s::cd", upnp::CONTENT_SERVICE),
                                        answer(renderer.location(), "uuid:r"), answer(mute.location(), "uuid:m"),
                                        answer(v2.location(), "uuid:v2")});
    const auto result = upnp::discover_upnp_devices();
    EXPECT_EQ(result.interfaces, std::vector<std::string>{LAB});
    ASSERT_EQ(result.servers.size(), 1u);
    EXPECT_EQ(result.servers[0].friendly_name, "Lab Server");
    ASSERT_EQ(result.renderers.size(), 1u);
    EXPECT_EQ(result.renderers[0].friendly_name, "Lab Renderer");
    int description_fetches = 0;
    for (const auto& r : server.requests())
        description_fetches += r.method == "GET" && r.path == "/description.xml";
    EXPECT_EQ(description_fetches, 1) << "a location answered twice is fetched once";
}

TEST_F(Lab, AnInterfaceThatCannotBeSearchedIsSkipped) {
    fake::SsdpResponder responder(LAB, {answer("http://10.213.0.1:1/a.xml", "uuid:a")});
    // 192.0.2.1 is not an address of this host: binding to it fails.
    const auto found = upnp::discover_ssdp_on({"192.0.2.1", LAB});
    EXPECT_EQ(found.interfaces, (std::vector<std::string>{"192.0.2.1", LAB}));
    ASSERT_EQ(found.responses.size(), 1u);
    EXPECT_EQ(found.responses[0].interface, LAB);
    EXPECT_THROW(upnp::ssdp_search_on_interface("192.0.2.1"), upnp::Error);
}

} // namespace
