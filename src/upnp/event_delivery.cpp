/*
 * Decides by SID and IPv4 address whose events are taken, and passes them to one callback on a
 * thread of its own. An event goes through admit, then accept, then a bounded queue that deliver
 * empties in order. One that comes before its SID is known waits in a second bounded list until
 * add claims it. One mutex guards the tables, both lists and the counters.
 */
#include "upnp/event_delivery.h"

#include "upnp/error.h"

#include <algorithm>

namespace upnp::detail {

// The thread runs deliver at once, so thread_ has to stay the last member: the mutex, queue and
// flags it uses are then already built.
EventDelivery::EventDelivery(EventServer::Callback on_event, const EventServerLimits& limits)
    : on_event_(std::move(on_event)), limits_(limits), thread_([this] { deliver(); }) {}

EventDelivery::~EventDelivery() {
    stop();
}

// Reads the table without locking, so the caller must hold mutex_.
bool EventDelivery::expected(Peer peer, std::chrono::steady_clock::time_point now) {
    const auto found = expected_until_.find(peer);
    return found != expected_until_.end() && now < found->second;
}

bool EventDelivery::peer_allowed(Peer peer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return expected(peer, std::chrono::steady_clock::now()) ||
           std::any_of(peer_of_sid_.begin(), peer_of_sid_.end(),
                       [&](const auto& held) { return held.second == peer; });
}

EventDelivery::Admission EventDelivery::admit(const std::string& sid, Peer peer,
                                              std::uint32_t seq) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = peer_of_sid_.find(sid);
    if (found != peer_of_sid_.end())
        return found->second == peer ? Admission::Held : Admission::Refused;
    // A renderer may send its first event before its answer to the SUBSCRIBE has been read;
    // refusing it with 412 makes some (libupnp's) drop the subscription just made.
    return seq == 0 && expected(peer, std::chrono::steady_clock::now()) ? Admission::Early
                                                                        : Admission::Refused;
}

// Looks the SID up again because the lock was free since admit: add or remove may have run in
// between.
void EventDelivery::accept(Event event, Peer peer, Admission admission) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = peer_of_sid_.find(event.sid);
    if (found != peer_of_sid_.end() && found->second == peer)
        return enqueue(std::move(event)); // added while its body arrived
    if (admission != Admission::Early)
        return; // removed meanwhile
    // When the list is full the oldest early event gives way to the new one and counts as dropped.
    if (early_.size() >= limits_.max_early_events) {
        early_.pop_front();
        ++dropped_;
    }
    early_.emplace_back(peer, std::move(event));
}

void EventDelivery::enqueue(Event event) {
    // The event inside the callback still takes a place: with a limit of 4, three queued and one
    // being delivered make 3 + 1, and the next is dropped.
    if (stopping_ || queue_.size() + (delivering_ ? 1 : 0) >= limits_.max_queued_events) {
        ++dropped_;
        return;
    }
    queue_.push_back(std::move(event));
    changed_.notify_one();
}

void EventDelivery::expect(Peer peer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(expected_until_, [&](const auto& e) { return e.second <= now; });
    // A peer already in the table gets its time renewed even when the table is full.
    if (expected_until_.size() < limits_.max_subscriptions || expected_until_.contains(peer))
        expected_until_[peer] = now + EXPECTATION_TIME;
}

void EventDelivery::add(const std::string& sid, Peer peer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (peer_of_sid_.size() >= limits_.max_subscriptions && !peer_of_sid_.contains(sid))
        throw Error("Too many event subscriptions at once");
    peer_of_sid_[sid] = peer;
    expected_until_.erase(peer);
    for (auto e = early_.begin(); e != early_.end();) {
        if (e->first == peer && e->second.sid == sid) {
            enqueue(std::move(e->second));
            e = early_.erase(e);
        } else {
            ++e;
        }
    }
}

void EventDelivery::remove(const std::string& sid) {
    const std::lock_guard<std::mutex> lock(mutex_);
    peer_of_sid_.erase(sid);
}

std::uint64_t EventDelivery::dropped() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void EventDelivery::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so deliver cannot miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void EventDelivery::deliver() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Tested before the queue, so events still waiting at a stop are discarded, without being
        // added to dropped_.
        if (stopping_)
            return;
        Event event = std::move(queue_.front());
        queue_.pop_front();
        delivering_ = true;
        // With the lock released, a slow callback does not hold up admit or accept, and may itself
        // call add or remove.
        lock.unlock();
        try {
            on_event_(std::move(event));
        } catch (...) {
            // The caller's failure is the caller's; the next event still goes out.
        }
        lock.lock();
        delivering_ = false;
    }
}

} // namespace upnp::detail
