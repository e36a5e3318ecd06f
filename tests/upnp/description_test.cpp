/*
 * Checks the text-handling half of discovery on literal strings, with no sockets: the search
 * request, the parsing of its answers, the choice of local addresses, and the reading of device
 * descriptions. The description tests pass a document together with the URL it supposedly came
 * from, since relative control URLs are resolved against that URL. Malformed input has two
 * outcomes that callers must tell apart: unreadable or device-free documents give an empty list,
 * while extreme nesting or an unresolvable control URL throws upnp::Error.
 */
#include "upnp/discovery.h"
#include "upnp/error.h"

#include <gtest/gtest.h>

namespace {

// The path has a directory, so the two relative forms differ: "/a" replaces the whole path, while
// "b/ctl" lands under /dev/.
const std::string LOCATION = "http://10.0.0.2:8200/dev/desc.xml";

std::string service(const std::string& type, const std::string& control) {
    return "<service><serviceType>" + type + "</serviceType><controlURL>" + control +
           "</controlURL></service>";
}

// The lines take 21, 28, 22, 7 and 14 bytes with their line ends, and the closing blank line adds
// 2, making 94.
TEST(SsdpRequest, Is94BytesExactly) {
    const std::string request = upnp::ssdp_search_request();
    EXPECT_EQ(request.size(), 94u);
    EXPECT_EQ(request, "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                       "MAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n");
}

TEST(SsdpResponse, HeaderParsing) {
    // Names are lower-cased and trimmed, and the split is at the first colon only, so the USN
    // value keeps its own colons. The blank line doesn't end the parsing: SERVER after it still
    // counts, while "Bad line", having no colon, is dropped. That leaves four entries.
    const auto h = upnp::parse_ssdp_response(
        "HTTP/1.1 200 OK\r\nLocation: http://10.0.0.2:8200/desc.xml\r\nst : upnp:rootdevice\r\n"
        "USN:uuid:1::x\r\n\r\nBad line\r\nSERVER:  Linux  \r\n");
    EXPECT_EQ(h.at("location"), "http://10.0.0.2:8200/desc.xml");
    EXPECT_EQ(h.at("st"), "upnp:rootdevice");
    EXPECT_EQ(h.at("usn"), "uuid:1::x");
    EXPECT_EQ(h.at("server"), "Linux");
    EXPECT_EQ(h.size(), 4u);
}

TEST(SsdpResponse, LineFeedsAloneLaterLinesWinAndStatusLineSkipped) {
    // Names differing only in case share one key, so the last line overwrites the one before it,
    // and the port's colon stays in the value.
    const auto h = upnp::parse_ssdp_response(
        "LOCATION: http://ignored/\nLOCATION: http://first/\nlocation: http://second:80/x\n");
    EXPECT_EQ(h.at("location"), "http://second:80/x");
}

// Stray bytes are removed from names as well as values: without 0xff the name reads "location"
// again, and the incomplete 0xc3 goes while the slash after it stays.
TEST(SsdpResponse, InvalidUtf8IsDropped) {
    const auto h = upnp::parse_ssdp_response("HTTP/1.1 200 OK\r\nLOCA\xff"
                                             "TION: http://a\xc3/\r\n");
    EXPECT_EQ(h.at("location"), "http://a/");
    // A header with no value keeps its key, mapped to an empty string.
    const auto empty = upnp::parse_ssdp_response("HTTP/1.1 200 OK\r\nLOCATION:\r\n");
    EXPECT_EQ(empty.at("location"), "");
}

TEST(LocalAddresses, FilteredDeduplicatedSortedAsText) {
    EXPECT_EQ(upnp::usable_ipv4_addresses({"192.168.1.9", "127.0.0.1", "192.168.1.10",
                                           "169.254.3.4", "0.0.0.0", "192.168.1.9", "fe80::1",
                                           "::1", "not an address", "8.8.4.4", "10.0.0.300"}),
              (std::vector<std::string>{"192.168.1.10", "192.168.1.9", "8.8.4.4"}));
    EXPECT_TRUE(upnp::usable_ipv4_addresses({"127.0.1.1", "169.254.0.1"}).empty());
}

TEST(Description, RootThenEmbeddedInPreOrder) {
    const std::string xml =
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
        "<URLBase>http://elsewhere:1/</URLBase>"
        "<device><deviceType>urn:x:device:Root:1</deviceType><friendlyName>Root</friendlyName>"
        "<manufacturer>M</manufacturer><modelName>N</modelName>"
        "<serviceList>" +
        service("urn:svc:A:1", "/a") + service("urn:svc:B:1", "b/ctl") +
        service("urn:svc:A:1", "http://other:9/a2") +
        "<service><serviceType>urn:svc:C:1</serviceType></service>"
        "<service><controlURL>/d</controlURL></service></serviceList>"
        "<deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<friendlyName>Child</friendlyName><deviceList><device><friendlyName>Grandchild</"
        "friendlyName>"
        "</device></deviceList></device>"
        "<other><friendlyName>not a device</friendlyName></other>"
        "<device><friendlyName>Second child</friendlyName></device></deviceList>"
        "</device></root>";
    // Each device is followed by its whole subtree before its next sibling, so Grandchild precedes
    // "Second child". The element named other sits in the device list but yields no device.
    const auto devices = upnp::parse_device_description_document(LOCATION, xml);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].friendly_name, "Root");
    EXPECT_EQ(devices[0].manufacturer, "M");
    EXPECT_EQ(devices[0].model_name, "N");
    EXPECT_EQ(devices[1].friendly_name, "Child");
    EXPECT_EQ(devices[2].friendly_name, "Grandchild");
    EXPECT_EQ(devices[3].friendly_name, "Second child");
    for (const auto& d : devices)
        EXPECT_EQ(d.location, LOCATION);
    // The second urn:svc:A:1 replaces the first. URLBase has no effect: b/ctl resolves against
    // LOCATION. The services missing a type or a control URL are left out.
    const upnp::ServiceMap expected = {{"urn:svc:A:1", "http://other:9/a2"},
                                       {"urn:svc:B:1", "http://10.0.0.2:8200/dev/b/ctl"}};
    EXPECT_EQ(devices[0].services, expected);
    EXPECT_TRUE(devices[1].services.empty());
    // A missing deviceType leaves an empty string and doesn't exclude the device.
    EXPECT_EQ(devices[2].device_type, "");
}

