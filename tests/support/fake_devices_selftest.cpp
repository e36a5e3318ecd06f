// Checks the fake devices themselves. The SSDP cases send multicast, so they run only inside a
// private network namespace that owns 10.213.0.1 and skip anywhere else:
//   tests/lab/netns-run ./fake_devices_selftest

#include "fake_devices.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// These strings serve as the XML namespace of the action element, as the part of SOAPAction before
// the "#", and as the key given to control_url(), so a change here reaches all three uses.
constexpr const char* kCds = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr const char* kAvt = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRc = "urn:schemas-upnp-org:service:RenderingControl:1";

// The transport outcome and the HTTP outcome are kept apart: an HTTP 500 still leaves code at
// CURLE_OK, because http() does not ask libcurl to treat error statuses as failures. When no
// response arrives, status stays 0.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl may deliver one body in several pieces, so each piece is appended. The return value must
// equal size * n; any other count makes libcurl abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// An empty soap_action selects a plain GET and ignores body; otherwise the request becomes a POST.
// The caller supplies the quotes around the action, as soap() does.
Reply http(const std::string& url, const std::string& soap_action = "",
           const std::string& body = "", long timeout_ms = 5000) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // Stops libcurl from using signals for its timeouts, which matters because one test calls this
    // function from a std::async thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (!soap_action.empty()) {
        headers = curl_slist_append(headers, "Content-Type: text/xml; charset=\"utf-8\"");
        headers = curl_slist_append(headers, ("SOAPAction: " + soap_action).c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // CURLOPT_POSTFIELDS keeps only the pointer, so body has to stay alive until
        // curl_easy_perform() returns. The explicit size on the next line saves libcurl from
        // measuring the text with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle refers to the header list during the transfer, so the list is freed only
    // afterwards. For a GET it is still null, which curl_slist_free_all() accepts.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// Arguments become child elements in vector order, so a test controls both their order and which
// ones are left out. Values are escaped but names are inserted as given: {"CurrentURI", "a&b"}
// becomes <CurrentURI>a&amp;b</CurrentURI>.
std::string soap_body(const std::string& service, const std::string& action,
                      const std::vector<std::pair<std::string, std::string>>& args) {
    std::string xml = "<?xml version=\"1.0\"?>\r\n<s:Envelope "
                      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                      action + " xmlns:u=\"" + service + "\">";
    for (const auto& [k, v] : args) {
        xml += "<" + k + ">" + fake::xml_escape(v) + "</" + k + ">";
    }
    return xml + "</u:" + action + "></s:Body></s:Envelope>";
}

// Sends the action to the device's own control URL for that service, with a quoted header value
// such as "urn:schemas-upnp-org:service:AVTransport:1#Play". The same service string is used as
// the body's namespace, so header and body agree.
Reply soap(const fake::FakeDevice& device, const std::string& service, const std::string& action,
           const std::vector<std::pair<std::string, std::string>>& args = {},
           long timeout_ms = 5000) {
    return http(device.control_url(service), "\"" + service + "#" + action + "\"",
                soap_body(service, action, args), timeout_ms);
}

// A count of 0 asks for everything from start onwards, subject to the server's page limit. The
// Paging test relies on this default.
Reply browse(const fake::FakeMediaServer& server, const std::string& id, int start = 0,
             int count = 0, const std::string& flag = "BrowseDirectChildren") {
    return soap(server, kCds, "Browse",
                {{"ObjectID", id},
                 {"BrowseFlag", flag},
                 {"Filter", "*"},
                 {"StartingIndex", std::to_string(start)},
                 {"RequestedCount", std::to_string(count)},
                 {"SortCriteria", ""}});
}

// Response text of an element in an answer (escaped as sent).
std::string element(const std::string& xml, const std::string& name) {
    // Only an opening tag without attributes matches, so a self-closing element or one with
    // attributes is reported as absent.
    const auto open = xml.find("<" + name + ">");
    if (open == std::string::npos) {
        // This marker lets a test tell a missing element from one that is present but empty, which
        // yields "".
        return "<absent>";
    }
    // The 2 covers "<" and ">". For "Result" found at offset 10, the text starts at 10 + 6 + 2 =
    // 18. If the closing tag is missing, the find below returns npos and substr() runs to the end
    // of the answer.
    const auto start = open + name.size() + 2;
    return xml.substr(start, xml.find("</" + name + ">", start) - start);
}

// Sends raw bytes on a fresh connection; returns everything read until close or timeout.
std::string raw_exchange(int port, const std::string& bytes, int timeout_ms = 3000) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // A refused connection yields a marker text, so a later check on the status line fails with a
    // readable value.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "<connect failed>";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // If the server keeps the connection open, this loop runs for the whole timeout_ms. That is
    // why most callers send "Connection: close" on their last request.
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in 50 ms slices lets the loop look at the deadline regularly, so it overshoots
        // by about one slice at most. A timeout and a poll error are both simply retried.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the peer closed and a negative value is an error. Either way the bytes
        // gathered so far are returned, which the truncation check depends on.
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
}

