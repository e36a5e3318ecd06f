/*
 * Keeps the play queue and what the polls told about the renderer, and decides from both what
 * should happen next. It sends no commands itself: steps, seek points and status texts are
 * returned to the caller, and changes are announced through the signals of PlayerEvents. Polls are
 * judged against the state the previous poll left, so poll_result stores the new values last.
 * Queue edits carry the playing position and the sends still on their way along with their
 * entries. Removals and replacements also save the old queue for undo.
 */
#include "core/play/player.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "upnp/media_values.h"

namespace core {

namespace {

// The status-line word for a state the renderer reached on its own; "" for states that are
// passing (TRANSITIONING) or unknown.
std::string state_word(TransportState state) {
    switch (state) {
    case TransportState::Playing:
        return QCoreApplication::translate("core::Player", "Playing").toStdString();
    case TransportState::PausedPlayback:
        return QCoreApplication::translate("core::Player", "Paused").toStdString();
    case TransportState::Stopped:
        return QCoreApplication::translate("core::Player", "Stopped").toStdString();
    default:
        return {};
    }
}

} // namespace

int progress_percent(std::int64_t elapsed, std::int64_t duration) {
    // An unknown length gives 0 and avoids the division.
    if (duration <= 0)
        return 0;
    const double percent = static_cast<double>(elapsed) / static_cast<double>(duration) * 100.0;
    // Clamped because a renderer may report a time past the end. 90 of 240 seconds is 37.5
    // percent, which rounds to 38.
    return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
}

std::int64_t seek_point_of(double fraction, std::int64_t duration) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Rounded to whole seconds: a fraction of 0.25 in 241 seconds is 60.25 and becomes 60.
    return static_cast<std::int64_t>(std::llround(clamped * static_cast<double>(duration)));
}

PlayerEvents::PlayerEvents() {
    poll_timer.setInterval(POLL_INTERVAL_MS);
    connect(&poll_timer, &QTimer::timeout, this, &PlayerEvents::poll_due);
    volume_timer.setSingleShot(true);
    // A coarse timer (QTimer's default) may fire up to 5 % early, before a debounce has run out.
    volume_timer.setTimerType(Qt::PreciseTimer);
    // The value is read when the timer fires, so the last volume set during the delay is the one
    // sent.
    connect(&volume_timer, &QTimer::timeout, this, [this] { Q_EMIT volume_due(pending_volume); });
}

Player::Player() : events_(std::make_unique<PlayerEvents>()) {}

void Player::changed() const {
    Q_EMIT events_->changed();
}

bool Player::is_position(int position) const {
    return position >= 0 && position < static_cast<int>(state.queue.size());
}

void Player::add(const upnp::MediaEntry& entry) {
    add_all({entry});
}

void Player::add_all(const std::vector<upnp::MediaEntry>& tracks) {
    if (tracks.empty())
        return;
    const int first = static_cast<int>(state.queue.size());
    state.queue.insert(state.queue.end(), tracks.begin(), tracks.end());
    Q_EMIT events_->queue_inserted(first, static_cast<int>(tracks.size()));
    changed();
}

int Player::insert(int position, const std::vector<upnp::MediaEntry>& tracks) {
    if (tracks.empty())
        return -1;
    const int size = static_cast<int>(state.queue.size());
    const int first = std::clamp(position, 0, size);
    const int count = static_cast<int>(tracks.size());
    state.queue.insert(state.queue.begin() + first, tracks.begin(), tracks.end());
    // An entry at the insertion point moves back as well. Inserting three tracks at 1 or 2 takes a
    // marker of 2 to 5, inserting at 3 leaves it, and -1 stays -1 because first is at least 0.
    auto follow = [&](int p) { return p >= first ? p + count : p; };
    state.queue_index = follow(state.queue_index);
    for (QueueSend& send : pending_sends_)
        send.now = follow(send.now);
    Q_EMIT events_->queue_inserted(first, count);
    changed();
    return first;
}

