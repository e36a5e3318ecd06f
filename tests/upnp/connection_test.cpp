// Kept connections: consecutive requests to one device share a TCP connection, from whichever
// thread they come; a device that closes it, announced or not, or drops a request sent on it,
// still gets its answer asked for again on a new one; every bound of an exchange holds on a
// reused connection; and the pool of kept handles stays bounded.

#include "upnp/handle_pool.h"
#include "upnp/protocol.h"
#include "upnp/renderer_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "error_of.h"
#include "fake_devices.h"

namespace {

using namespace std::chrono_literals;
using testing_upnp::error_of;

std::vector<std::uint64_t> connections_of(const std::vector<fake::RecordedRequest>& requests) {
    std::vector<std::uint64_t> numbers;
    for (const auto& r : requests)
        numbers.push_back(r.connection);
    return numbers;
}

class KeptConnection : public testing::Test {
  protected:
    void SetUp() override {
        upnp::detail::close_idle_handles();
        renderer.set_transport_state("PLAYING");
        renderer.set_position("0:01:02", "0:04:00");
        device.friendly_name = "Fake Renderer";
        device.services = {{upnp::AVT_SERVICE, renderer.control_url(upnp::AVT_SERVICE)}};
    }
    void TearDown() override { upnp::detail::close_idle_handles(); }

    // One poll as the window makes it; checks the answers are this renderer's.
    void poll() {
        EXPECT_EQ(upnp::renderer_get_transport_info(device).state, "PLAYING");
        EXPECT_EQ(upnp::renderer_get_position_info(device).rel_time, "0:01:02");
    }

