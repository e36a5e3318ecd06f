// Reading description documents over HTTP and sorting devices into servers and renderers.

#include "upnp/discovery.h"
#include "upnp/error.h"

#include <gtest/gtest.h>

#include "fake_devices.h"

namespace {

std::string description(const std::string& body) {
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + body +
           "</root>";
}

// The texts go in unescaped, so callers pass only strings that are valid inside XML. The embedded
// argument is zero or more finished device elements joined together, which lets one call nest the
// result of others.
std::string device(const std::string& type, const std::string& name,
                   const std::vector<std::string>& services, const std::string& embedded = "") {
    std::string xml = "<device><deviceType>" + type + "</deviceType><friendlyName>" + name +
                      "</friendlyName><serviceList>";
    // Numbering restarts for each device and follows the order of its services: {AVT_SERVICE,
    // RC_SERVICE} gives /ctl/0 and /ctl/1.
    int n = 0;
    for (const auto& s : services)
        xml += "<service><serviceType>" + s + "</serviceType><controlURL>/ctl/" +
               std::to_string(n++) + "</controlURL></service>";
    xml += "</serviceList>";
    if (!embedded.empty())
        xml += "<deviceList>" + embedded + "</deviceList>";
    return xml + "</device>";
}

// Stands in for a finished search, so classification runs without multicast. Responses keep the
// order of the locations, and the order of the expected servers depends on that.
upnp::SSDPDiscovery answers(const std::vector<std::string>& locations) {
    upnp::SSDPDiscovery d;
    d.interfaces = {"10.0.0.1"};
    for (const auto& l : locations)
        // The fakes answer from loopback, where their descriptions are.
        d.responses.push_back({l, "", "", "", "127.0.0.1", "10.0.0.1"});
    return d;
}

std::vector<std::string> names(const std::vector<upnp::UPnPDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.friendly_name);
    return out;
}

// The Box root is neither kind, yet its embedded devices are still considered. A device needs both
// the matching type and the required services: "Version two" fails on its type, "Only CD2" on its
// service version, and "No RC" lacks the second renderer service.
TEST(Classify, ServersAndRenderersByTypeAndServices) {
    fake::FakeMediaServer host("unused");
    const std::string cd1 = upnp::CONTENT_SERVICE;
    const std::string cd2 = "urn:schemas-upnp-org:service:ContentDirectory:2";
    host.set_description(description(device(
        "urn:schemas-upnp-org:device:Basic:1", "Box", {},
        device(upnp::MEDIA_SERVER_TYPE, "Good server", {cd1}) +
            device("urn:schemas-upnp-org:device:MediaServer:2", "Version two", {cd1}) +
            device(upnp::MEDIA_SERVER_TYPE, "Only CD2", {cd2}) +
            device(upnp::MEDIA_RENDERER_TYPE, "No RC", {upnp::AVT_SERVICE}) +
            device(upnp::MEDIA_RENDERER_TYPE, "Player", {upnp::AVT_SERVICE, upnp::RC_SERVICE}) +
            device(upnp::MEDIA_SERVER_TYPE, "Twin", {cd1}) +
            device(upnp::MEDIA_SERVER_TYPE, "Twin", {cd1, "urn:x:extra:1"}))));
    // Same friendly name as the twins above but at another location, so it has to survive as a
    // separate server.
    fake::FakeMediaServer other("Twin");
    other.set_description(description(device(upnp::MEDIA_SERVER_TYPE, "Twin", {cd1})));
    fake::FakeMediaServer broken("broken");
    broken.set_description("<root><device>");

    // The unreachable address and the truncated document contribute no devices and don't stop the
    // locations after them from being read.
    const auto result =
        upnp::classify_devices(answers({host.location(), "http://127.0.0.1:1/unreachable.xml",
                                        broken.location(), other.location()}));
    EXPECT_EQ(result.interfaces, std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(names(result.servers), (std::vector<std::string>{"Good server", "Twin", "Twin"}));
    EXPECT_EQ(names(result.renderers), std::vector<std::string>{"Player"});
    // The second "Twin" of one description replaced the first at its position.
    EXPECT_EQ(result.servers[1].services.size(), 2u);
    EXPECT_EQ(result.servers[1].location, host.location());
    EXPECT_EQ(result.servers[2].location, other.location());
    // The embedded renderer carries the root's description URL, control URLs resolved against it.
    EXPECT_EQ(result.renderers[0].location, host.location());
    // AVT_SERVICE is the first service listed for "Player", hence index 0.
    EXPECT_EQ(*result.renderers[0].service_url(upnp::AVT_SERVICE), host.base_url() + "/ctl/0");
}

TEST(Classify, DescriptionFetchedFromTheFakeDevice) {
    fake::FakeRenderer renderer("Living Room");
    const auto devices = upnp::parse_device_description(renderer.location());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].friendly_name, "Living Room");
    EXPECT_EQ(*devices[0].service_url(upnp::AVT_SERVICE), renderer.control_url(upnp::AVT_SERVICE));
    EXPECT_EQ(renderer.requests().at(0).header("User-Agent"), "Tovalis/1.2");
    // An HTTP error status yields an empty list, not an exception.
    renderer.set_fault("/description.xml", {fake::Fault::Status500});
    EXPECT_TRUE(upnp::parse_device_description(renderer.location()).empty());
}

// Unlike a truncated description, which is skipped, excessive nesting throws out of
// classify_devices and no partial result is returned.
TEST(Classify, DeeplyNestedDescriptionEndsTheRun) {
    fake::FakeMediaServer host("deep");
    // Deep enough to exhaust a recursive reader, small enough to stay under the description cap.
    std::string xml = "<root>";
    // Each level adds 20 opening and 22 closing characters, so 20000 levels make 840,013 bytes
    // with the root tags, and 40,000 elements nested below the root.
    for (int i = 0; i < 20000; ++i)
        xml += "<device><deviceList>";
    for (int i = 0; i < 20000; ++i)
        xml += "</deviceList></device>";
    host.set_description(xml + "</root>");
    EXPECT_THROW(upnp::classify_devices(answers({host.location()})), upnp::Error);
}

} // namespace
