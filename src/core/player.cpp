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

bool Player::remove(int position) {
    if (!is_position(position))
        return false;
    state.queue.erase(state.queue.begin() + position);
    if (state.queue_index == position)
        state.queue_index = -1;
    else if (state.queue_index > position)
        --state.queue_index;
    return true;
}

void Player::clear() {
    state.queue.clear();
    state.queue_index = -1;
}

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

} // namespace core
