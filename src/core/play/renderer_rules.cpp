#include "core/play/renderer_rules.h"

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
        return QCoreApplication::translate("core::RendererRules", "Playing").toStdString();
    case TransportState::PausedPlayback:
        return QCoreApplication::translate("core::RendererRules", "Paused").toStdString();
    case TransportState::Stopped:
        return QCoreApplication::translate("core::RendererRules", "Stopped").toStdString();
    default:
        return {};
    }
}

// Whether a RelTime text gives a time at all ("NOT_IMPLEMENTED" and "" do not).
bool reads_as_time(const std::string& text) {
    return !text.empty() && text.find(':') != std::string::npos &&
           ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+');
}

} // namespace

int progress_percent(std::int64_t elapsed, std::int64_t duration) {
    if (duration <= 0)
        return 0;
    const double percent = static_cast<double>(elapsed) / static_cast<double>(duration) * 100.0;
    return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
}

std::int64_t seek_point_of(double fraction, std::int64_t duration) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return static_cast<std::int64_t>(std::llround(clamped * static_cast<double>(duration)));
}

void RendererRules::play_pressed() {
    manual_stop_ = false;
    expected_state_ = TransportState::Playing;
}

void RendererRules::pause_pressed() {
    expected_state_ = TransportState::PausedPlayback;
}

void RendererRules::stop_pressed() {
    manual_stop_ = true;
    expected_state_ = TransportState::Stopped;
}

void RendererRules::track_started(const upnp::MediaEntry& entry, const std::string& uri) {
    current_track_ = entry;
    current_uri_ = uri.empty() ? entry.resource : uri;
    track_timed_ = false;
    track_progressed_ = false;
    foreign_uri_.clear();
    state_ = TransportState::Playing;
    expected_state_ = TransportState::Playing;
    track_sent_ = true;
    track_seen_ = false;
    track_lost_ = false;
    stuck_polls_ = 0;
    elapsed_ = 0;
    duration_ = upnp::time_to_seconds(entry.duration);
    Q_EMIT changed();
}

PollView RendererRules::poll_result(const upnp::TransportInfo& transport,
                                    const upnp::PositionInfo& position, std::int64_t silent_ms) {
    PollView view;
    const TransportState now = parse_transport_state(transport.state);
    const TransportState last = state_;
    view.elapsed = upnp::time_to_seconds(position.rel_time);
    view.duration = upnp::time_to_seconds(position.duration);
    // Renderers that report no duration (or "NOT_IMPLEMENTED") get the track's own.
    if (view.duration == 0 && current_track_)
        view.duration = upnp::time_to_seconds(current_track_->duration);
    view.progress = progress_percent(view.elapsed, view.duration);
    const bool lost = lost_track(now, position, silent_ms);
    if (!position.uri.empty() && current_track_)
        track_seen_ = true;
    note_track(position, view.elapsed);
    // Only a direct step from PLAYING to STOPPED is the end of a track.
    End end;
    if (now == TransportState::Stopped && last == TransportState::Playing && !lost)
        end = track_ended();
    view.advance = end.advance;
    if ((expected_state_ != TransportState::None && now == expected_state_) ||
        (now == TransportState::Stopped && manual_stop_)) {
        end.ours = true;
        expected_state_ = TransportState::None;
    }

    // News for the status line: the renderer is back, or reached a state on its own.
    if (not_answering_)
        view.status = state_word(now);
    else if (now != last && last != TransportState::None && view.advance.kind == Step::Nothing &&
             !end.ours && !state_word(now).empty())
        view.status = state_word(now);
    failed_polls_ = 0;
    not_answering_ = false;
    if (end.status)
        view.status = end.status;
    if (lost && !track_lost_ && !end.ours) {
        track_lost_ = true;
        view.status = QCoreApplication::translate("core::RendererRules",
                                                  "Renderer stopped: the track was interrupted")
                          .toStdString();
    }
    if (auto stuck = note_stuck(now, position, view.elapsed))
        view.status = stuck;

    const bool moved = last != now || duration_ != view.duration || elapsed_ != view.elapsed ||
                       renderer_uri_ != position.uri;
    renderer_uri_ = position.uri;
    state_ = now;
    elapsed_ = view.elapsed;
    duration_ = view.duration;
    if (moved)
        Q_EMIT changed();
    return view;
}

// A stream that broke may also report PLAYING with the time frozen where it broke.
std::optional<std::string> RendererRules::note_stuck(TransportState now,
                                                     const upnp::PositionInfo& position,
                                                     std::int64_t elapsed) {
    const bool our_track =
        track_sent_ && current_track_ && (position.uri.empty() || position.uri == current_uri_);
    if (our_track && now == TransportState::Playing && (elapsed == 0 || elapsed == elapsed_)) {
        if (++stuck_polls_ == STUCK_POLLS_BEFORE_WARNING)
            return QCoreApplication::translate("core::RendererRules",
                                               "Renderer is not playing this track")
                .toStdString();
    } else {
        stuck_polls_ = 0;
    }
    return std::nullopt;
}

void RendererRules::note_track(const upnp::PositionInfo& position, std::int64_t elapsed) {
    const std::string& next_uri = queue_.next_uri();
    const bool ours = position.uri.empty() || position.uri == current_uri_ ||
                      (!next_uri.empty() && position.uri == next_uri);
    foreign_uri_ = ours ? std::string() : position.uri;
    if (!ours || !track_sent_)
        return;
    if (reads_as_time(position.rel_time))
        track_timed_ = true;
    if (elapsed > 0) {
        track_progressed_ = true;
        failed_in_row_ = 0;
    }
}