bool Player::remove(int position) {
    return remove_positions({position}) == 1;
}

void Player::clear() {
    // Read before reorder, which sets the marker to -1. With an empty order reorder moves nothing
    // out, so the vector it returns is the complete old queue.
    const int index = state.queue_index;
    std::vector<upnp::MediaEntry> before = reorder({});
    if (!before.empty())
        remember(QueueEdit::Clear, std::move(before), index);
}

Step Player::next() const {
    if (state.queue.empty())
        return {};
    // With no marker the queue starts at its first entry; past the last entry the step is
    // EndOfQueue, not Nothing.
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
    state.manual_stop = false;
    // The state the button should bring. poll_result clears it once it is reached, and does not
    // report that change as news.
    state.expected_state = TransportState::Playing;
}

void Player::pause_pressed() {
    state.expected_state = TransportState::PausedPlayback;
}

void Player::stop_pressed() {
    // Keeps the STOPPED that follows from counting as the end of a track, which would start the
    // next one.
    state.manual_stop = true;
    state.expected_state = TransportState::Stopped;
}

// Makes this entry the current track and clears what the polls had gathered about the one before.
// The position is the one asked for when the track was sent, so it is first translated to where
// the entry stands now.
void Player::track_started(const upnp::MediaEntry& entry, int queue_position,
                           const std::string& uri) {
    queue_position = landed_position(entry, queue_position);
    state.current_track_entry = entry;
    state.current_uri = uri.empty() ? entry.resource : uri;
    state.next_uri.clear();
    state.track_timed = false;
    state.track_progressed = false;
    state.foreign_uri.clear();
    state.queue_index = queue_position;
    // Set without waiting for a poll, so a renderer that stops at once still shows the direct step
    // from Playing to Stopped that track_ended needs.
    state.last_transport_state = TransportState::Playing;
    state.expected_state = TransportState::Playing;
    state.track_sent = true;
    state.track_seen = false;
    state.track_lost = false;
    state.stuck_polls = 0;
    state.elapsed = 0;
    state.duration = upnp::time_to_seconds(entry.duration);
    changed();
}