// Splits at the first blank line and skips its four bytes. Without a blank line the result is
// empty. Transfer encodings are not undone, so the size is that of the bytes on the wire.
std::string reply_body(const std::string& raw) {
    const auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? "" : raw.substr(end + 4);
}

// Makes n objects with ids t0 to t(n-1); n = 2 gives t0 and t1. The id also appears in the
// resource URL, so searching an answer for "t2" covers both places. Fields not set here keep their
// FakeObject defaults.
std::vector<fake::FakeObject> tracks(int n) {
    std::vector<fake::FakeObject> out;
    for (int i = 0; i < n; ++i) {
        fake::FakeObject o;
        o.id = "t" + std::to_string(i);
        o.title = "Track " + std::to_string(i);
        o.resource = "http://127.0.0.1/t" + std::to_string(i) + ".mp3";
        out.push_back(o);
    }
    return out;
}

// The name contains "&" on purpose, so the description check also proves that the device escapes
// text it places in XML.
TEST(FakeDevice, ServesDescription) {
    fake::FakeMediaServer server("Kitchen & Co");
    EXPECT_EQ(server.location(), server.base_url() + "/description.xml");
    EXPECT_EQ(server.content_url(), server.base_url() + "/ctl/ContentDirectory");
    const Reply r = http(server.location());
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"), std::string::npos);
    EXPECT_NE(r.body.find("<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"),
              std::string::npos);
    EXPECT_NE(r.body.find("<friendlyName>Kitchen &amp; Co</friendlyName>"), std::string::npos);
    EXPECT_NE(r.body.find("<manufacturer>Tovalis Tests</manufacturer>"), std::string::npos);
    EXPECT_NE(r.body.find("<UDN>" + server.udn() + "</UDN>"), std::string::npos);
    EXPECT_NE(r.body.find("<controlURL>/ctl/ContentDirectory</controlURL>"), std::string::npos);
    // ASSERT is needed here because the next lines index element 0; with EXPECT an empty record
    // would be read out of bounds.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/description.xml");

    // A description set by the test is sent unchanged and replaces the generated one from the next
    // request on.
    server.set_description("<root>verbatim</root>");
    EXPECT_EQ(http(server.location()).body, "<root>verbatim</root>");

    // The explicit length of 4 is required because the data contains a zero byte; without it the
    // string would end after two bytes. The fetch below adds a query, showing that serve() paths
    // match without it.
    server.serve("/art.jpg", "image/jpeg", std::string("\xFF\xD8\x00\x01", 4));
    EXPECT_EQ(http(server.base_url() + "/art.jpg?size=1").body, std::string("\xFF\xD8\x00\x01", 4));
    EXPECT_EQ(http(server.base_url() + "/nothing").status, 404);
}

// The request is written by hand because libcurl would choose its own header names and order.
// Mixed case, padded values and a query in the path show what is kept and what is trimmed.
TEST(FakeDevice, RecordsRequestsAsSent) {
    fake::FakeMediaServer server;
    server.set_folder("0", tracks(2));
    // Filter is deliberately left out, so that the last check can ask for an argument that was not
    // sent.
    const std::string body = soap_body(kCds, "Browse",
                                       {{"ObjectID", "0"},
                                        {"BrowseFlag", "BrowseDirectChildren"},
                                        {"StartingIndex", "0"},
                                        {"RequestedCount", "0"}});
    const std::string request =
        "POST /ctl/ContentDirectory?x=1 HTTP/1.1\r\n"
        "HOST: 127.0.0.1\r\n"
        "content-type: text/xml; charset=\"utf-8\"\r\n"
        "SOAPACTION: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"\r\n"
        "Accept-Encoding: gzip\r\n"
        "X-Zeta:  spaced value \r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "Connection: close\r\n\r\n" +
        body;
    const std::string raw = raw_exchange(server.port(), request);
    // rfind(text, 0) can match only at offset 0, so comparing the result with 0 is a "starts with"
    // test. The same form is used throughout the tests.
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("Content-Type: text/xml; charset=\"utf-8\""), std::string::npos);
    // The request offers gzip, but the fake must answer uncompressed; otherwise the text searches
    // on the raw bytes below would find nothing.
    EXPECT_EQ(raw.find("Content-Encoding"), std::string::npos);
    const std::string answer = reply_body(raw);
    EXPECT_NE(answer.find(
                  "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"),
              std::string::npos);
    EXPECT_EQ(element(answer, "NumberReturned"), "2");
    EXPECT_EQ(element(answer, "TotalMatches"), "2");
    // The DIDL document travels as escaped text inside Result, hence "&lt;" rather than "<".
    EXPECT_EQ(element(answer, "Result").rfind("&lt;DIDL-Lite", 0), 0u);

    const auto recorded = server.soap_requests("Browse");
    ASSERT_EQ(recorded.size(), 1u);
    const auto& r = recorded[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/ctl/ContentDirectory?x=1");
    EXPECT_EQ(r.body, body);
    // Header names keep the case and order in which they were sent, while spaces around the value
    // are dropped: "X-Zeta:  spaced value " is recorded as "spaced value".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"HOST", "127.0.0.1"},
        {"content-type", "text/xml; charset=\"utf-8\""},
        {"SOAPACTION", "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\""},
        {"Accept-Encoding", "gzip"},
        {"X-Zeta", "spaced value"},
        {"Content-Length", std::to_string(body.size())},
        {"Connection", "close"}};
    EXPECT_EQ(r.headers, expected);
    // Lookup through header() ignores case, although the recorded name is SOAPACTION.
    EXPECT_EQ(r.header("soapaction"), "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"");
    EXPECT_EQ(r.soap_action(), "Browse");
    EXPECT_EQ(r.soap_service(), kCds);
    EXPECT_EQ(r.argument("BrowseFlag"), "BrowseDirectChildren");
    EXPECT_EQ(r.argument("Filter"), "");
}