RendererRules::End RendererRules::track_ended() {
    if (manual_stop_) {
        manual_stop_ = false;
        return {{}, std::nullopt, true};
    }
    // Another controller's track: its end is not the end of ours.
    if (!foreign_uri_.empty())
        return {};
    if (track_sent_ && track_timed_ && !track_progressed_)
        return track_failed();
    return {queue_.after_current(), std::nullopt};
}

RendererRules::End RendererRules::track_failed() {
    const QString track =
        QString::fromStdString(current_track_ ? current_track_->title : std::string());
    End end;
    end.status =
        (renderer_name_.empty()
             ? QCoreApplication::translate("core::RendererRules", "The renderer could not play %1")
                   .arg(track)
             : QCoreApplication::translate("core::RendererRules", "%1 could not play %2")
                   .arg(QString::fromStdString(renderer_name_), track))
            .toStdString();
    // Stale URLs of a restarted server fail one after another: the queue must not race through
    // them with nothing heard.
    if (++failed_in_row_ >= 2) {
        failed_in_row_ = 0;
        return end;
    }
    if (const Step next = queue_.after_current(); next.kind == Step::Play)
        end.advance = next;
    return end;
}

std::optional<std::string> RendererRules::poll_failed(std::int64_t silent_ms) {
    ++failed_polls_;
    if (not_answering_)
        return std::nullopt;
    if (failed_polls_ >= FAILED_POLLS_BEFORE_SILENT ||
        (failed_polls_ >= FAILED_POLLS_BEFORE_SILENCE_COUNTS &&
         silent_ms >= SILENCE_BEFORE_NOT_ANSWERING_MS)) {
        not_answering_ = true;
        return QCoreApplication::translate("core::RendererRules", "Renderer not answering")
            .toStdString();
    }
    return std::nullopt;
}

// A renderer that restarts forgets what it was given and reports STOPPED (or no media) with no
// track at all. gmediarender reports a track that played out the same way, so the point the
// track had reached decides: well before its end, our track is gone, not played out, and the
// queue stays where it is. A renderer that never names its track, or a track of unknown length,
// gives no such sign and keeps the plain rule.
bool RendererRules::lost_track(TransportState now, const upnp::PositionInfo& position,
                               std::int64_t silent_ms) const {
    // A track that never played failed rather than stopped midway, and a stop of ours is ours.
    if (!track_sent_ || !track_seen_ || !track_progressed_ || manual_stop_ ||
        !position.uri.empty() ||
        (now != TransportState::Stopped && now != TransportState::NoMediaPresent) || duration_ <= 0)
        return false;
    const bool moving = state_ == TransportState::Playing;
    const std::int64_t reached =
        elapsed_ + (moving ? std::max<std::int64_t>(silent_ms, 0) / 1000 : 0);
    return reached + END_SLACK_SECONDS < duration_;
}

void RendererRules::renderer_chosen(bool chosen) {
    renderer_chosen_ = chosen;
    track_sent_ = false;
    foreign_uri_.clear();
    renderer_uri_.clear();
    failed_in_row_ = 0;
    track_seen_ = false;
    track_lost_ = false;
    failed_polls_ = 0;
    not_answering_ = false;
    stuck_polls_ = 0;
    Q_EMIT changed();
}

void RendererRules::sought(std::int64_t seconds) {
    elapsed_ = seconds;
    stuck_polls_ = 0;
    Q_EMIT changed();
}

// --- abilities ---------------------------------------------------------------------------------

bool RendererRules::can_play() const {
    if (!renderer_chosen_)
        return false;
    // Play starts the queue while nothing of ours was sent, and once something was, resumes it
    // (or sends it again when the renderer dropped it).
    if (track_sent_ || queue_.size() > 0)
        return true;
    return renderer_holds_track();
}

// A renderer refuses Play with nothing loaded (gmediarender answers 501), so Play is offered
// only for what it reports: a track playing or paused, or a stopped one it still names. One
// that never names its track still shows it by playing or pausing.
bool RendererRules::renderer_holds_track() const {
    if (state_ == TransportState::NoMediaPresent || state_ == TransportState::None)
        return false;
    return playback_of(state_) != Playback::Stopped || !renderer_uri_.empty();
}

bool RendererRules::can_pause() const {
    return renderer_chosen_ && pausable(state_);
}

bool RendererRules::can_stop() const {
    return renderer_chosen_ && stoppable(state_);
}

bool RendererRules::can_go_next() const {
    return queue_.next().kind == Step::Play;
}

bool RendererRules::can_go_previous() const {
    return queue_.previous().kind == Step::Play;
}

bool RendererRules::can_seek() const {
    return renderer_chosen_ && duration_ > 0 && seekable(state_);
}

RendererRules::Playback RendererRules::playback() const {
    return renderer_chosen_ ? playback_of(state_) : Playback::Stopped;
}

ToggleAction RendererRules::toggle_action() const {
    return can_pause() ? ToggleAction::Pause : ToggleAction::Play;
}

bool RendererRules::can_toggle() const {
    return can_pause() || can_play();
}

Step RendererRules::play_step(std::optional<int> selected) const {
    if (!track_sent_ && queue_.size() > 0)
        return {Step::Play, selected && queue_.is_position(*selected) ? *selected : 0};
    // The renderer dropped our queued track: there is nothing on it to resume.
    if (track_lost_ && queue_.is_position(queue_.current()))
        return {Step::Play, queue_.current()};
    return {Step::Resume};
}

std::int64_t RendererRules::seek_point(double fraction) const {
    return seek_point_of(fraction, duration_);
}

std::int64_t RendererRules::seek_step(int delta_seconds) const {
    const std::int64_t target = elapsed_ + delta_seconds;
    return std::clamp<std::int64_t>(target, 0, std::max<std::int64_t>(duration_, 0));
}

} // namespace core