// Digests one successful poll. The order matters: the lost-track test needs the old elapsed time
// and state, note_track has to run before track_ended reads its flags, and the stored values are
// replaced only after the comparisons.
PollView Player::poll_result(const upnp::TransportInfo& transport,
                             const upnp::PositionInfo& position, std::int64_t silent_ms) {
    PollView view;
    const TransportState now = parse_transport_state(transport.state);
    const TransportState last = state.last_transport_state;
    view.elapsed = upnp::time_to_seconds(position.rel_time);
    view.duration = upnp::time_to_seconds(position.duration);
    // Renderers that report no duration (or "NOT_IMPLEMENTED") get the track's own.
    if (view.duration == 0 && state.current_track_entry)
        view.duration = upnp::time_to_seconds(state.current_track_entry->duration);
    view.progress = progress_percent(view.elapsed, view.duration);
    // silent_ms adds the time since the renderer last answered, in which the track may have played
    // on unseen.
    const bool lost = lost_track(now, position, silent_ms);
    if (!position.uri.empty() && state.current_track_entry)
        state.track_seen = true;
    note_track(position, view.elapsed);
    // Only a direct step from PLAYING to STOPPED is the end of a track.
    bool ours = false; // the change is one our own command brought
    std::optional<std::string> end_status;
    // PLAYING, TRANSITIONING, STOPPED over three polls does not advance the queue, since the last
    // state is then TRANSITIONING. A lost track is kept out so that the marker stays on it.
    if (now == TransportState::Stopped && last == TransportState::Playing && !lost)
        ours = track_ended(view, end_status);
    // An expected state not yet reached is left standing for later polls, as a renderer may pass
    // through others on its way.
    if ((state.expected_state != TransportState::None && now == state.expected_state) ||
        (now == TransportState::Stopped && state.manual_stop)) {
        ours = true;
        state.expected_state = TransportState::None;
    }

    // News for the status line: the renderer is back, or reached a state on its own.
    if (state.not_answering)
        view.status = state_word(now);
    else if (now != last && last != TransportState::None && view.advance.kind == Step::Nothing &&
             !ours && !state_word(now).empty())
        view.status = state_word(now);
    // Cleared only after the status choice above has used not_answering to tell that the renderer
    // is back.
    state.failed_polls = 0;
    state.not_answering = false;
    if (end_status)
        view.status = end_status;
    if (lost && !state.track_lost && !ours) {
        // Latched so the message comes once while the renderer goes on reporting no track.
        // play_step reads the flag to send the track again instead of resuming.
        state.track_lost = true;
        view.status = QCoreApplication::translate("core::Player",
                                                  "Renderer stopped: the track was interrupted")
                          .toStdString();
    }

    // A renderer that cannot fetch our track may report PLAYING at 0:00 for ever, and one whose
    // stream broke may report PLAYING with the time frozen where it broke.
    const bool our_track = state.track_sent && state.current_track_entry &&
                           (position.uri.empty() || position.uri == state.current_uri);
    // state.elapsed still holds the previous poll's time here, so equality means the clock stood
    // still between the two polls.
    if (our_track && now == TransportState::Playing &&
        (view.elapsed == 0 || view.elapsed == state.elapsed)) {
        // The test is for equality, so the warning comes once in an unbroken run of stuck polls;
        // the count goes on rising past it.
        if (++state.stuck_polls == STUCK_POLLS_BEFORE_WARNING)
            view.status =
                QCoreApplication::translate("core::Player", "Renderer is not playing this track")
                    .toStdString();
    } else {
        state.stuck_polls = 0;
    }

    // Compared before the assignments below, so a poll that brought nothing new causes no changed
    // signal.
    const bool moved = last != now || state.duration != view.duration ||
                       state.elapsed != view.elapsed || state.renderer_uri != position.uri;
    state.renderer_uri = position.uri;
    state.last_transport_state = now;
    state.elapsed = view.elapsed;
    state.duration = view.duration;
    if (moved)
        changed();
    return view;
}

namespace {

// Whether a RelTime text gives a time at all ("NOT_IMPLEMENTED" and "" do not).
bool reads_as_time(const std::string& text) {
    return !text.empty() && text.find(':') != std::string::npos &&
           ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+');
}

} // namespace

void Player::note_track(const upnp::PositionInfo& position, std::int64_t elapsed) {
    // A renderer that names no URI is taken to be playing our track. The URI sent ahead is ours
    // too, as the renderer may have moved on to it by itself.
    const bool ours = position.uri.empty() || position.uri == state.current_uri ||
                      (!state.next_uri.empty() && position.uri == state.next_uri);
    state.foreign_uri = ours ? std::string() : position.uri;
    if (!ours || !state.track_sent)
        return;
    // Tells a renderer that reports 0:00:00 from one that reports no time at all. Only the first
    // can show that a track never got going.
    if (reads_as_time(position.rel_time))
        state.track_timed = true;
    if (elapsed > 0) {
        state.track_progressed = true;
        // Time has passed in a track of ours, so failures before it no longer count as a row.
        state.failed_in_row = 0;
    }
}

// Returns true only when the stop was our own, which silences the status line. Otherwise it may
// leave a step in view.advance, or a status text when the track failed.
bool Player::track_ended(PollView& view, std::optional<std::string>& status) {
    if (state.manual_stop) {
        // Used up here, so the end of a later track is not mistaken for the same stop.
        state.manual_stop = false;
        return true;
    }
    // Another controller's track: its end is not the end of ours.
    if (!state.foreign_uri.empty())
        return false;
    // The renderer gave times but none above zero, so the track failed rather than ended.
    if (state.track_sent && state.track_timed && !state.track_progressed) {
        track_failed(view, status);
        return false;
    }
    // A track that is not in the queue has index -1 and leads nowhere. With four entries, index 2
    // steps to 3, and index 3 gives EndOfQueue.
    if (state.queue_index >= 0) {
        const int next = state.queue_index + 1;
        view.advance = next < static_cast<int>(state.queue.size()) ? Step{Step::Play, next}
                                                                   : Step{Step::EndOfQueue};
    }
    return false;
}