// Works on a hand-filled RecordedRequest, so no server is involved. The neighbours
// CurrentURIMetaData and CurrentURIx share a prefix with CurrentURI and must not be taken for it.
TEST(FakeDevice, ArgumentUnescapes) {
    fake::RecordedRequest r;
    r.body = "<a><CurrentURI>http://x/?a=1&amp;b=&lt;2&gt;&quot;&#x27;&apos;&#65;</CurrentURI>"
             "<CurrentURIMetaData/><CurrentURIx>no</CurrentURIx></a>";
    // Covers named, hexadecimal and decimal references: &#x27; and &apos; both become an
    // apostrophe, and &#65; becomes "A".
    EXPECT_EQ(r.argument("CurrentURI"), "http://x/?a=1&b=<2>\"''A");
    // A self-closing element and a missing one both give an empty string, so argument() alone
    // cannot tell them apart.
    EXPECT_EQ(r.argument("CurrentURIMetaData"), "");
    EXPECT_EQ(r.argument("Missing"), "");
}

// All three requests go out in one write before any answer is read, so the server has to keep the
// bytes left over after the first request. Only the last asks to close, which ends raw_exchange()
// without waiting for its timeout.
TEST(FakeDevice, KeepAliveAndPipelining) {
    fake::FakeMediaServer server;
    const std::string get = "GET /description.xml HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string raw = raw_exchange(
        server.port(),
        get + get + "GET /description.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::size_t answers = 0;
    // Searching again from pos + 1 moves past the match just counted; starting from pos would find
    // the same one for ever.
    for (auto pos = raw.find("HTTP/1.1 200 OK"); pos != std::string::npos;
         pos = raw.find("HTTP/1.1 200 OK", pos + 1)) {
        ++answers;
    }
    EXPECT_EQ(answers, 3u);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(FakeDevice, RecordsLargeAndChunkedBodies) {
    fake::FakeRenderer renderer;
    // Large enough for libcurl to ask for "100 Continue" first.
    const std::string uri = "http://h/" + std::string(300000, 'a');
    const Reply r =
        soap(renderer, kAvt, "SetAVTransportURI", {{"InstanceID", "0"}, {"CurrentURI", uri}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(renderer.current_uri(), uri);
    ASSERT_EQ(renderer.requests().size(), 1u);
    // Compares the whole recorded body with a freshly built one, so a body cut short or joined
    // wrongly from several reads would show up here.
    EXPECT_EQ(renderer.requests()[0].body,
              soap_body(kAvt, "SetAVTransportURI", {{"InstanceID", "0"}, {"CurrentURI", uri}}));

    // The chunks hold 5 bytes, "<a>b<", and 3 bytes, "/a>", so the split falls inside a closing
    // tag. Joined without their size lines they give the 8 bytes "<a>b</a>".
    const std::string raw = raw_exchange(
        renderer.port(), "POST /ctl/AVTransport HTTP/1.1\r\nHost: x\r\nSOAPAction: \"" +
                             std::string(kAvt) +
                             "#Play\"\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                             "5\r\n<a>b<\r\n3\r\n/a>\r\n0\r\n\r\n");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK", 0), 0u) << raw;
    ASSERT_EQ(renderer.requests().size(), 2u);
    EXPECT_EQ(renderer.requests()[1].body, "<a>b</a>");
    // The body does not mention Play, so reaching this state shows that the action is taken from
    // the SOAPAction header.
    EXPECT_EQ(renderer.transport_state(), "PLAYING");
}

TEST(FakeDevice, RecordsOtherMethods) {
    fake::FakeRenderer renderer;
    const std::string raw = raw_exchange(
        renderer.port(), "SUBSCRIBE /evt/AVTransport HTTP/1.1\r\nHOST: x\r\nCALLBACK: "
                         "<http://127.0.0.1:1/>\r\nNT: upnp:event\r\nTIMEOUT: Second-300\r\n\r\n");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("SID: uuid:"), std::string::npos);
    EXPECT_NE(raw.find("TIMEOUT: Second-300"), std::string::npos);
    ASSERT_EQ(renderer.requests().size(), 1u);
    EXPECT_EQ(renderer.requests()[0].method, "SUBSCRIBE");
    EXPECT_EQ(renderer.requests()[0].header("NT"), "upnp:event");

    // An unknown method is refused with 501, yet it is still recorded, including the 3-byte body
    // announced by Content-Length.
    const std::string bad =
        raw_exchange(renderer.port(), "BREW /pot HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(bad.rfind("HTTP/1.1 501", 0), 0u) << bad;
    ASSERT_EQ(renderer.requests().size(), 2u);
    EXPECT_EQ(renderer.requests()[1].body, "abc");
}

TEST(FakeMediaServer, Paging) {
    fake::FakeMediaServer server;
    server.set_folder("0", tracks(5));
    // Starting at index 3 of 5 with no count leaves t3 and t4, so 2 are returned. TotalMatches
    // stays at 5 because it describes the folder and not the page.
    Reply r = browse(server, "0", 3, 0);
    EXPECT_EQ(element(r.body, "NumberReturned"), "2");
    EXPECT_EQ(element(r.body, "TotalMatches"), "5");
    EXPECT_NE(r.body.find("t3"), std::string::npos);
    EXPECT_EQ(r.body.find("t2"), std::string::npos);

    r = browse(server, "0", 1, 2);
    EXPECT_EQ(element(r.body, "NumberReturned"), "2");

    // The limit caps a request even when it asks for everything, which forces a client to page: 2
    // of 5 come back.
    server.set_page_limit(2);
    r = browse(server, "0", 0, 0);
    EXPECT_EQ(element(r.body, "NumberReturned"), "2");
    EXPECT_EQ(element(r.body, "TotalMatches"), "5");
    // Only t4 is left from index 4, so 1 is returned although 10 were asked for and the limit is
    // 2. Index 9 lies past the end and gives an empty page instead of an error.
    r = browse(server, "0", 4, 10);
    EXPECT_EQ(element(r.body, "NumberReturned"), "1");
    r = browse(server, "0", 9, 10);
    EXPECT_EQ(element(r.body, "NumberReturned"), "0");

    // The reported total is independent of the real content: 42 is sent for a folder of 5, and -2
    // leaves the element out altogether.
    server.set_reported_total(42);
    EXPECT_EQ(element(browse(server, "0").body, "TotalMatches"), "42");
    server.set_reported_total(-2);
    EXPECT_EQ(element(browse(server, "0").body, "TotalMatches"), "<absent>");
}

TEST(FakeMediaServer, DidlAndRawAnswers) {
    fake::FakeMediaServer server;
    fake::FakeObject album;
    album.container = true;
    album.id = "a1";
    album.title = "Rock & Roll";
    fake::FakeObject track;
    track.id = "t1";
    track.title = "One";
    track.artist = "Band";
    track.album = "Rock & Roll";
    track.track_number = "3";
    track.resource = "http://h/1.mp3";
    track.duration = "0:03:00.000";
    server.set_folder("0", {album, track});
    // Passing "0" as the parent matches the folder id, so this text can be compared exactly with
    // the server's own answer further down.
    const std::string didl = fake::didl_lite({album, track}, "0");
    EXPECT_NE(didl.find("<container id=\"a1\" parentID=\"0\" restricted=\"1\"><dc:title>Rock &amp; "
                        "Roll</dc:title><upnp:class>object.container.album.musicAlbum</upnp:class>"
                        "</container>"),
              std::string::npos)
        << didl;
    EXPECT_NE(didl.find("<upnp:originalTrackNumber>3</upnp:originalTrackNumber>"),
              std::string::npos);
    // The main resource writes duration before protocolInfo; the additional resources checked in
    // the next test use the opposite order. Both checks compare exact text, so attribute order
    // matters.
    EXPECT_NE(didl.find("<res duration=\"0:03:00.000\" protocolInfo=\"http-get:*:audio/mpeg:*\">"
                        "http://h/1.mp3</res>"),
              std::string::npos);
    // An unset creator produces no element at all, not an empty one.
    EXPECT_EQ(didl.find("dc:creator"), std::string::npos);
    EXPECT_EQ(element(browse(server, "0").body, "Result"), fake::xml_escape(didl));

    // Hand-written DIDL is still escaped and wrapped in a Browse answer, but no counts are sent
    // with it. The raw variant further down replaces the entire response body, envelope included.
    server.set_folder_didl("x", "<DIDL-Lite>odd</DIDL-Lite>");
    Reply r = browse(server, "x");
    EXPECT_EQ(element(r.body, "Result"), "&lt;DIDL-Lite&gt;odd&lt;/DIDL-Lite&gt;");
    EXPECT_EQ(element(r.body, "NumberReturned"), "<absent>");
    EXPECT_EQ(element(r.body, "TotalMatches"), "<absent>");

    server.set_folder_raw_answer("y", "whatever bytes");
    EXPECT_EQ(browse(server, "y").body, "whatever bytes");

    // An id that was not registered gives a SOAP fault, with HTTP status 500 and UPnP error 701.
    r = browse(server, "nope");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(element(r.body, "errorCode"), "701");
    EXPECT_EQ(element(r.body, "errorDescription"), "No such object");

    // "t1" was added only as a child of folder "0", so metadata requests must also find objects
    // inside folders.
    r = browse(server, "t1", 0, 0, "BrowseMetadata");
    EXPECT_EQ(element(r.body, "NumberReturned"), "1");
}

// The expected order is the plain artist, then the role artists as listed, then the creator;
// resources run before, main, after. An empty duration, as for c.jpg, leaves the attribute out.
TEST(FakeMediaServer, RoleArtistsAndOtherResourcesInOrder) {
    fake::FakeObject track;
    track.id = "t";
    track.title = "T";
    track.artist = "Plain";
    track.creator = "Unknown";
    track.role_artists = {{"Performer", "P"}, {"AlbumArtist", "V"}};
    track.resource = "http://h/1.flac";
    track.protocol_info = "http-get:*:audio/flac:*";
    track.resources_before = {{"http://h/c.jpg", "http-get:*:image/jpeg:*", ""}};
    track.resources_after = {{"http://h/t.png", "xbmc.org:*:album.thumb:*", "0:00:01"}};
    const std::string didl = fake::didl_lite({track});
    EXPECT_NE(
        didl.find(
            "<upnp:artist>Plain</upnp:artist><upnp:artist role=\"Performer\">P</upnp:artist>"
            "<upnp:artist role=\"AlbumArtist\">V</upnp:artist><dc:creator>Unknown</dc:creator>"),
        std::string::npos)
        << didl;
    EXPECT_NE(didl.find("<res protocolInfo=\"http-get:*:image/jpeg:*\">http://h/c.jpg</res>"
                        "<res protocolInfo=\"http-get:*:audio/flac:*\">http://h/1.flac</res>"
                        "<res protocolInfo=\"xbmc.org:*:album.thumb:*\" "
                        "duration=\"0:00:01\">http://h/t.png</res>"),
              std::string::npos)
        << didl;
}

TEST(FakeRenderer, UnfetchableUrisGaplessEndsAndAnotherPort) {
    const std::string avt = "urn:schemas-upnp-org:service:AVTransport:1";
    fake::FakeRenderer renderer;
    // The list omits GetTransportInfo and GetPositionInfo, yet the test goes on to call both and
    // expects real answers.
    renderer.set_transport_actions({"SetAVTransportURI", "SetNextAVTransportURI", "Play"});
    renderer.set_unfetchable("http://gone/1.mp3");
    // args is taken by value so that InstanceID can be inserted at the front without changing the
    // caller's list.
    const auto act = [&](const std::string& action,
                         std::vector<std::pair<std::string, std::string>> args = {}) {
        args.insert(args.begin(), {"InstanceID", "0"});
        return soap(renderer, avt, action, args).body;
    };
    // Each call sends a real GetTransportInfo request, so the number of calls matters where the
    // renderer's state depends on being polled.
    const auto state = [&] { return element(act("GetTransportInfo"), "CurrentTransportState"); };
    act("SetAVTransportURI", {{"CurrentURI", "http://gone/1.mp3"}, {"CurrentURIMetaData", ""}});
    act("Play", {{"Speed", "1"}});
    // With an unfetchable URI, Play first appears to work: the first poll sees PLAYING, and later
    // polls see STOPPED. Merging or reordering these checks would change what they observe.
    EXPECT_EQ(state(), "PLAYING");
    EXPECT_EQ(state(), "STOPPED");
    EXPECT_EQ(state(), "STOPPED");
    EXPECT_EQ(element(act("GetPositionInfo"), "RelTime"), "0:00:00");

    act("SetAVTransportURI", {{"CurrentURI", "http://s/1.mp3"}, {"CurrentURIMetaData", ""}});
    act("Play", {{"Speed", "1"}});
    act("SetNextAVTransportURI", {{"NextURI", "http://s/2.mp3"}, {"NextURIMetaData", "m"}});
    renderer.set_position("0:03:59", "0:04:00");
    // With a next URI queued, the end of the track promotes that URI and its metadata to current,
    // empties the queue and keeps playing. The second end_track() finds nothing queued and
    // therefore stops.
    renderer.end_track();
    EXPECT_EQ(state(), "PLAYING");
    EXPECT_EQ(element(act("GetPositionInfo"), "TrackURI"), "http://s/2.mp3");
    EXPECT_EQ(renderer.current_metadata(), "m");
    EXPECT_EQ(renderer.next_uri(), "");
    renderer.end_track();
    EXPECT_EQ(state(), "STOPPED");

    // Both renderers are alive at once, so their ports must differ even though they announce the
    // same UDN. A client can thus be shown one device identity at two locations.
    fake::FakeRenderer again;
    again.set_udn(renderer.udn());
    EXPECT_NE(again.port(), renderer.port());
    EXPECT_NE(http(again.location()).body.find("<UDN>" + renderer.udn() + "</UDN>"),
              std::string::npos);
}

// A fault is set per action name or path, with a kind, a duration and a remaining count; -1 keeps
// it active until it is replaced or cleared. Setting a fault again for "Browse" replaces the
// earlier one, so the order of these blocks matters.
TEST(FakeDevice, Faults) {
    fake::FakeMediaServer server;
    server.set_folder("0", tracks(1));

    server.set_fault("Browse", {fake::Fault::Delay, 300ms, 1});
    auto start = Clock::now();
    Reply r = browse(server, "0");
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_EQ(r.status, 200);
    start = Clock::now();
    browse(server, "0");
    // The count of 1 was used up by the previous request. The 250 ms bound lies below the 300 ms
    // delay, so a second delayed answer could not pass.
    EXPECT_LT(Clock::now() - start, 250ms) << "remaining counts down";

    server.set_fault("Browse", {fake::Fault::Status500, 0ms, -1});
    r = browse(server, "0");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("<s:Fault>"), std::string::npos);
    EXPECT_EQ(r.body.find("UPnPError"), std::string::npos) << "a bare SOAP fault by default";
    // Giving the spec an error code turns the bare fault into a UPnPError one with code and
    // description, while the HTTP status remains 500.
    fake::FaultSpec upnp_error{fake::Fault::Status500, 0ms, -1};
    upnp_error.error_code = 501;
    upnp_error.error_description = "Action Failed";
    server.set_fault("Browse", upnp_error);
    r = browse(server, "0");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("<faultstring>UPnPError</faultstring>"), std::string::npos);
    EXPECT_NE(
        r.body.find("<errorCode>501</errorCode><errorDescription>Action Failed</errorDescription>"),
        std::string::npos);

    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is not a valid continuation byte, and FF
    // cannot occur in UTF-8 at all. The status stays 200, so only decoding the text reveals the
    // problem.
    server.set_fault("Browse", {fake::Fault::InvalidUtf8, 0ms, -1});
    r = browse(server, "0");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\xC3\x28"), std::string::npos);
    EXPECT_NE(r.body.find('\xFF'), std::string::npos);

    server.set_fault("Browse", {fake::Fault::Malformed, 0ms, -1});
    r = browse(server, "0");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<unclosed>"), std::string::npos);
    EXPECT_EQ(r.body.find("</s:Envelope>"), std::string::npos);

    server.set_fault("Browse", {fake::Fault::Truncated, 0ms, -1});
    r = browse(server, "0");
    // The headers announce more bytes than are sent before the connection closes, which libcurl
    // reports as a partial file.
    EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
    const std::string body = soap_body(kCds, "Browse", {{"ObjectID", "0"}});
    const std::string raw = raw_exchange(
        server.port(),
        "POST /ctl/ContentDirectory HTTP/1.1\r\nHost: x\r\nSOAPAction: \"" + std::string(kCds) +
            "#Browse\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto length_at = raw.find("Content-Length: ");
    ASSERT_NE(length_at, std::string::npos) << raw;
    // "Content-Length: " is 16 characters long, so the number starts there, and stoul() stops at
    // the carriage return. Division rounds down: an announced length of 801 would mean 400 bytes
    // received.
    const std::size_t announced = std::stoul(raw.substr(length_at + 16));
    EXPECT_EQ(reply_body(raw).size(), announced / 2);

    // For a plain GET the fault is keyed by path instead of by action. With a count of 1, the
    // second fetch succeeds again.
    server.set_fault("/description.xml", {fake::Fault::Status500, 0ms, 1});
    EXPECT_EQ(http(server.location()).status, 500);
    EXPECT_EQ(http(server.location()).status, 200);

    // The truncation fault on Browse is still active because its count is -1, so this success
    // depends on clear_faults().
    server.clear_faults();
    EXPECT_EQ(browse(server, "0").status, 200);

    server.set_fault("Browse", {fake::Fault::Silence, 0ms, -1});
    // The 300 ms limit is the client's own; the server sends nothing, so without a short limit
    // this call would wait the default 5 seconds.
    r = soap(server, kCds, "Browse", {{"ObjectID", "0"}}, 300);
    EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
}

TEST(FakeDevice, StopsQuicklyWhileSilencedOrDelayed) {
    for (const auto fault : {fake::Fault::Silence, fake::Fault::Delay}) {
        // Held by pointer so that the test can destroy the server at a chosen moment, while a
        // request is still waiting for its answer.
        auto server = std::make_unique<fake::FakeMediaServer>();
        server->set_folder("0", tracks(1));
        server->set_fault("Browse", {fault, 60s, -1});
        // The URL is copied out first and captured by value, because the background thread may
        // still be running after the server object is gone.
        const std::string url = server->content_url();
        auto pending = std::async(std::launch::async, [url] {
            return http(url, std::string("\"") + kCds + "#Browse\"",
                        soap_body(kCds, "Browse", {{"ObjectID", "0"}}), 10000);
        });
        // Destruction has to happen while the request is being held. Without this wait the server
        // could disappear before the client connects, and the result would be a connection error.
        ASSERT_TRUE(server->wait_for_requests(1, "Browse", 5s));
        const auto start = Clock::now();
        // The destructor must interrupt the wait: the configured time is 60 s and the client's
        // limit 10 s, but only 500 ms are allowed here.
        server.reset();
        EXPECT_LT(Clock::now() - start, 500ms);
        const Reply r = pending.get();
        // The connection closed before a single response byte was sent. A timeout code would mean
        // that the socket had stayed open after destruction.
        EXPECT_EQ(r.code, CURLE_GOT_NOTHING);
        EXPECT_NE(r.code, CURLE_OPERATION_TIMEDOUT);
    }
}

// Most of these renderers are destroyed without having received a request, so shutdown must be
// quick when idle too. The bound allows 25 ms per device on average, including the 10 fetches at i
// = 0, 20, up to 180.
TEST(FakeDevice, ManyDevicesComeAndGo) {
    const auto start = Clock::now();
    for (int i = 0; i < 200; ++i) {
        fake::FakeRenderer renderer;
        if (i % 20 == 0) {
            EXPECT_EQ(http(renderer.location()).status, 200);
        }
    }
    EXPECT_LT(Clock::now() - start, 5s);
}

// The steps build on one another: each expected state follows from the actions before it, and the
// request count near the end covers them all.
TEST(FakeRenderer, StateChanges) {
    fake::FakeRenderer renderer;
    EXPECT_EQ(renderer.control_url(kAvt), renderer.base_url() + "/ctl/AVTransport");
    EXPECT_EQ(renderer.control_url(kRc), renderer.base_url() + "/ctl/RenderingControl");
    EXPECT_EQ(renderer.transport_state(), "NO_MEDIA_PRESENT");
    Reply r = soap(renderer, kAvt, "SetAVTransportURI",
                   {{"InstanceID", "0"},
                    {"CurrentURI", "http://h/a.mp3?x=1&y=2"},
                    {"CurrentURIMetaData", ""}});
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<u:SetAVTransportURIResponse xmlns:u=\"" + std::string(kAvt) + "\">"),
              std::string::npos);
    EXPECT_EQ(renderer.current_uri(), "http://h/a.mp3?x=1&y=2");
    // The first URI moves the renderer from NO_MEDIA_PRESENT to STOPPED. Setting another one
    // during playback, further down, leaves it PLAYING.
    EXPECT_EQ(renderer.transport_state(), "STOPPED");
    soap(renderer, kAvt, "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    EXPECT_EQ(renderer.transport_state(), "PLAYING");
    soap(renderer, kAvt, "SetAVTransportURI", {{"InstanceID", "0"}, {"CurrentURI", "http://h/b"}});
    EXPECT_EQ(renderer.transport_state(), "PLAYING");
    soap(renderer, kAvt, "Pause", {{"InstanceID", "0"}});
    EXPECT_EQ(renderer.transport_state(), "PAUSED_PLAYBACK");
    r = soap(renderer, kAvt, "GetTransportInfo", {{"InstanceID", "0"}});
    EXPECT_EQ(element(r.body, "CurrentTransportState"), "PAUSED_PLAYBACK");
    EXPECT_EQ(element(r.body, "CurrentTransportStatus"), "OK");
    EXPECT_EQ(element(r.body, "CurrentSpeed"), "1");
    soap(renderer, kAvt, "Stop", {{"InstanceID", "0"}});
    EXPECT_EQ(renderer.transport_state(), "STOPPED");

    renderer.set_position("0:01:02", "0:04:00");
    // Removes a single element from later answers while its neighbours remain, which imitates
    // renderers that leave out optional values.
    renderer.omit_element("AbsTime");
    r = soap(renderer, kAvt, "GetPositionInfo", {{"InstanceID", "0"}});
    EXPECT_EQ(element(r.body, "Track"), "1");
    EXPECT_EQ(element(r.body, "RelTime"), "0:01:02");
    EXPECT_EQ(element(r.body, "TrackDuration"), "0:04:00");
    EXPECT_EQ(element(r.body, "TrackURI"), "http://h/b");
    EXPECT_EQ(element(r.body, "AbsTime"), "<absent>");

    soap(renderer, kRc, "SetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "57"}});
    EXPECT_EQ(renderer.volume(), 57);
    r = soap(renderer, kRc, "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}});
    EXPECT_NE(r.body.find("xmlns:u=\"" + std::string(kRc) + "\""), std::string::npos);
    EXPECT_EQ(element(r.body, "CurrentVolume"), "57");
    // The volume can be answered as arbitrary text, so that clients can be tested against a value
    // that is not a number.
    renderer.set_volume_text("loud");
    r = soap(renderer, kRc, "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}});
    EXPECT_EQ(element(r.body, "CurrentVolume"), "loud");

    // The answer's namespace follows the request's service version.
    r = http(renderer.control_url(kAvt),
             "\"urn:schemas-upnp-org:service:AVTransport:2#GetTransportInfo\"",
             soap_body("urn:schemas-upnp-org:service:AVTransport:2", "GetTransportInfo",
                       {{"InstanceID", "0"}}));
    EXPECT_NE(r.body.find("xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:2\""),
              std::string::npos);

    // Eleven calls reached the control URLs: two SetAVTransportURI, two GetTransportInfo, two
    // GetVolume, and one each of Play, Pause, Stop, GetPositionInfo and SetVolume. Adding a call
    // above means changing this number.
    EXPECT_EQ(renderer.soap_requests().size(), 11u);
    EXPECT_EQ(renderer.soap_requests("Play").size(), 1u);
    renderer.clear_requests();
    EXPECT_TRUE(renderer.requests().empty());

    // The third argument leaves out RenderingControl: its control URL is then empty, and the
    // description does not mention the service.
    fake::FakeRenderer bare("Bare", "127.0.0.1", false);
    EXPECT_EQ(bare.control_url(kRc), "");
    EXPECT_EQ(http(bare.location()).body.find("RenderingControl"), std::string::npos);
}

// --- SSDP, only inside a namespace that owns the test address -----------------------------

constexpr const char* kNsAddress = "10.213.0.1";

// Gates the SSDP tests. A failure to list the interfaces counts as "not there", so those tests
// skip instead of sending multicast.
bool have_namespace_address() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (auto* a = list; a != nullptr; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that must be checked before the
        // family is read.
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                        sizeof text);
            found = found || std::string(text) == kNsAddress;
        }
    }
    ::freeifaddrs(list);
    return found;
}

