// SSDP discovery end to end. Runs only inside the private network namespace made by
// tests/lab/netns-run (10.213.0.1 on a veth pair); nothing here ever runs on a real network.

#include "upnp/discovery.h"
#include "upnp/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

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

// Runs one ip(8) command inside the test's namespace.
bool ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " 2>/dev/null").c_str()) == 0;
}

// A machine without a default route (or with a VPN as its default route, which the route
// source then names instead) still searches its LAN interface.
TEST_F(Lab, TheLanInterfaceIsFoundWithoutADefaultRoute) {
    ASSERT_TRUE(ip("route del default"));
    const auto without_route = upnp::get_local_ipv4_addresses();
    ip("route add default dev v0");
    EXPECT_EQ(without_route, std::vector<std::string>{LAB});
}

TEST_F(Lab, TheLanInterfaceIsFoundWithTheDefaultRouteOnASecondLink) {
    // A point-to-point link like a VPN's, holding the default route.
    if (!ip("link add t0 type veth peer name t1"))
        GTEST_SKIP() << "cannot add a second link";
    ASSERT_TRUE(ip("addr add 10.214.0.2/24 dev t0") && ip("link set t0 up") &&
                ip("link set t1 up"));
    ASSERT_TRUE(ip("route replace default dev t0"));
    const auto addresses = upnp::get_local_ipv4_addresses();
    ip("route replace default dev v0");
    ip("link del t0");
    EXPECT_EQ(addresses, (std::vector<std::string>{LAB, "10.214.0.2"}));
}

// A renderer that restarted on other ports (same UDN) is found again by a search for its UDN.
TEST_F(Lab, AMovedDeviceIsFoundBySearchingForItsUdn) {
    auto first = std::make_unique<fake::FakeRenderer>("Kitchen", LAB);
    const auto described = upnp::parse_device_description(first->location());
    ASSERT_EQ(described.size(), 1u);
    const upnp::UPnPDevice before = described[0];
    first.reset();
    // The same renderer back on another port.
    fake::FakeRenderer moved("Kitchen", LAB);
    moved.set_udn(before.udn);
    fake::FakeRenderer other("Lounge", LAB);
    // Answers for other devices come too, from renderers that answer every search alike.
    fake::SsdpResponder responder(LAB, {answer(other.location(), other.udn(), other.udn()),
                                        answer(moved.location(), moved.udn() + "::upnp:rootdevice"),
                                        answer(moved.location(), moved.udn(), moved.udn())});
    upnp::DiscoveryLimits quick;
    quick.listen_seconds = 1.0;
    const auto found = upnp::relocate_device(before, {LAB}, quick);
    ASSERT_TRUE(found.has_value());
    EXPECT_NE(found->location, before.location);
    EXPECT_EQ(found->location, moved.location());
    EXPECT_EQ(found->udn, before.udn);
    EXPECT_EQ(found->friendly_name, "Kitchen");
    EXPECT_TRUE(found->has_service(upnp::AVT_SERVICE));
    const auto datagrams = responder.received();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0], upnp::ssdp_search_request(moved.udn()));
    EXPECT_NE(datagrams[0].find("\r\nST: " + moved.udn() + "\r\n"), std::string::npos);
}

TEST_F(Lab, ADeviceThatDoesNotAnswerItsUdnIsNotFound) {
    fake::FakeRenderer other("Lounge", LAB);
    fake::SsdpResponder responder(LAB, {answer(other.location(), other.udn(), other.udn())});
    upnp::DiscoveryLimits quick;
    quick.listen_seconds = 1.0;
    upnp::UPnPDevice gone;
    gone.udn = "uuid:00000000-0000-0000-0000-00000000dead";
    EXPECT_FALSE(upnp::relocate_device(gone, {LAB}, quick).has_value());
    // A UDN that would add lines to the search is never sent; nor is no UDN at all.
    for (const char* udn : {"uuid:a\r\nMAN: x", "uuid:a b", "", "uuid:"}) {
        gone.udn = udn;
        EXPECT_FALSE(upnp::relocate_device(gone, {LAB}, quick).has_value());
    }
    EXPECT_EQ(responder.received().size(), 1u);
}