void Player::track_failed(PollView& view, std::optional<std::string>& status) {
    const QString track = QString::fromStdString(
        state.current_track_entry ? state.current_track_entry->title : std::string());
    status = (state.renderer_name.empty()
                  ? QCoreApplication::translate("core::Player", "The renderer could not play %1")
                        .arg(track)
                  : QCoreApplication::translate("core::Player", "%1 could not play %2")
                        .arg(QString::fromStdString(state.renderer_name), track))
                 .toStdString();
    // Stale URLs of a restarted server fail one after another: the queue must not race through
    // them with nothing heard.
    if (++state.failed_in_row >= 2) {
        // The first failure raises the count to 1 and moves on; a second in a row reaches 2 and
        // returns with no step. The reset lets a later attempt by the user skip one bad track
        // again.
        state.failed_in_row = 0;
        return;
    }
    const int next = state.queue_index + 1;
    if (state.queue_index >= 0 && next < static_cast<int>(state.queue.size()))
        view.advance = {Step::Play, next};
}

// Gives the text once, when the renderer is first judged silent. Further failures return nothing
// until poll_result clears not_answering. Many failures are enough alone, while fewer count only
// together with a long enough silence.
std::optional<std::string> Player::poll_failed(std::int64_t silent_ms) {
    ++state.failed_polls;
    if (state.not_answering)
        return std::nullopt;
    if (state.failed_polls >= FAILED_POLLS_BEFORE_SILENT ||
        (state.failed_polls >= FAILED_POLLS_BEFORE_SILENCE_COUNTS &&
         silent_ms >= SILENCE_BEFORE_NOT_ANSWERING_MS)) {
        state.not_answering = true;
        return QCoreApplication::translate("core::Player", "Renderer not answering").toStdString();
    }
    return std::nullopt;
}

// A renderer that restarts forgets what it was given and reports STOPPED (or no media) with no
// track at all. gmediarender reports a track that played out the same way, so the point the
// track had reached decides: well before its end, our track is gone, not played out, and the
// queue stays where it is. A renderer that never names its track, or a track of unknown length,
// gives no such sign and keeps the plain rule.
bool Player::lost_track(TransportState now, const upnp::PositionInfo& position,
                        std::int64_t silent_ms) const {
    // A track that never played failed rather than stopped midway, and a stop of ours is ours.
    if (!state.track_sent || !state.track_seen || !state.track_progressed || state.manual_stop ||
        !position.uri.empty() ||
        (now != TransportState::Stopped && now != TransportState::NoMediaPresent) ||
        state.duration <= 0)
        return false;
    const bool moving = state.last_transport_state == TransportState::Playing;
    // If the track was playing, the silence counts as played time in whole seconds: 100 elapsed
    // and 5900 ms of silence give 105. The track is then lost only if its duration exceeds 105
    // plus END_SLACK_SECONDS.
    const std::int64_t reached =
        state.elapsed + (moving ? std::max<std::int64_t>(silent_ms, 0) / 1000 : 0);
    return reached + END_SLACK_SECONDS < state.duration;
}

// Forgets what belonged to the former renderer but keeps the queue and its marker. With track_sent
// false, play_step starts from the queue instead of resuming something this renderer was not
// given.
void Player::renderer_chosen(bool chosen) {
    state.renderer_chosen = chosen;
    state.track_sent = false;
    state.next_uri.clear();
    state.foreign_uri.clear();
    state.renderer_uri.clear();
    state.failed_in_row = 0;
    state.track_seen = false;
    state.track_lost = false;
    state.failed_polls = 0;
    state.not_answering = false;
    state.stuck_polls = 0;
    state.mute.reset();
    changed();
}

