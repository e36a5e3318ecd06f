// Bounds on every exchange with a device: size caps, the whole-exchange deadline, the entries one
// browse collects, and the UPnP error a refused action carries. Fake devices on 127.0.0.1 play
// the broken or hostile side: bodies that never end, drip one byte at a time, or are oversized.

#include "upnp/content_directory.h"
#include "upnp/protocol.h"
#include "upnp/renderer_control.h"
#include "upnp/text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>

#include "fake_devices.h"

namespace {

using namespace std::chrono_literals;

struct Failure {
    std::string text;
    int upnp_code = -1;
    std::string upnp_description;
};

Failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const upnp::Error& e) {
        return {e.what(), e.upnp_code(), e.upnp_description()};
    }
    return {"(no error)", -1, ""};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Peak resident memory of this process so far, in bytes.
std::size_t peak_rss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

constexpr std::size_t MiB = std::size_t{1} << 20;

class Bounds : public testing::Test {
  protected:
    fake::FakeRenderer renderer;
    fake::FakeMediaServer server;
    std::string avt() const { return renderer.control_url(upnp::AVT_SERVICE); }
    upnp::UPnPDevice renderer_device() const {
        return {upnp::MEDIA_RENDERER_TYPE,
                "R",
                "",
                "",
                renderer.location(),
                {{upnp::AVT_SERVICE, avt()},
                 {upnp::RC_SERVICE, renderer.control_url(upnp::RC_SERVICE)}}};
    }
};

TEST_F(Bounds, BodiesPastTheCapAreAbandonedAsTheyArrive) {
    // Without a Content-Length only the write callback can stop it, and memory must stay near
    // the cap while it does.
    renderer.set_fault("/endless.jpg", {fake::Fault::Endless});
    renderer.serve("/endless.jpg", "image/jpeg", "JFIF and then some");
    const upnp::RequestLimits small{5.0, 60.0, 1 * MiB, "image"};
    Failure f = failure_of([&] { upnp::http_get(renderer.base_url() + "/endless.jpg", small); });
    EXPECT_TRUE(contains(f.text, "image from " + renderer.base_url() + "/endless.jpg")) << f.text;
    EXPECT_TRUE(contains(f.text, "larger than 1 MiB")) << f.text;

    // The real SOAP cap, reached at loopback speed.
    renderer.set_fault("GetPositionInfo", {fake::Fault::Endless});
    const std::size_t before = peak_rss();
    f = failure_of([&] {
        upnp::soap_request(avt(), upnp::AVT_SERVICE, "GetPositionInfo", {{"InstanceID", "0"}});
    });
    EXPECT_TRUE(contains(f.text, "SOAP answer")) << f.text;
    EXPECT_TRUE(contains(f.text, "larger than 64 MiB")) << f.text;
#ifndef __SANITIZE_ADDRESS__
    // Near the cap: a body grown by doubling would have held up to twice the cap at once.
    // (Not under AddressSanitizer, whose allocator keeps freed blocks resident in quarantine.)
    EXPECT_LT(peak_rss() - before, upnp::MAX_SOAP_ANSWER_BYTES + 32 * MiB);
#else
    (void)before;
#endif

    server.set_fault("Browse", {fake::Fault::Endless});
    server.set_folder("0", {});
    f = failure_of([&] { upnp::browse(server.content_url(), "0"); });
    EXPECT_TRUE(contains(f.text, "larger than 64 MiB")) << f.text;
}

