#pragma once

// Who may send events to the event server, and the bounded hand-over of what they send: the
// bookkeeping of event_server.cpp, apart from its HTTP side.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "upnp/event_server.h"

namespace upnp::detail {

// How long a renderer being subscribed may send its first event before its SID is known: a
// SUBSCRIBE lasts at most SUBSCRIPTION_LIMITS' 10 s.
inline constexpr std::chrono::seconds EXPECTATION_TIME{30};

class EventDelivery {
  public:
    // Peers are IPv4 addresses in network order, as sockets hold them.
    using Peer = std::uint32_t;
    enum class Admission { Held, Early, Refused };

    EventDelivery(EventServer::Callback on_event, const EventServerLimits& limits);
    ~EventDelivery();
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;

    // A peer that holds a subscription or is being subscribed.
    bool peer_allowed(Peer peer);
    // Whether an event for sid from peer with this SEQ is taken: Early for the first event of a
    // peer being subscribed, whose SID is not known yet.
    Admission admit(const std::string& sid, Peer peer, std::uint32_t seq);
    // Hands an admitted event over, or holds an early one until its SID is added; past the
    // bounds it is dropped and counted.
    void accept(Event event, Peer peer, Admission admission);

    void expect(Peer peer);
    // Throws upnp::Error when max_subscriptions are held.
    void add(const std::string& sid, Peer peer);
    void remove(const std::string& sid);
    std::uint64_t dropped();
    // Waits for a callback in progress; later events are dropped. Idempotent.
    void stop();

  private:
    bool expected(Peer peer, std::chrono::steady_clock::time_point now);
    void enqueue(Event event); // mutex_ held
    void deliver();

    EventServer::Callback on_event_;
    EventServerLimits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Peer, std::less<>> peer_of_sid_;
    std::map<Peer, std::chrono::steady_clock::time_point> expected_until_;
    std::deque<std::pair<Peer, Event>> early_;
    std::deque<Event> queue_;
    bool delivering_ = false;
    bool stopping_ = false;
    std::uint64_t dropped_ = 0;
    std::thread thread_;
};

} // namespace upnp::detail