bool Player::can_play() const {
    if (!state.renderer_chosen)
        return false;
    // Play starts the queue while nothing of ours was sent, and once something was, resumes it
    // (or sends it again when the renderer dropped it).
    if (state.track_sent || !state.queue.empty())
        return true;
    return renderer_holds_track();
}

// A renderer refuses Play with nothing loaded (gmediarender answers 501), so Play is offered
// only for what it reports: a track playing or paused, or a stopped one it still names. One
// that never names its track still shows it by playing or pausing.
bool Player::renderer_holds_track() const {
    const TransportState now = state.last_transport_state;
    if (now == TransportState::NoMediaPresent || now == TransportState::None)
        return false;
    return playback_of(now) != Playback::Stopped || !state.renderer_uri.empty();
}

bool Player::can_pause() const {
    return state.renderer_chosen && pausable(state.last_transport_state);
}

bool Player::can_stop() const {
    return state.renderer_chosen && stoppable(state.last_transport_state);
}

bool Player::can_go_next() const {
    return next().kind == Step::Play;
}

bool Player::can_go_previous() const {
    return previous().kind == Step::Play;
}

// Without a known duration a fraction cannot be turned into a time, so seeking is not offered.
bool Player::can_seek() const {
    return state.renderer_chosen && state.duration > 0 && seekable(state.last_transport_state);
}

Player::Playback Player::playback() const {
    return state.renderer_chosen ? playback_of(state.last_transport_state) : Playback::Stopped;
}

ToggleAction Player::toggle_action() const {
    return can_pause() ? ToggleAction::Pause : ToggleAction::Play;
}

bool Player::can_toggle() const {
    return can_pause() || can_play();
}

Step Player::play_step(std::optional<int> selected) const {
    // A selection that is missing or no longer in the queue falls back to the first entry. Once a
    // track was sent the selection plays no part.
    if (!state.track_sent && !state.queue.empty())
        return {Step::Play, selected && is_position(*selected) ? *selected : 0};
    // The renderer dropped our queued track: there is nothing on it to resume.
    if (state.track_lost && is_position(state.queue_index))
        return {Step::Play, state.queue_index};
    return {Step::Resume};
}

std::int64_t Player::seek_point(double fraction) const {
    return seek_point_of(fraction, state.duration);
}

std::int64_t Player::seek_step(int delta_seconds) const {
    const std::int64_t target = state.elapsed + delta_seconds;
    // At 5 seconds a step of -10 gives 0. The inner max keeps the upper bound from falling below
    // the lower one, which clamp requires; an unknown duration gives 0.
    return std::clamp<std::int64_t>(target, 0, std::max<std::int64_t>(state.duration, 0));
}

void Player::sought(std::int64_t seconds) {
    // Shows the new place before the next poll, and starts the stuck count afresh so that polls
    // from before the jump do not add to a warning.
    state.elapsed = seconds;
    state.stuck_polls = 0;
    changed();
}

bool Player::start_polling() {
    // A second call returns false and leaves the timer alone, as starting it again would put off
    // the next poll.
    if (state.poll_running)
        return false;
    state.poll_running = true;
    events_->poll_timer.start();
    return true;
}

void Player::set_poll_interval(int milliseconds) {
    events_->poll_timer.setInterval(milliseconds);
}

void Player::volume_moved(int volume) {
    state.volume = volume;
    events_->pending_volume = volume;
    // Starting a running timer begins its delay anew, so a dragged slider sends a volume once it
    // rests.
    events_->volume_timer.start(volume_send_delay_ms);
}

void Player::mute_known(bool mute) {
    state.mute = mute;
}

// --- queue editing -----------------------------------------------------------------------------

