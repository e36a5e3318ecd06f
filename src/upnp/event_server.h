#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "upnp/last_change.h"

namespace upnp {

// One NOTIFY a subscribed renderer sent, as accepted.
struct Event {
    std::string sid;
    std::uint32_t seq = 0; // the renderer's event key: 0 for the first, then counting up
    LastChange changes;
};

// Bounds of the callback server, which anything on the LAN can reach. The defaults suit a
// renderer or two; tests shorten the times.
struct EventServerLimits {
    std::size_t max_body_bytes = MAX_NOTIFY_BODY_BYTES;
    // Each connection's whole memory, the request line and headers included: real NOTIFY
    // headers are a few hundred bytes.
    std::size_t max_connection_memory = std::size_t{16} << 10;
    // A renderer sends one event at a time per subscription; a few at once is plenty.
    unsigned max_connections = 8;
    // From accepting a connection to its end, whatever trickles in meanwhile.
    std::chrono::milliseconds max_connection_time{5000};
    // Events accepted and not yet handed over (the one being handed over included); past it,
    // events are dropped and counted rather than held.
    std::size_t max_queued_events = 64;
    // Subscriptions held at once: a few renderers, two services each.
    std::size_t max_subscriptions = 32;
    // First events held until their SID is known (see expect_subscription).
    std::size_t max_early_events = 4;
};

// The HTTP server renderers send their events to (UPnP GENA NOTIFY), on libmicrohttpd.
// It listens on one IPv4 address only, on a port the system picks, and accepts only a NOTIFY
// for a SID it holds, from the address that SID was subscribed at. Accepted events go to
// `on_event` on a thread of the server's own, one at a time and in order of arrival; a
// callback that takes long makes later events wait in a bounded queue, then drop.
class EventServer {
  public:
    using Callback = std::function<void(Event)>;

    // Starts listening on `address` (dotted IPv4, never 0.0.0.0); throws upnp::Error saying
    // why it cannot.
    EventServer(const std::string& address, Callback on_event, EventServerLimits limits = {});
    // Stops, as stop().
    ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    int port() const;
    // Where renderers are told to send events: "http://address:port/event".
    std::string callback_url() const;

    // Called before subscribing at peer_address (dotted IPv4): a renderer may send its first
    // event (SEQ 0) before its answer to the SUBSCRIBE is read. Such an event is accepted and held
    // until add_subscription names its SID, for at most half a minute. Throws as add_subscription.
    void expect_subscription(const std::string& peer_address);
    // Accepts events for sid from peer_address (dotted IPv4) from now on, and hands over a first
    // event held for it; replaces what sid had. Throws upnp::Error when the address is not IPv4
    // or max_subscriptions are held.
    void add_subscription(const std::string& sid, const std::string& peer_address);
    void remove_subscription(const std::string& sid);

    // Events accepted but dropped because the queue was full.
    std::uint64_t dropped_events() const;

    // Closes every connection and stops listening within about a tenth of a second, then waits
    // for a callback in progress. Idempotent; must not be called from the callback.
    void stop();

    struct State; // the server's workings, in event_server.cpp

  private:
    std::unique_ptr<State> state_;
};

} // namespace upnp
