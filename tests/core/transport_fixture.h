#pragma once

// The transport controller's test fixture: a fake renderer on 127.0.0.1, a job runner and the
// statuses and failures the controller reports, with the helpers its tests share.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/play/track_send.h"
#include "core/play/transport.h"
#include "event_wait.h"
#include "fake_devices.h"
#include "sent_requests.h"
#include "upnp/constants.h"

namespace transport_testing {

using namespace std::chrono_literals;
using core::Failure;
using core::FailureKind;
using core::Transport;
using core::TransportState;
using testing_window::pump;
using testing_window::wait_until;

inline upnp::MediaEntry track(const std::string& id, const std::string& duration = "0:03:00") {
    return fake::track_entry(id, id, duration);
}

inline core::DevicePtr record_of(const fake::FakeRenderer& r) {
    auto d = std::make_shared<upnp::UPnPDevice>();
    d->device_type = upnp::MEDIA_RENDERER_TYPE;
    d->friendly_name = "Kitchen";
    d->location = r.location();
    for (const char* s : {upnp::AVT_SERVICE, upnp::RC_SERVICE})
        d->services.emplace_back(s, r.control_url(s));
    return d;
}

// The renderer as discovery reads it from its description: UDN, every service and the
// services' descriptions.
inline core::DevicePtr described(const fake::FakeRenderer& r) {
    const auto devices = upnp::parse_device_description(r.location());
    if (devices.empty())
        return {};
    return std::make_shared<const upnp::UPnPDevice>(devices.front());
}

// The SOAP actions the renderer received, polls and reads left out.
inline std::vector<std::string> commands_sent(const fake::FakeRenderer& r) {
    std::vector<std::string> out;
    for (const auto& q : fake::commands_of(r)) {
        const std::string a = q.soap_action();
        out.push_back(a == "SetAVTransportURI" ? a + " " + q.argument("CurrentURI") : a);
    }
    return out;
}

class TransportTest : public ::testing::Test {
  protected:
    fake::FakeRenderer renderer{"Kitchen"};
    core::JobRunner jobs;
    std::unique_ptr<Transport> transport;
    std::vector<QString> statuses;
    std::vector<Failure> failures;

    void SetUp() override {
        core::forget_empty_metadata(); // renderers remembered by an earlier test
        transport = std::make_unique<Transport>(jobs);
        QObject::connect(transport.get(), &Transport::status,
                         [this](const QString& t) { statuses.push_back(t); });
        QObject::connect(transport.get(), &Transport::failed,
                         [this](const Failure& f) { failures.push_back(f); });
    }
    void TearDown() override {
        jobs.shutdown(); // nothing is posted to the transport once it goes
        transport.reset();
    }

    // Chooses the fake renderer (as record_of makes it, unless given) and waits for its first
    // volume read and for what it tells of itself; requests cleared.
    void choose(core::DevicePtr device = {}) {
        transport->choose_renderer(device ? device : record_of(renderer));
        ASSERT_TRUE(wait_until([&] {
            return !renderer.soap_requests("GetMute").empty() && !transport->busy() &&
                   transport->renderer_read();
        }));
        renderer.clear_requests();
        statuses.clear();
    }
    void settle() {
        ASSERT_TRUE(wait_until([&] { return !transport->busy(); }, 15000)) << "still busy";
    }
    // One poll, its result handled.
    void poll_once() {
        settle(); // a tick waits behind a pending command
        const std::size_t asked = renderer.soap_requests("GetTransportInfo").size();
        transport->poll();
        ASSERT_TRUE(wait_until([&] {
            return renderer.soap_requests("GetTransportInfo").size() > asked &&
                   !transport->poll_in_flight();
        })) << "no poll ran";
        QCoreApplication::processEvents();
    }
    void fill(int count) {
        std::vector<upnp::MediaEntry> tracks;
        for (int i = 0; i < count; ++i)
            tracks.push_back(track(std::string(1, static_cast<char>('a' + i))));
        transport->add_all(tracks);
    }
};

} // namespace transport_testing