std::vector<int> Player::valid_positions(const std::vector<int>& positions) const {
    std::vector<int> valid;
    for (int p : positions)
        if (is_position(p))
            valid.push_back(p);
    std::sort(valid.begin(), valid.end());
    // unique removes only neighbours, so the sort has to come first. For five entries, {4, 1, 4,
    // 9} becomes {1, 4}.
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

// Rebuilds the queue from old positions listed in their new order; positions left out are dropped.
// Those given must be in range and distinct, because entries are moved out. For three entries,
// order {2, 0} gives new_of_old {1, -1, 0}, so a marker on the dropped entry becomes -1. The
// returned vector is the old queue, intact only where order did not name an entry.
std::vector<upnp::MediaEntry> Player::reorder(const std::vector<int>& order) {
    std::vector<int> new_of_old(state.queue.size(), -1);
    std::vector<upnp::MediaEntry> queue;
    queue.reserve(order.size());
    for (int old : order) {
        new_of_old[static_cast<std::size_t>(old)] = static_cast<int>(queue.size());
        queue.push_back(std::move(state.queue[static_cast<std::size_t>(old)]));
    }
    auto follow = [&](int old) { return old < 0 ? -1 : new_of_old[static_cast<std::size_t>(old)]; };
    const int old_size = static_cast<int>(state.queue.size());
    std::swap(state.queue, queue);
    state.queue_index = follow(state.queue_index);
    for (QueueSend& send : pending_sends_)
        send.now = follow(send.now);
    Q_EMIT events_->queue_reordered(order, old_size);
    changed();
    return queue;
}

int Player::remove_positions(const std::vector<int>& positions) {
    const std::vector<int> gone = valid_positions(positions);
    if (gone.empty())
        return 0;
    // A copy, because reorder moves the kept entries out of the old queue and undo needs all of
    // them.
    std::vector<upnp::MediaEntry> before = state.queue;
    const int index = state.queue_index;
    std::vector<int> order;
    order.reserve(state.queue.size() - gone.size());
    auto next_gone = gone.begin();
    for (int p = 0; p < static_cast<int>(state.queue.size()); ++p) {
        // The positions are sorted and unique, so one iterator walking along finds them all in a
        // single pass.
        if (next_gone != gone.end() && *next_gone == p)
            ++next_gone;
        else
            order.push_back(p);
    }
    reorder(order);
    remember(QueueEdit::Remove, std::move(before), index);
    return static_cast<int>(gone.size());
}

// destination is a gap in the queue as it stood before the move, from 0 to its size. For five
// entries, moving {1, 3} to 4 gives the order 0, 2, 1, 3, 4 and returns {2, 3}. Moves leave no
// undo step.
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
    // Runs one past the last entry so that a destination equal to the size, the end of the queue,
    // is met too.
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

std::vector<int> Player::move_up(const std::vector<int>& positions) {
    return step_positions(positions, -1);
}

std::vector<int> Player::move_down(const std::vector<int>& positions) {
    return step_positions(positions, +1);
}

// Moves each given entry one place, while those at the edge hold back the ones directly behind
// them. Moving {0, 1, 3} up in five entries leaves 0 and 1 where they are and swaps 3 with 2, so
// the result is {0, 1, 2}.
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
            // The place just behind the held entry is now the nearest one free to step into.
            free = p - direction;
            continue;
        }
        std::swap(order[static_cast<std::size_t>(target)], order[static_cast<std::size_t>(p)]);
        now.push_back(target);
        // The place this entry left is open to the next one, so a block moves together and keeps
        // its order.
        free = p;
    }
    reorder(order);
    std::sort(now.begin(), now.end());
    return now;
}

void Player::replace(std::vector<upnp::MediaEntry> tracks) {
    const int index = state.queue_index;
    // An empty queue is remembered as well, so undoing a replacement can lead back to it. The
    // index was read first because reorder resets it.
    remember(QueueEdit::Replace, reorder({}), index);
    add_all(tracks);
}

// --- undo --------------------------------------------------------------------------------------