TEST_F(Bounds, AnnouncedOversizeIsRefusedBeforeTheBody) {
    struct Case {
        std::size_t size;
        upnp::RequestLimits limits;
        const char* expected;
    };
    const Case cases[] = {
        {3 * MiB, upnp::DESCRIPTION_LIMITS, "description document"},
        {upnp::MAX_ALBUM_ART_BYTES + 1, upnp::ALBUM_ART_LIMITS, "larger than 16 MiB"},
        // 5 GB announced: nothing of it may be reserved or read.
        {5'000'000'000, upnp::ALBUM_ART_LIMITS, "image"},
    };
    for (const auto& c : cases) {
        renderer.set_fault("/big", {fake::Fault::Oversize, {}, -1, 0, c.size});
        renderer.serve("/big", "image/png", "x");
        const Failure f =
            failure_of([&] { upnp::http_get(renderer.base_url() + "/big", c.limits); });
        EXPECT_TRUE(contains(f.text, c.expected)) << c.size << ": " << f.text;
    }
    // Exactly at the cap is still accepted.
    renderer.set_fault("/big", {fake::Fault::Oversize, {}, -1, 0, upnp::MAX_DESCRIPTION_BYTES});
    EXPECT_EQ(upnp::http_get(renderer.base_url() + "/big", upnp::DESCRIPTION_LIMITS).size(),
              upnp::MAX_DESCRIPTION_BYTES);
}

TEST_F(Bounds, DrippingAnswerEndsAtTheWholeExchangeDeadline) {
    // One byte every 50 ms never trips a 10 s idle limit; only the deadline ends it.
    const upnp::RequestLimits limits{10.0, 1.0, upnp::MAX_SOAP_ANSWER_BYTES, "SOAP answer"};
    renderer.set_fault("GetTransportInfo", {fake::Fault::Drip, 50ms});
    Failure f = failure_of([&] {
        upnp::soap_request(avt(), upnp::AVT_SERVICE, "GetTransportInfo", {{"InstanceID", "0"}},
                           limits);
    });
    EXPECT_EQ(f.text, "The device at " + avt() + " sent no complete answer within 1 s");

    renderer.set_fault("/description.xml", {fake::Fault::Drip, 50ms});
    upnp::RequestLimits get_limits = upnp::DESCRIPTION_LIMITS;
    get_limits.idle_timeout = 10.0;
    get_limits.total_timeout = 0.5;
    f = failure_of([&] { upnp::http_get(renderer.location(), get_limits); });
    EXPECT_EQ(f.text,
              "The device at " + renderer.location() + " sent no complete answer within 0.5 s");

    // A silent device still fails on the idle limit, and says so.
    renderer.set_fault("Stop", {fake::Fault::Silence});
    f = failure_of([&] {
        upnp::soap_request(avt(), upnp::AVT_SERVICE, "Stop", {{"InstanceID", "0"}},
                           upnp::RequestLimits{0.5, 30.0, 1 * MiB, "SOAP answer"});
    });
    EXPECT_TRUE(contains(f.text, "no answer within 0.5 seconds")) << f.text;
}

TEST_F(Bounds, SoapFaultsCarryTheUpnpError) {
    struct Case {
        int code;
        std::string description;
        std::string expected_text; // what() ends with this
        int expected_code;
    };
    const Case cases[] = {
        {701, "Transition not available", "refused Play: 701 Transition not available", 701},
        {402, "", "refused Play: 402", 402},
        // A device's text is cut to what a dialog can show, at a character boundary.
        {714, std::string(100'000, 'z'), "refused Play: 714 " + std::string(1021, 'z') + "\u2026",
         714},
        {715, std::string(2000, '\xC3'), "refused Play: 715 \uFFFD\uFFFD", 715},
        // No UPnPError at all: only the HTTP status is known.
        {0, "", "HTTP error 500 Internal Server Error from ", 0},
    };
    const auto expected_description = [](const std::string& d) {
        return upnp::device_text(d, upnp::MAX_MESSAGE_BYTES);
    };
    for (const auto& c : cases) {
        renderer.clear_faults();
        fake::FaultSpec spec{fake::Fault::Status500};
        spec.error_code = c.code;
        spec.error_description = c.description;
        renderer.set_fault("Play", spec);
        const Failure f = failure_of([&] { upnp::renderer_play(renderer_device()); });
        EXPECT_TRUE(contains(f.text, c.expected_text)) << f.text;
        EXPECT_EQ(f.upnp_code, c.expected_code) << f.text;
        EXPECT_EQ(f.upnp_description, expected_description(c.description)) << f.text;
    }
    // Any other failure carries no UPnP error.
    renderer.clear_faults();
    renderer.set_fault("Play", {fake::Fault::Truncated});
    const Failure f = failure_of([&] { upnp::renderer_play(renderer_device()); });
    EXPECT_EQ(f.upnp_code, 0);
    EXPECT_EQ(f.upnp_description, "");
    // An Error made from text alone, as the window makes its own.
    const upnp::Error plain("no renderer");
    EXPECT_EQ(plain.upnp_code(), 0);
    EXPECT_EQ(plain.upnp_description(), "");
}

fake::FakeObject track(int n) {
    fake::FakeObject o;
    o.id = "t" + std::to_string(n);
    o.title = "Track " + std::to_string(n);
    o.resource = "http://127.0.0.1:9/" + std::to_string(n) + ".flac";
    return o;
}

TEST_F(Bounds, BrowseStopsAtItsEntryCap) {
    std::vector<fake::FakeObject> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(track(i));
    server.set_folder("all", hundred);
    // One answer holding more than the cap.
    Failure f = failure_of([&] { upnp::browse(server.content_url(), "all", 25); });
    EXPECT_TRUE(contains(f.text, "more than 25 entries")) << f.text;
    // Pages that each fit, adding up past the cap.
    server.set_page_limit(10);
    f = failure_of([&] { upnp::browse(server.content_url(), "all", 25); });
    EXPECT_TRUE(contains(f.text, "more than 25 entries")) << f.text;
    EXPECT_EQ(server.soap_requests("Browse").size(), 1u + 3u);
    // Up to the cap is a folder like any other.
    EXPECT_EQ(upnp::browse(server.content_url(), "all", 100).size(), 100u);

    // A server that claims four billion children and answers every page with the same entries.
    const std::string answer =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
        fake::xml_escape(
            fake::didl_lite(std::vector<fake::FakeObject>(hundred.begin(), hundred.begin() + 10))) +
        "</Result><NumberReturned>10</NumberReturned><TotalMatches>4000000000</TotalMatches>"
        "<UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>";
    server.set_folder_raw_answer("liar", answer);
    f = failure_of([&] { upnp::browse(server.content_url(), "liar", 35); });
    EXPECT_TRUE(contains(f.text, "more than 35 entries")) << f.text;
}

} // namespace
