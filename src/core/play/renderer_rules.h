#pragma once

// What is known of the renderer, without a window: the state its polls report (transport
// state, position, the URIs it names, a track another controller sent), its health (failed and
// stuck polls, silence, a track it dropped), the state our own commands should bring, and the
// rules that follow: the end of a track, and what can be played, paused, stopped or sought. The
// queue is read, never written.

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/play/queue.h"
#include "core/play/transport_state.h"
#include "upnp/content_directory.h"
#include "upnp/renderer_control.h"

namespace core {

// Polls failing in a row before the renderer counts as not answering (about 5 s).
inline constexpr int FAILED_POLLS_BEFORE_SILENT = 5;
// Polls that wait out their time limit (a renderer gone from the network) fit only a few into
// those seconds: this long without an answer, and at least two failed polls in a row (one
// late answer is no news), say the same. With polls bounded by upnp::POLL_TIMEOUT it is said
// within about 8 s of the renderer falling silent.
inline constexpr std::int64_t SILENCE_BEFORE_NOT_ANSWERING_MS = 5000;
inline constexpr int FAILED_POLLS_BEFORE_SILENCE_COUNTS = 2;
// A track stopped with no track named counts as ended when the point it had reached (as last
// seen, moved on by the time since) is this close to its end: a poll a second leaves up to
// about a second unseen, and renderers round their times.
inline constexpr std::int64_t END_SLACK_SECONDS = 3;
// Polls in a row that report PLAYING at 0:00 on a track we sent before it counts as not
// playing it (about 10 s): renderers given a URL they cannot fetch may say PLAYING forever.
inline constexpr int STUCK_POLLS_BEFORE_WARNING = 10;
// How far Left and Right seek.
inline constexpr int SEEK_STEP_SECONDS = 10;

// The progress bar's value, 0 to 100, at a point of a track (0 while its length is unknown).
int progress_percent(std::int64_t elapsed, std::int64_t duration);
// The point (seconds) a fraction of a track stands for, kept within the track.
std::int64_t seek_point_of(double fraction, std::int64_t duration);

// The now-playing figures of one poll.
struct PollView {
    std::int64_t elapsed = 0;
    std::int64_t duration = 0;
    int progress = 0; // 0 to 100
    Step advance;     // Play: send that position 100 ms later
    // Text for the status line when the renderer did something the window did not ask for,
    // stopped answering or came back; no value: leave the status line alone.
    std::optional<std::string> status;
};

class RendererRules : public QObject {
    Q_OBJECT
  public:
    // Reads `queue`, which outlives these rules.
    explicit RendererRules(const Queue& queue) : queue_(queue) {}

    // --- what is known ---------------------------------------------------------------------
    bool renderer_chosen() const { return renderer_chosen_; }
    // The transport state as the last poll or command tells.
    TransportState state() const { return state_; }
    // Stop was pressed and not yet seen as the end of a track.
    bool manual_stop() const { return manual_stop_; }
    // A track has been sent to the chosen renderer.
    bool track_sent() const { return track_sent_; }
    // The entry last sent and started, and the URI it was sent as.
    const std::optional<upnp::MediaEntry>& current_track() const { return current_track_; }
    const std::string& current_uri() const { return current_uri_; }
    // Figures of the last poll, or of the track just sent or the point just sought.
    std::int64_t elapsed() const { return elapsed_; }
    std::int64_t duration() const { return duration_; }
    // The renderer dropped our track before its end (it restarted, say): Play sends it again.
    bool track_lost() const { return track_lost_; }
    // A poll of the current track has seen it past 0:00.
    bool track_progressed() const { return track_progressed_; }
    // The TrackURI of a track the renderer plays that we did not send ("" while it plays ours
    // or nothing).
    const std::string& foreign_uri() const { return foreign_uri_; }