// Sends one M-SEARCH and collects answers for the full wait_ms without stopping early, so
// unexpected or duplicate answers also reach the caller's count.
std::vector<std::string> search(const std::string& st, int wait_ms) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so the kernel picks a free one, and the responders send their answers back
    // to it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, kNsAddress, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    // Selects the outgoing interface by its address; otherwise the routing table would decide
    // where the multicast goes.
    in_addr iface{};
    ::inet_pton(AF_INET, kNsAddress, &iface);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
    // A TTL of 1 keeps the datagram from being forwarded beyond the local network.
    const unsigned char ttl = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    ::inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    const std::string msg = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "
                            "\"ssdp:discover\"\r\nMX: 1\r\nST: " +
                            st + "\r\n\r\n";
    ::sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    std::vector<std::string> answers;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        char buf[2048];
        // Each recv() on a datagram socket returns one datagram, so every entry is one separate
        // answer. Anything beyond 2048 bytes would be cut off.
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            answers.emplace_back(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answers;
}

TEST(SsdpResponder, AnswersSearchesInNamespace) {
    if (!have_namespace_address()) {
        GTEST_SKIP() << "needs a private network namespace owning " << kNsAddress;
    }
    // Each entry holds the location, the search target, the USN and extra header text. The extra
    // text is inserted as given, so it must bring its own line ending.
    fake::SsdpResponder one(
        kNsAddress, {{"http://10.213.0.1:1/d.xml", "upnp:rootdevice", "uuid:one::upnp:rootdevice",
                      "X-Extra: 1\r\n"},
                     {"http://10.213.0.1:1/d.xml", "urn:schemas-upnp-org:device:MediaServer:1",
                      "uuid:one::urn:schemas-upnp-org:device:MediaServer:1", ""}});
    fake::SsdpResponder two(kNsAddress, {{"http://10.213.0.1:2/d.xml", "upnp:rootdevice",
                                          "uuid:two::upnp:rootdevice", ""}});
    const auto answers = search("ssdp:all", 400);
    // "ssdp:all" matches every entry: two from the first responder and one from the second. Both
    // responders must therefore receive the same multicast although they share an address.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(one.wait_for_search(1s));
    EXPECT_TRUE(two.wait_for_search(1s));
    ASSERT_EQ(one.received().size(), 1u);
    EXPECT_EQ(one.received()[0].rfind("M-SEARCH * HTTP/1.1\r\n", 0), 0u);
    bool saw_extra = false;
    for (const auto& a : answers) {
        EXPECT_EQ(
            a.rfind("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: ", 0), 0u);
        EXPECT_EQ(a.substr(a.size() - 4), "\r\n\r\n");
        if (a.find("X-Extra: 1\r\n") != std::string::npos) {
            saw_extra = true;
            // Extra headers come after the USN and directly before the blank line that ends the
            // answer.
            EXPECT_NE(
                a.find(
                    "ST: upnp:rootdevice\r\nUSN: uuid:one::upnp:rootdevice\r\nX-Extra: 1\r\n\r\n"),
                std::string::npos);
        }
    }
    EXPECT_TRUE(saw_extra);
    // Times both construction and destruction of a responder that receives no search, so its
    // destructor must not sit out a long receive wait.
    const auto start = Clock::now();
    { fake::SsdpResponder brief(kNsAddress, {}); }
    EXPECT_LT(Clock::now() - start, 200ms);
}

TEST(SsdpResponder, FakeDeviceInNamespace) {
    if (!have_namespace_address()) {
        GTEST_SKIP() << "needs a private network namespace owning " << kNsAddress;
    }
    // The second argument sets the address the device listens on and announces, so that its
    // location is reachable through the namespace address instead of loopback.
    fake::FakeMediaServer server("Far", kNsAddress);
    EXPECT_EQ(server.base_url().rfind("http://10.213.0.1:", 0), 0u);
    fake::SsdpResponder responder(kNsAddress, {{server.location(), "upnp:rootdevice",
                                                server.udn() + "::upnp:rootdevice", ""}});
    const auto answers = search("upnp:rootdevice", 300);
    // The search names one target and the responder has one matching entry, so exactly one answer
    // is expected. Fetching the location afterwards covers the whole path from discovery to
    // description.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("LOCATION: " + server.location() + "\r\n"), std::string::npos);
    EXPECT_EQ(http(server.location()).status, 200);
}

} // namespace
