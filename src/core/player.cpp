/*
 * Keeps the model of what plays: the queue and its marker, the last state heard and the state a
 * button press leads one to expect. It decides and records but sends nothing to the renderer
 * itself. The button methods note the expected state, and poll_result compares each answer with it
 * and with the previous answer, returning what to show and whether to advance. Steps are only
 * proposals: the marker moves forward or back when track_started reports the track. News goes out
 * through the signals of the events object.
 */
#include "core/player.h"

#include <algorithm>
#include <cmath>

#include "upnp/media_values.h"

namespace core {

namespace {

bool is_one_of(const std::string& state, std::initializer_list<const char*> states) {
    return std::any_of(states.begin(), states.end(), [&](const char* s) { return state == s; });
}

// The status-line word for a state the renderer reached on its own; "" for states that are
// passing (TRANSITIONING) or unknown.
std::string state_word(const std::string& state) {
    if (state == "PLAYING")
        return "Playing";
    if (state == "PAUSED_PLAYBACK")
        return "Paused";
    if (state == "STOPPED")
        return "Stopped";
    return {};
}

} // namespace

PlayerEvents::PlayerEvents() {
    poll_timer.setInterval(POLL_INTERVAL_MS);
    connect(&poll_timer, &QTimer::timeout, this, &PlayerEvents::poll_due);
    volume_timer.setSingleShot(true);
    // A coarse timer (QTimer's default) may fire up to 5 % early, before a debounce has run out.
    volume_timer.setTimerType(Qt::PreciseTimer);
    // The value is read when the timer fires, not when it was started, so the latest slider
    // position goes out.
    connect(&volume_timer, &QTimer::timeout, this, [this] { Q_EMIT volume_due(pending_volume); });
}

Player::Player() : events_(std::make_unique<PlayerEvents>()) {}

void Player::changed() const { Q_EMIT events_->changed(); }

bool Player::is_position(int position) const {
    return position >= 0 && position < static_cast<int>(state.queue.size());
}

void Player::add(const upnp::MediaEntry& entry) {
    state.queue.push_back(entry);
    changed();
}

void Player::add_all(const std::vector<upnp::MediaEntry>& tracks) {
    state.queue.insert(state.queue.end(), tracks.begin(), tracks.end());
    changed();
}

bool Player::remove(int position) {
    if (!is_position(position))
        return false;
    state.queue.erase(state.queue.begin() + position);
    // With the marker at 3, removing row 1 moves it to 2, removing row 3 sets it to -1, and
    // removing row 5 leaves it alone.
    if (state.queue_index == position)
        state.queue_index = -1;
    else if (state.queue_index > position)
        --state.queue_index;
    changed();
    return true;
}

void Player::clear() {
    state.queue.clear();
    // The current track's entry stays, so a track still playing keeps its duration for
    // poll_result; with the marker at -1 its end advances nothing.
    state.queue_index = -1;
    changed();
}

Step Player::next() const {
    if (state.queue.empty())
        return {};
    // In a queue of three, marker -1 gives row 0, marker 1 gives row 2, and marker 2 gives the end
    // of the queue.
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

void Player::play_pressed() {
    // A Stop not yet confirmed by a poll would otherwise swallow the end of the track now
    // starting, and the queue would not advance.
    state.manual_stop = false;
    state.expected_state = "PLAYING";
}

void Player::pause_pressed() { state.expected_state = "PAUSED_PLAYBACK"; }

void Player::stop_pressed() {
    // Must be set before a poll sees STOPPED, or that poll takes the stop for a track's end and
    // proposes the next row.
    state.manual_stop = true;
    state.expected_state = "STOPPED";
}

void Player::track_started(const upnp::MediaEntry& entry, int queue_position) {
    state.current_track_entry = entry;
    state.queue_index = queue_position;
    // Assumed without waiting for a poll, so a track that is over before the first one still shows
    // the step from PLAYING to STOPPED.
    state.last_transport_state = "PLAYING";
    state.expected_state = "PLAYING";
    state.track_sent = true;
    state.stuck_polls = 0;
    state.elapsed = 0;
    state.duration = upnp::time_to_seconds(entry.duration);
    changed();
}

// Everything up to the end compares with the previous poll, so the stored state, elapsed time and
// duration may be overwritten only after the last comparison.
PollView Player::poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position) {
    PollView view;
    view.elapsed = upnp::time_to_seconds(position.rel_time);
    view.duration = upnp::time_to_seconds(position.duration);
    // Renderers that report no duration (or "NOT_IMPLEMENTED") get the track's own.
    if (view.duration == 0 && state.current_track_entry)
        view.duration = upnp::time_to_seconds(state.current_track_entry->duration);
    // A duration of 0 would divide by zero, so progress is left as it was. 45 of 180 seconds gives
    // 25; 190 of 180 is held at 100.
    if (view.duration > 0) {
        const double percent =
            static_cast<double>(view.elapsed) / static_cast<double>(view.duration) * 100.0;
        view.progress = static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
    }
    // Only a direct step from PLAYING to STOPPED is the end of a track.
    bool ours = false; // the change is one our own command brought
    if (transport.state == "STOPPED" && state.last_transport_state == "PLAYING") {
        // The flag is used up by the one stop it explains, so the next track's natural end
        // advances again.
        if (state.manual_stop) {
            state.manual_stop = false;
            ours = true;
        } else if (state.queue_index >= 0) {
            const int next = state.queue_index + 1;
            view.advance = next < static_cast<int>(state.queue.size()) ? Step{Step::Play, next}
                                                                       : Step{Step::EndOfQueue};
        }
    }
    if (transport.state == state.expected_state || (transport.state == "STOPPED" && state.manual_stop)) {
        ours = true;
        // An expectation holds for one arrival: after our Pause is confirmed, a later return to
        // PAUSED_PLAYBACK that nobody here asked for is news again.
        state.expected_state.clear();
    }

    // News for the status line: the renderer is back, or reached a state on its own.
    if (state.failed_polls >= FAILED_POLLS_BEFORE_SILENT)
        view.status = state_word(transport.state);
    else if (transport.state != state.last_transport_state && !state.last_transport_state.empty() &&
             view.advance.kind == Step::Nothing && !ours && !state_word(transport.state).empty())
        view.status = state_word(transport.state);
    // Reset only after the test above, which needs the old count to tell that the renderer had
    // fallen silent.
    state.failed_polls = 0;

    // A renderer that cannot fetch our track may report PLAYING at 0:00 for ever.
    const bool our_track = state.track_sent && state.current_track_entry &&
                           (position.uri.empty() || position.uri == state.current_track_entry->resource);
    if (our_track && transport.state == "PLAYING" && view.elapsed == 0) {
        // Equality rather than >= gives the warning once per run of stuck polls; a poll with time
        // above 0:00 or another state starts the count afresh.
        if (++state.stuck_polls == STUCK_POLLS_BEFORE_WARNING)
            view.status = "Renderer is not playing this track";
    } else {
        state.stuck_polls = 0;
    }

    const bool moved = state.last_transport_state != transport.state ||
                       state.duration != view.duration || state.elapsed != view.elapsed;
    state.last_transport_state = transport.state;
    state.elapsed = view.elapsed;
    state.duration = view.duration;
    if (moved)
        changed();
    return view;
}

std::optional<std::string> Player::poll_failed() {
    // Told once, on the poll that reaches the limit. The count keeps growing, which is how
    // poll_result knows to announce the renderer's return.
    if (++state.failed_polls == FAILED_POLLS_BEFORE_SILENT)
        return std::string("Renderer not answering");
    return std::nullopt;
}

void Player::renderer_chosen(bool chosen) {
    state.renderer_chosen = chosen;
    // Nothing of ours is on the new renderer, so play_step starts from the queue instead of
    // resuming.
    state.track_sent = false;
    state.failed_polls = 0;
    state.stuck_polls = 0;
    state.mute.reset();
    changed();
}

bool Player::can_play() const { return state.renderer_chosen; }

bool Player::can_pause() const {
    return state.renderer_chosen && is_one_of(state.last_transport_state, {"PLAYING", "TRANSITIONING"});
}

bool Player::can_stop() const {
    return state.renderer_chosen &&
           is_one_of(state.last_transport_state, {"PLAYING", "TRANSITIONING", "PAUSED_PLAYBACK"});
}

// Asks the same step the command would take, so the control and its effect agree; the last row
// yields EndOfQueue and so answers false.
bool Player::can_go_next() const { return next().kind == Step::Play; }

bool Player::can_go_previous() const { return previous().kind == Step::Play; }

bool Player::can_seek() const {
    // A duration of 0 means unknown, and seek_point could then only answer 0.
    return state.renderer_chosen && state.duration > 0 &&
           is_one_of(state.last_transport_state, {"PLAYING", "PAUSED_PLAYBACK"});
}

Player::Playback Player::playback() const {
    // The last state heard outlives the choice of renderer, so it must not be shown when none is
    // chosen.
    if (!state.renderer_chosen)
        return Playback::Stopped;
    if (is_one_of(state.last_transport_state, {"PLAYING", "TRANSITIONING"}))
        return Playback::Playing;
    if (state.last_transport_state == "PAUSED_PLAYBACK")
        return Playback::Paused;
    return Playback::Stopped;
}

Step Player::play_step(std::optional<int> selected) const {
    // A selection that no longer fits falls back to the first row: row 4 of a three-track queue
    // starts row 0.
    if (!state.track_sent && !state.queue.empty())
        return {Step::Play, selected && is_position(*selected) ? *selected : 0};
    return {Step::Resume};
}

std::int64_t Player::seek_point(double fraction) const {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return static_cast<std::int64_t>(std::llround(clamped * static_cast<double>(state.duration)));
}

std::int64_t Player::seek_step(int delta_seconds) const {
    const std::int64_t target = state.elapsed + delta_seconds;
    // At 5 seconds, a step of -10 gives 0; at 175 of 180, a step of 10 gives 180. The inner max
    // keeps the upper bound from falling below the lower, which clamp requires.
    return std::clamp<std::int64_t>(target, 0, std::max<std::int64_t>(state.duration, 0));
}

void Player::sought(std::int64_t seconds) {
    state.elapsed = seconds;
    // After a seek to the start, 0:00 is a proper answer and must not add to an earlier run of
    // stuck polls.
    state.stuck_polls = 0;
    changed();
}

bool Player::start_polling() {
    // A second call leaves the running timer alone; starting it again would restart the current
    // interval.
    if (state.poll_running)
        return false;
    state.poll_running = true;
    events_->poll_timer.start();
    return true;
}

void Player::set_poll_interval(int milliseconds) { events_->poll_timer.setInterval(milliseconds); }

void Player::volume_moved(int volume) {
    state.volume = volume;
    events_->pending_volume = volume;
    // Starting a running timer begins its wait anew, so a drag ends in a single volume_due once
    // the slider rests.
    events_->volume_timer.start(volume_send_delay_ms);
}

void Player::mute_known(bool mute) { state.mute = mute; }

} // namespace core