void Player::remember(QueueEdit edit, std::vector<upnp::MediaEntry> queue, int queue_index) {
    undo_steps_.push_back({edit, std::move(queue), queue_index});
    std::size_t entries = 0;
    for (const UndoStep& step : undo_steps_)
        entries += step.queue.size();
    // The oldest steps go first when there are too many or they hold too many entries in total.
    // The newest stays even if it exceeds the entry limit alone, so the last edit can be undone.
    while (undo_steps_.size() > 1 &&
           (undo_steps_.size() > QUEUE_UNDO_STEPS || entries > QUEUE_UNDO_ENTRIES)) {
        entries -= undo_steps_.front().queue.size();
        undo_steps_.pop_front();
    }
    Q_EMIT events_->undo_changed(edit);
}

std::optional<QueueEdit> Player::undo_step() const {
    if (undo_steps_.empty())
        return std::nullopt;
    return undo_steps_.back().edit;
}

// Finds the current track in the saved queue, as another track may have started since the edit.
// The saved marker is tried first, so that with duplicates the right copy is marked; otherwise the
// first match is taken, or -1.
int Player::marker_after_undo(const UndoStep& step) const {
    if (!state.current_track_entry)
        return -1;
    const upnp::MediaEntry& sent = *state.current_track_entry;
    auto is_sent = [&](const upnp::MediaEntry& e) {
        return e.object_id == sent.object_id && e.resource == sent.resource;
    };
    const int size = static_cast<int>(step.queue.size());
    if (step.queue_index >= 0 && step.queue_index < size &&
        is_sent(step.queue[static_cast<std::size_t>(step.queue_index)]))
        return step.queue_index;
    const auto found = std::find_if(step.queue.begin(), step.queue.end(), is_sent);
    return found == step.queue.end() ? -1 : static_cast<int>(found - step.queue.begin());
}

bool Player::undo() {
    if (undo_steps_.empty())
        return false;
    UndoStep step = std::move(undo_steps_.back());
    undo_steps_.pop_back();
    const int old_size = static_cast<int>(state.queue.size());
    // Has to come before the next line, which moves away the entries it searches.
    state.queue_index = marker_after_undo(step);
    state.queue = std::move(step.queue);
    // A send on its way lands on its entry in the restored queue, if it is there.
    for (QueueSend& send : pending_sends_) {
        const auto found =
            std::find_if(state.queue.begin(), state.queue.end(), [&](const upnp::MediaEntry& e) {
                return e.object_id == send.object_id && e.resource == send.resource;
            });
        // Only now changes. asked keeps the position the send was made with, which landed_position
        // still needs to recognise it.
        send.now = found == state.queue.end() ? -1 : static_cast<int>(found - state.queue.begin());
    }
    // Told as every old row going and the restored ones coming.
    Q_EMIT events_->queue_reordered({}, old_size);
    if (!state.queue.empty())
        Q_EMIT events_->queue_inserted(0, static_cast<int>(state.queue.size()));
    Q_EMIT events_->undo_changed(undo_step());
    changed();
    return true;
}

void Player::queue_send_requested(int position) {
    if (!is_position(position))
        return;
    const upnp::MediaEntry& entry = state.queue[static_cast<std::size_t>(position)];
    // The position is stored twice: the first stays as asked, the second follows the edits until
    // the track has started.
    pending_sends_.push_back({position, position, entry.object_id, entry.resource});
    if (pending_sends_.size() > MAX_PENDING_SENDS)
        pending_sends_.pop_front();
}

int Player::landed_position(const upnp::MediaEntry& entry, int asked) {
    if (asked < 0)
        return -1;
    // Searched from the oldest on. If position 3 was asked for and two tracks were then inserted
    // at 0, the send has now 5, and 5 is returned. An entry removed meanwhile gives -1.
    for (auto send = pending_sends_.begin(); send != pending_sends_.end(); ++send) {
        if (send->asked != asked || send->object_id != entry.object_id ||
            send->resource != entry.resource)
            continue;
        // Copied out first, since the erase below destroys the record.
        const int now = send->now;
        // Sends asked before this one have been answered, whichever way.
        pending_sends_.erase(pending_sends_.begin(), send + 1);
        return now;
    }
    // No recorded send matches, so the position is taken as asked, provided the queue still has
    // it.
    return is_position(asked) ? asked : -1;
}

} // namespace core