    fake::FakeRenderer renderer;
    upnp::UPnPDevice device;
};

TEST_F(KeptConnection, ConsecutiveRequestsToADeviceShareOneConnection) {
    poll();
    poll();
    upnp::http_get(renderer.location(), upnp::DESCRIPTION_LIMITS);
    // The next poll runs on another thread, as pool threads take turns: the connection follows.
    std::thread([this] { poll(); }).join();
    EXPECT_EQ(connections_of(renderer.requests()), std::vector<std::uint64_t>(7, 1));

    // Another device has connections of its own; the first one's stays.
    fake::FakeRenderer other("Other");
    upnp::http_get(other.location(), upnp::DESCRIPTION_LIMITS);
    poll();
    EXPECT_EQ(connections_of(other.requests()), std::vector<std::uint64_t>{1});
    EXPECT_EQ(renderer.requests().back().connection, 1u);
}

// A device that ends a connection after an answer costs a new connection, never a failed request.
struct ClosedCase {
    const char* name;
    fake::FaultSpec fault;
    std::vector<std::uint64_t> connections; // of the requests the device received
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosedConnection : public KeptConnection, public testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedConnection, TheNextRequestIsAnswered) {
    renderer.set_fault("GetTransportInfo", GetParam().fault);
    poll();
    EXPECT_EQ(connections_of(renderer.requests()), GetParam().connections);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ClosedConnection,
    testing::Values(
        ClosedCase{"ClosesUnannounced", {.fault = fake::Fault::CloseAfter}, {1, 2}},
        ClosedCase{"AnnouncesConnectionClose", {.fault = fake::Fault::CloseAnnounced}, {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The request the device drops arrived on the kept connection; it is sent again on a new one.
TEST_F(KeptConnection, DroppedRequestOnAKeptConnectionIsSentAgain) {
    poll();
    renderer.set_fault("GetTransportInfo", {.fault = fake::Fault::Hangup, .remaining = 1});
    poll();
    const auto requests = renderer.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(connections_of(requests), (std::vector<std::uint64_t>{1, 1, 1, 2, 2}));
    EXPECT_EQ(requests[2].soap_action(), "GetTransportInfo");
    EXPECT_EQ(requests[3].soap_action(), "GetTransportInfo");
}

TEST_F(KeptConnection, ADeviceThatDropsEveryRequestFailsWithoutEndlessRetries) {
    poll();
    renderer.set_fault("GetTransportInfo", {.fault = fake::Fault::Hangup});
    EXPECT_THROW(upnp::renderer_get_transport_info(device), upnp::Error);
    // The one on the kept connection, and one more on a new connection: no more.
    EXPECT_EQ(renderer.soap_requests("GetTransportInfo").size(), 3u);
    EXPECT_THROW(upnp::renderer_get_transport_info(device), upnp::Error);
    EXPECT_EQ(renderer.soap_requests("GetTransportInfo").size(), 4u);
}

TEST_F(KeptConnection, BoundsHoldOnAKeptConnection) {
    upnp::RequestLimits limits = upnp::SOAP_LIMITS;
    limits.idle_timeout = 0.3;
    const std::string url = renderer.control_url(upnp::AVT_SERVICE);
    const auto ask = [&] {
        return upnp::soap_request(url, upnp::AVT_SERVICE, "GetTransportInfo", {{"InstanceID", "0"}},
                                  limits);
    };
    ask();

    // A device that goes silent on the kept connection: the idle bound ends the wait.
    renderer.set_fault("GetTransportInfo", {.fault = fake::Fault::Silence, .remaining = 1});
    EXPECT_EQ(error_of(ask), "HTTP request to " + url + " failed: no answer within 0.3 seconds")
        << "a silent device answered";
    ask(); // a new connection: the silent one was given up

    // One that drips its answer: the whole-exchange bound ends it, with its own text.
    limits.idle_timeout = 2;
    limits.total_timeout = 0.5;
    renderer.set_fault("GetTransportInfo",
                       {.fault = fake::Fault::Drip, .delay = 50ms, .remaining = 1});
    EXPECT_EQ(error_of(ask), "The device at " + url + " sent no complete answer within 0.5 s")
        << "a dripping device answered within the deadline";

    // One that sends more than the cap: refused, and the next request is answered whole.
    ask();
    limits.max_bytes = 4096;
    renderer.set_fault("GetTransportInfo",
                       {.fault = fake::Fault::Oversize, .remaining = 1, .size = 1 << 20});
    EXPECT_THROW(ask(), upnp::Error);
    limits.max_bytes = upnp::MAX_SOAP_ANSWER_BYTES;
    EXPECT_EQ(upnp::xml_response_value(ask(), "CurrentTransportState"), "PLAYING");
}

TEST_F(KeptConnection, IdleHandlesAreBounded) {
    std::vector<std::unique_ptr<fake::FakeRenderer>> devices;
    for (std::size_t i = 0; i < upnp::detail::MAX_IDLE_HANDLES + 2; ++i) {
        devices.push_back(std::make_unique<fake::FakeRenderer>("Renderer " + std::to_string(i)));
        upnp::http_get(devices.back()->location(), upnp::DESCRIPTION_LIMITS);
        EXPECT_LE(upnp::detail::idle_handles(), upnp::detail::MAX_IDLE_HANDLES);
    }
    EXPECT_EQ(upnp::detail::idle_handles(), upnp::detail::MAX_IDLE_HANDLES);
    // The longest idle went first, with its connection; the latest kept theirs.
    upnp::http_get(devices.front()->location(), upnp::DESCRIPTION_LIMITS);
    EXPECT_EQ(connections_of(devices.front()->requests()), (std::vector<std::uint64_t>{1, 2}));
    upnp::http_get(devices.back()->location(), upnp::DESCRIPTION_LIMITS);
    EXPECT_EQ(connections_of(devices.back()->requests()), (std::vector<std::uint64_t>{1, 1}));
}

TEST_F(KeptConnection, ThreadsAskingAtOnceEachGetTheirOwnAnswers) {
    constexpr int THREADS = 4;
    // Fewer requests in all than the fake device answers over one connection before it closes
    // it: the pool hands the last returned handle out first, so one connection may carry most.
    constexpr int POLLS = 12;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < POLLS; ++i) {
                try {
                    if (upnp::renderer_get_transport_info(device).state != "PLAYING" ||
                        upnp::renderer_get_position_info(device).rel_time != "0:01:02")
                        ++failures;
                } catch (const upnp::Error&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const auto requests = renderer.requests();
    ASSERT_EQ(requests.size(), std::size_t{THREADS * POLLS * 2});
    // Never more connections than requests in flight at once.
    for (const auto& r : requests)
        EXPECT_LE(r.connection, std::uint64_t{THREADS});
}

} // namespace