    // --- what happened ---------------------------------------------------------------------
    // A renderer was chosen (none of our tracks is on it yet) or none is.
    void renderer_chosen(bool chosen);
    void set_renderer_name(std::string name) { renderer_name_ = std::move(name); }
    // A send starts, and the Play, Pause and Stop buttons.
    void send_started() { manual_stop_ = false; }
    void play_pressed();
    void pause_pressed();
    void stop_pressed();
    // A track was sent and started, as uri ("" for the entry's own resource).
    void track_started(const upnp::MediaEntry& entry, const std::string& uri = "");
    // A handled poll: the figures to show, whether the queue advances, and news for the
    // status line. silent_ms: how long the renderer had gone unheard before this answer.
    PollView poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position,
                         std::int64_t silent_ms = 0);
    // A poll failed, silent_ms after the renderer last answered (or was chosen); the status
    // text once the renderer has failed often or long enough in a row.
    std::optional<std::string> poll_failed(std::int64_t silent_ms = 0);
    // The renderer accepted a seek to this point.
    void sought(std::int64_t seconds);

    // --- what the transport commands would do now ------------------------------------------
    // can_play: there is something to play: the queue to start, a track of ours to resume or
    // send again, or a track the renderer says it holds.
    bool can_play() const;
    bool can_pause() const;
    bool can_stop() const;
    bool can_go_next() const;
    bool can_go_previous() const;
    bool can_seek() const;
    // What the renderer is doing as far as the last poll or command tells (for a status such
    // as a media-player interface's): Playing also while it moves between states.
    using Playback = core::Playback;
    Playback playback() const;
    // What the Play/Pause toggle does now; can_toggle: whether it does anything.
    ToggleAction toggle_action() const;
    bool can_toggle() const;
    // Play: with nothing sent to this renderer and a queue, start the queue at the selected
    // position (else its first); otherwise resume whatever the renderer holds.
    Step play_step(std::optional<int> selected) const;
    // Seek targets in seconds: a fraction of the track, or a step from the current point,
    // both kept within the track.
    std::int64_t seek_point(double fraction) const;
    std::int64_t seek_step(int delta_seconds) const;

  Q_SIGNALS:
    // The state, the position or the renderer changed: what can_play and the other abilities
    // answer may have changed.
    void changed();

  private:
    // The end-of-track rule, for a step from PLAYING to STOPPED: the advance, and a status
    // text when it has one; ours: the stop was our own.
    struct End {
        Step advance;
        std::optional<std::string> status;
        bool ours = false;
    };
    End track_ended();
    // A track stopped before it played: the queue moves on once, not twice in a row.
    End track_failed();
    // Notes from a poll of the current track what the end-of-track rule needs: whether it has
    // played, and whose track it is.
    void note_track(const upnp::PositionInfo& position, std::int64_t elapsed);
    // Whether a poll in state `now`, silent_ms after the one before, shows that the renderer
    // dropped our track rather than played it to its end.
    bool lost_track(TransportState now, const upnp::PositionInfo& position,
                    std::int64_t silent_ms) const;
    // A renderer that cannot fetch our track may say PLAYING at 0:00 for ever: the status text
    // once it has done so long enough.
    std::optional<std::string> note_stuck(TransportState now, const upnp::PositionInfo& position,
                                          std::int64_t elapsed);
    // Whether the renderer, as its last poll told, holds a track it could play or resume.
    bool renderer_holds_track() const;

    const Queue& queue_;
    TransportState state_ = TransportState::None;
    bool manual_stop_ = false;
    bool renderer_chosen_ = false;
    bool track_sent_ = false;
    std::optional<upnp::MediaEntry> current_track_;
    std::int64_t elapsed_ = 0;
    std::int64_t duration_ = 0;
    // Health: polls failed in a row, and polls in a row at 0:00 while PLAYING our track.
    int failed_polls_ = 0;
    int stuck_polls_ = 0;
    bool not_answering_ = false; // "Renderer not answering" was said and nothing answered since
    // A poll has shown a track on the renderer since our track was sent.
    bool track_seen_ = false;
    bool track_lost_ = false;
    // The state our own last command should bring (None: nothing expected); seeing it is no
    // news for the status line.
    TransportState expected_state_ = TransportState::None;
    // The renderer's name as the status line gives it.
    std::string renderer_name_;
    std::string current_uri_;
    // Whether a poll of the current track has given its elapsed time as a time, and has seen it
    // past 0:00: a track stopped before that never played.
    bool track_timed_ = false;
    bool track_progressed_ = false;
    // Tracks in a row that stopped before they played.
    int failed_in_row_ = 0;
    std::string foreign_uri_;
    // The TrackURI the renderer's last poll named, whoever sent it ("" for none).
    std::string renderer_uri_;
};

} // namespace core
