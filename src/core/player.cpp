#include "core/player.h"

#include <algorithm>
#include <cmath>

#include "upnp/media_values.h"

namespace core {

bool Player::is_position(int position) const {
    return position >= 0 && position < static_cast<int>(state.queue.size());
}

void Player::add(const upnp::MediaEntry& entry) { state.queue.push_back(entry); }

void Player::add_all(const std::vector<upnp::MediaEntry>& tracks) {
    state.queue.insert(state.queue.end(), tracks.begin(), tracks.end());
}

bool Player::remove(int position) { return remove_positions({position}) == 1; }

void Player::clear() { reorder({}); }

Step Player::next() const {
    if (state.queue.empty())
        return {};
    const int next = state.queue_index < 0 ? 0 : state.queue_index + 1;
    if (next >= static_cast<int>(state.queue.size()))
        return {Step::EndOfQueue};
    return {Step::Play, next};
}

Step Player::previous() const {
    if (state.queue.empty() || state.queue_index <= 0)
        return {};
    return {Step::Play, state.queue_index - 1};
}

void Player::track_started(const upnp::MediaEntry& entry, int queue_position) {
    queue_position = landed_position(entry, queue_position);
    state.current_track_entry = entry;
    state.queue_index = queue_position;
    state.last_transport_state = "PLAYING";
}

PollView Player::poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position) {
    PollView view;
    view.elapsed = upnp::time_to_seconds(position.rel_time);
    view.duration = upnp::time_to_seconds(position.duration);
    // Renderers that report no duration (or "NOT_IMPLEMENTED") get the track's own.
    if (view.duration == 0 && state.current_track_entry)
        view.duration = upnp::time_to_seconds(state.current_track_entry->duration);
    if (view.duration > 0) {
        const double percent =
            static_cast<double>(view.elapsed) / static_cast<double>(view.duration) * 100.0;
        view.progress = static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
    }
    // Only a direct step from PLAYING to STOPPED is the end of a track.
    if (transport.state == "STOPPED" && state.last_transport_state == "PLAYING") {
        if (state.manual_stop) {
            state.manual_stop = false;
        } else if (state.queue_index >= 0) {
            const int next = state.queue_index + 1;
            view.advance = next < static_cast<int>(state.queue.size()) ? Step{Step::Play, next}
                                                                       : Step{Step::EndOfQueue};
        }
    }
    state.last_transport_state = transport.state;
    return view;
}

// --- queue editing -----------------------------------------------------------------------------

std::vector<int> Player::valid_positions(const std::vector<int>& positions) const {
    std::vector<int> valid;
    for (int p : positions)
        if (is_position(p))
            valid.push_back(p);
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

void Player::reorder(const std::vector<int>& order) {
    std::vector<int> new_of_old(state.queue.size(), -1);
    std::vector<upnp::MediaEntry> queue;
    queue.reserve(order.size());
    for (int old : order) {
        new_of_old[static_cast<std::size_t>(old)] = static_cast<int>(queue.size());
        queue.push_back(std::move(state.queue[static_cast<std::size_t>(old)]));
    }
    auto follow = [&](int old) { return old < 0 ? -1 : new_of_old[static_cast<std::size_t>(old)]; };
    state.queue = std::move(queue);
    state.queue_index = follow(state.queue_index);
    for (PendingSend& send : pending_sends_)
        send.now = follow(send.now);
}

int Player::remove_positions(const std::vector<int>& positions) {
    const std::vector<int> gone = valid_positions(positions);
    if (gone.empty())
        return 0;
    std::vector<int> order;
    order.reserve(state.queue.size() - gone.size());
    auto next_gone = gone.begin();
    for (int p = 0; p < static_cast<int>(state.queue.size()); ++p) {
        if (next_gone != gone.end() && *next_gone == p)
            ++next_gone;
        else
            order.push_back(p);
    }
    reorder(order);
    return static_cast<int>(gone.size());
}

std::vector<int> Player::move_positions(const std::vector<int>& positions, int destination) {
    const std::vector<int> moved = valid_positions(positions);
    const int size = static_cast<int>(state.queue.size());
    if (moved.empty() || destination < 0 || destination > size)
        return {};
    std::vector<bool> is_moved(state.queue.size(), false);
    for (int p : moved)
        is_moved[static_cast<std::size_t>(p)] = true;
    std::vector<int> order;
    order.reserve(state.queue.size());
    int first = -1;
    for (int p = 0; p <= size; ++p) {
        if (p == destination) {
            first = static_cast<int>(order.size());
            order.insert(order.end(), moved.begin(), moved.end());
        }
        if (p < size && !is_moved[static_cast<std::size_t>(p)])
            order.push_back(p);
    }
    reorder(order);
    std::vector<int> now(moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i)
        now[i] = first + static_cast<int>(i);
    return now;
}

std::vector<int> Player::move_up(const std::vector<int>& positions) { return step_positions(positions, -1); }

std::vector<int> Player::move_down(const std::vector<int>& positions) { return step_positions(positions, +1); }

std::vector<int> Player::step_positions(const std::vector<int>& positions, int direction) {
    std::vector<int> moving = valid_positions(positions);
    if (direction > 0) // the entry nearest the edge it heads for goes first
        std::reverse(moving.begin(), moving.end());
    std::vector<int> order(state.queue.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // The nearest place to the edge that a given entry may still step into.
    int free = direction < 0 ? 0 : static_cast<int>(state.queue.size()) - 1;
    std::vector<int> now;
    for (int p : moving) {
        const int target = p + direction;
        if ((direction < 0 && target < free) || (direction > 0 && target > free)) {
            now.push_back(p); // at the edge, or behind given ones held there
            free = p - direction;
            continue;
        }
        std::swap(order[static_cast<std::size_t>(target)], order[static_cast<std::size_t>(p)]);
        now.push_back(target);
        free = p;
    }
    reorder(order);
    std::sort(now.begin(), now.end());
    return now;
}

void Player::replace(std::vector<upnp::MediaEntry> tracks) {
    reorder({});
    state.queue = std::move(tracks);
}

void Player::queue_send_requested(int position) {
    if (!is_position(position))
        return;
    const upnp::MediaEntry& entry = state.queue[static_cast<std::size_t>(position)];
    pending_sends_.push_back({position, position, entry.object_id, entry.resource});
    if (pending_sends_.size() > MAX_PENDING_SENDS)
        pending_sends_.pop_front();
}

int Player::landed_position(const upnp::MediaEntry& entry, int asked) {
    if (asked < 0)
        return -1;
    for (auto send = pending_sends_.begin(); send != pending_sends_.end(); ++send) {
        if (send->asked != asked || send->object_id != entry.object_id || send->resource != entry.resource)
            continue;
        const int now = send->now;
        // Sends asked before this one have been answered, whichever way.
        pending_sends_.erase(pending_sends_.begin(), send + 1);
        return now;
    }
    return is_position(asked) ? asked : -1;
}

} // namespace core