TEST_F(Lab, SearchSendsTheDatagramAndCollectsAnswersForThreeSeconds) {
    fake::SsdpResponder responder(
        LAB, {{"http://10.213.0.1:1/a.xml", "upnp:rootdevice", "uuid:a", ""},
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
    v2.set_description(
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
        "urn:schemas-upnp-org:device:MediaServer:2</deviceType><friendlyName>Version Two"
        "</friendlyName><serviceList><service><serviceType>" +
        std::string(upnp::CONTENT_SERVICE) +
        "</serviceType><controlURL>/c</controlURL></service></serviceList></device></root>");
    // The server answers twice (root device and service), as devices do under ssdp:all.
    fake::SsdpResponder responder(
        LAB, {answer(server.location(), "uuid:s"),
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

// Bounds lowered so that each run stays short: a 1 s listening window, 2 s for the fetches.
upnp::DiscoveryLimits quick_limits() {
    upnp::DiscoveryLimits limits;
    limits.listen_seconds = 1.0;
    limits.fetch_window = 2.0;
    limits.fetches_at_once = 4;
    limits.description.idle_timeout = 1.0;
    return limits;
}

std::vector<std::string> names(const std::vector<upnp::UPnPDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.friendly_name);
    return out;
}

TEST_F(Lab, DevicesThatNeverServeTheirDescriptionCannotHideTheOthers) {
    // Twenty locations that accept and never answer, one that drips a byte every 100 ms (under
    // the idle limit, so only the window ends it), all answering before the valid devices.
    fake::FakeMediaServer broken("Broken", LAB);
    std::vector<fake::SsdpResponder::Answer> answers;
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/silent" + std::to_string(i) + ".xml";
        broken.set_fault(path, {fake::Fault::Silence});
        answers.push_back(answer(broken.base_url() + path, "uuid:silent" + std::to_string(i)));
    }
    fake::FakeMediaServer dripping("Dripping", LAB);
    dripping.set_fault("/description.xml", {fake::Fault::Drip, 100ms});
    answers.push_back(answer(dripping.location(), "uuid:drip"));
    fake::FakeMediaServer first("First Server", LAB);
    fake::FakeRenderer renderer("Lab Renderer", LAB);
    fake::FakeMediaServer second("Second Server", LAB);
    for (const auto* device :
         std::initializer_list<const fake::FakeDevice*>{&first, &renderer, &second})
        answers.push_back(answer(device->location(), device->udn()));
    fake::SsdpResponder responder(LAB, answers);

    upnp::DiscoveryLimits limits = quick_limits();
    limits.max_locations_per_sender = 64; // every answer in the lab comes from one address
    const auto result = upnp::discover_upnp_devices(limits);
    EXPECT_EQ(names(result.servers), (std::vector<std::string>{"First Server", "Second Server"}))
        << "listed, in order of arrival";
    EXPECT_EQ(names(result.renderers), std::vector<std::string>{"Lab Renderer"});
    EXPECT_GE(dripping.requests().size(), 1u) << "the dripping device was asked, and cut off";
}

TEST_F(Lab, AHostFloodingSilentLocationsCannotCrowdOutAnother) {
    // A hundred locations that accept and never answer, all from 10.213.0.1, and a valid server
    // answering from a second host. Room for twenty locations in all: without a bound per
    // sender the flood would take every place. (A hundred, not thousands: a burst much larger
    // overflows the socket's receive buffer and the kernel drops answers at random.)
    ASSERT_TRUE(fake::add_lab_address("10.213.0.2"));
    fake::FakeMediaServer broken("Broken", LAB);
    std::vector<fake::SsdpResponder::Answer> answers;
    for (int i = 0; i < 100; ++i) {
        const std::string path = "/flood" + std::to_string(i) + ".xml";
        broken.set_fault(path, {fake::Fault::Silence});
        answers.push_back(answer(broken.base_url() + path, "uuid:f" + std::to_string(i)));
    }
    fake::SsdpResponder flood(LAB, answers);
    fake::FakeMediaServer valid("Valid Server", LAB);
    fake::SsdpResponder other_host(LAB, {answer(valid.location(), "uuid:valid")}, "10.213.0.2");
    upnp::DiscoveryLimits limits = quick_limits();
    limits.max_locations = 20;
    const auto result = upnp::discover_upnp_devices(limits);
    EXPECT_EQ(names(result.servers), std::vector<std::string>{"Valid Server"});
}

TEST_F(Lab, AnswerFloodsAreBounded) {
    // A hundred and fifty made-up locations from one sender: only the first few of that sender
    // are kept.
    std::vector<fake::SsdpResponder::Answer> flood;
    for (int i = 0; i < 150; ++i)
        flood.push_back(answer("http://10.213.0.1:1/d" + std::to_string(i) + ".xml",
                               "uuid:d" + std::to_string(i)));
    {
        fake::SsdpResponder responder(LAB, flood);
        upnp::DiscoveryLimits limits = quick_limits();
        const auto found = upnp::discover_ssdp_on({LAB}, limits);
        ASSERT_EQ(found.responses.size(), upnp::MAX_LOCATIONS_PER_SENDER);
        EXPECT_EQ(found.responses[0].location, "http://10.213.0.1:1/d0.xml");
    }
    {
        fake::SsdpResponder responder(LAB, flood);
        upnp::DiscoveryLimits limits = quick_limits();
        limits.max_locations_per_sender = 1000;
        limits.max_locations = 40;
        EXPECT_EQ(upnp::discover_ssdp_on({LAB}, limits).responses.size(), 40u);
    }
    // Repeats of one location are kept only up to the answer cap; a new location still counts.
    std::vector<fake::SsdpResponder::Answer> repeats(
        100, answer("http://10.213.0.1:1/same.xml", "uuid:same"));
    repeats.push_back(answer("http://10.213.0.1:1/late.xml", "uuid:late"));
    {
        fake::SsdpResponder responder(LAB, repeats);
        upnp::DiscoveryLimits limits = quick_limits();
        limits.max_answers = 20;
        const auto found = upnp::ssdp_search_on_interface(LAB, limits);
        ASSERT_EQ(found.size(), 21u);
        EXPECT_EQ(found.back().location, "http://10.213.0.1:1/late.xml");
    }
}

} // namespace