TEST(Description, UnreadableDocumentsGiveNoDevices) {
    EXPECT_TRUE(upnp::parse_device_description_document(LOCATION, "<root><device>").empty());
    EXPECT_TRUE(upnp::parse_device_description_document(LOCATION, "").empty());
    EXPECT_TRUE(upnp::parse_device_description_document(LOCATION, "<root><x/></root>").empty());
    // The first element called device counts, the root included.
    EXPECT_EQ(upnp::parse_device_description_document(
                  LOCATION, "<device><friendlyName>R</friendlyName></device>")
                  .at(0)
                  .friendly_name,
              "R");
}

// Byte 0xe9 is é in ISO-8859-1 and comes out as the two UTF-8 bytes 0xc3 0xa9, so names are UTF-8
// whatever the document declared.
TEST(Description, NonUtf8EncodingDeclarationIsHonoured) {
    const auto devices = upnp::parse_device_description_document(
        LOCATION, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root><device>"
                  "<friendlyName>Caf\xe9</friendlyName></device></root>");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].friendly_name, "Caf\xc3\xa9");
}

TEST(Description, DeepNestingEndsWithErrorNotCrash) {
    std::string xml = "<root>";
    // Makes 200,000 nested elements, about 4.2 MB, handed directly to the parser so that no
    // download limit is involved.
    const int levels = 100000;
    for (int i = 0; i < levels; ++i)
        xml += "<device><deviceList>";
    for (int i = 0; i < levels; ++i)
        xml += "</deviceList></device>";
    xml += "</root>";
    EXPECT_THROW(upnp::parse_device_description_document(LOCATION, xml), upnp::Error);
}

// The leading // starts a host part and its bracket is never closed, so the reference can't be
// resolved. One such URL fails the whole document, whereas a service with no control URL is merely
// skipped.
TEST(Description, UnparsableControlUrlEndsWithError) {
    const std::string xml = "<root><device><serviceList>" + service("urn:svc:A:1", "//[bad/x") +
                            "</serviceList></device></root>";
    EXPECT_THROW(upnp::parse_device_description_document(LOCATION, xml), upnp::Error);
}

} // namespace
