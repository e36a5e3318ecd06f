#pragma once

// The play queue and what the window knows of the renderer, without a window: queue and
// position, the current track, the last transport state and the rules of auto-advance, which
// transport commands make sense, the renderer's health, the poll tick and the volume debounce.
// The window (and any other driver, such as media keys) sends what these rules decide and draws
// the state.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/play/transport_state.h"
#include "upnp/content_directory.h"
#include "upnp/renderer_control.h"

namespace core {

// How often the renderer is asked for its state and position.
inline constexpr int POLL_INTERVAL_MS = 1000;
// Quiet time after the last move of the volume slider before the volume is sent: a drag sends
// one request, not one per step.
inline constexpr int VOLUME_SEND_DELAY_MS = 250;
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
// Destructive queue edits that Undo can take back, newest first. Each step holds a whole queue,
// so the entries all steps hold together are bounded too (about a few hundred bytes each); the
// newest step is kept whatever its size.
inline constexpr std::size_t QUEUE_UNDO_STEPS = 20;
inline constexpr std::size_t QUEUE_UNDO_ENTRIES = 100000;

// The queue edits Undo takes back.
enum class QueueEdit { Clear, Remove, Replace };

// The progress bar's value, 0 to 100, at a point of a track (0 while its length is unknown).
int progress_percent(std::int64_t elapsed, std::int64_t duration);
// The point (seconds) a fraction of a track stands for, kept within the track.
std::int64_t seek_point_of(double fraction, std::int64_t duration);

// What the player tells its drivers. Connect to these; the player emits them on the thread it
// lives on (the GUI thread).
class PlayerEvents : public QObject {
    Q_OBJECT
  public:
    PlayerEvents();
    QTimer poll_timer;   // repeating: one tick per poll interval, never cancelled
    QTimer volume_timer; // one-shot, restarted by every move of the slider
    int pending_volume = 0;

  Q_SIGNALS:
    // The transport state, the queue, the position or the renderer changed: what can_play
    // and the other abilities answer may have changed.
    void changed();
    // Time to poll the renderer.
    void poll_due();
    // Entries were inserted into the queue at position `first` (at its end when appended).
    void queue_inserted(int first, int count);
    // The queue became the entries at `order` (positions before the edit, in their new order);
    // positions of the old queue (of `old_size` entries) left out were removed.
    void queue_reordered(const std::vector<int>& order, int old_size);
    // The slider has rested: send this volume now.
    void volume_due(int volume);
    // The edit Undo would take back changed (none: nothing to undo).
    void undo_changed(std::optional<core::QueueEdit> step);
};

// The pending volume send as the window shows it: true while one is armed.
class PendingSend {
  public:
    explicit PendingSend(const QTimer& timer) : timer_(&timer) {}
    explicit operator bool() const { return timer_->isActive(); }

  private:
    const QTimer* timer_;
};

struct PlayerState {
    std::vector<upnp::MediaEntry> queue;
    int queue_index = -1; // position last sent from the queue, or -1
    std::optional<upnp::MediaEntry> current_track_entry;
    TransportState last_transport_state = TransportState::None;
    bool manual_stop = false;
    bool poll_running = false;
    int volume = 20;
    std::optional<bool> mute; // as last read or set; no value until a renderer answered

    bool renderer_chosen = false;
    bool track_sent = false; // a track has been sent to the chosen renderer
    // Figures of the last poll, or of the track just sent or the point just sought.
    std::int64_t elapsed = 0;
    std::int64_t duration = 0;
    // Health: polls failed in a row, and polls in a row at 0:00 while PLAYING our track.
    int failed_polls = 0;
    int stuck_polls = 0;
    bool not_answering = false; // "Renderer not answering" was said and nothing answered since
    // A poll has shown a track on the renderer since our track was sent; the renderer dropped
    // our track before its end (it restarted, say), so Play sends it again.
    bool track_seen = false;
    bool track_lost = false;
    // The state our own last command should bring (None: nothing expected); seeing it is no
    // news for the status line.
    TransportState expected_state = TransportState::None;

    // The renderer's name as the status line gives it.
    std::string renderer_name;
    // The URI the current track was sent as (its resource chosen for the renderer), and the one
    // sent ahead for the renderer to move on to by itself ("" when none).
    std::string current_uri;
    std::string next_uri;
    // Whether a poll of the current track has given its elapsed time as a time, and has seen it
    // past 0:00: a track stopped before that never played.
    bool track_timed = false;
    bool track_progressed = false;
    // Tracks in a row that stopped before they played.
    int failed_in_row = 0;
    // The TrackURI of a track the renderer plays that we did not send ("" while it plays ours
    // or nothing).
    std::string foreign_uri;
    // The TrackURI the renderer's last poll named, whoever sent it ("" for none).
    std::string renderer_uri;
};

// What a queue command or a poll asks the window to do next.
struct Step {
    enum Kind { Nothing, Play, EndOfQueue, Resume } kind = Nothing;
    int position = -1; // for Play
    bool operator==(const Step&) const = default;
};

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

class Player {
  public:
    Player();
    PlayerState state;
    // Debounce wait of the volume; tests on a busy machine stretch it.
    int volume_send_delay_ms = VOLUME_SEND_DELAY_MS;

    // Signals and the two timers; lives as long as the player, at a fixed address.
    PlayerEvents* events() const { return events_.get(); }

    bool is_position(int position) const;
    void add(const upnp::MediaEntry& entry);
    void add_all(const std::vector<upnp::MediaEntry>& tracks);
    // Removes a position; the index follows its track, or becomes -1 with it.
    bool remove(int position);
    void clear();
    Step next() const;
    Step previous() const;

    // A send starts (play_track), and the Play, Pause and Stop buttons.
    void send_started() { state.manual_stop = false; }
    void play_pressed();
    void pause_pressed();
    void stop_pressed();
    // A track was sent and started, from the queue at position q or (-1) not, as uri (""
    // for the entry's own resource).
    void track_started(const upnp::MediaEntry& entry, int queue_position,
                       const std::string& uri = "");
    // A handled poll: the figures to show, whether the queue advances, and news for the
    // status line. silent_ms: how long the renderer had gone unheard before this answer.
    PollView poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position,
                         std::int64_t silent_ms = 0);
    // A poll failed, silent_ms after the renderer last answered (or was chosen); the status
    // text once the renderer has failed often or long enough in a row.
    std::optional<std::string> poll_failed(std::int64_t silent_ms = 0);

    // A renderer was chosen (none of our tracks is on it yet) or none is.
    void renderer_chosen(bool chosen);
    void set_renderer_name(std::string name) { state.renderer_name = std::move(name); }

    // What the transport commands would do now; the buttons and media keys follow these.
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
    // The renderer accepted a seek to this point.
    void sought(std::int64_t seconds);

    // Polling: starts the ticks once (false when they run already).
    bool start_polling();
    void set_poll_interval(int milliseconds);
    // The user moved the volume slider: the value is sent once the slider rests.
    void volume_moved(int volume);
    PendingSend pending_volume() const { return PendingSend(events_->volume_timer); }
    void mute_known(bool mute);

    // --- queue editing ---------------------------------------------------------------------
    // Every edit keeps queue_index on the entry it named (-1 once that entry is gone), and a
    // queue position on its way to the renderer lands on the entry that was sent, wherever
    // edits made meanwhile have moved it.

    // Removes every valid position given (in any order, repeats ignored); returns how many.
    int remove_positions(const std::vector<int>& positions);
    // The given positions, in queue order, move to stand together before `destination` (a
    // position of the queue as it is, or its size for the end). Returns their new positions.
    std::vector<int> move_positions(const std::vector<int>& positions, int destination);
    // Each given position steps one towards the top (bottom), unless the edge, or a given
    // neighbour already held there, stops it. Returns the new positions of the given ones.
    std::vector<int> move_up(const std::vector<int>& positions);
    std::vector<int> move_down(const std::vector<int>& positions);
    // The queue becomes these tracks, with no position sent.
    void replace(std::vector<upnp::MediaEntry> tracks);
    // The tracks go before `position` (the queue's end when past it); returns where the first
    // of them now stands, or -1 when there were none. The marker stays on its entry.
    int insert(int position, const std::vector<upnp::MediaEntry>& tracks);

    // --- undo ------------------------------------------------------------------------------
    // Clear, Remove and Replace can be taken back, the newest first: the queue returns to what
    // it was before that edit (edits made since are lost with it). The marker then stands on
    // the entry last sent, when the restored queue holds it (at its old place if it is there,
    // else its first), and nowhere otherwise. Nothing is sent to the renderer.
    std::optional<QueueEdit> undo_step() const;
    bool undo();
    // The entry at this position is being sent; track_started with the position then marks
    // that entry wherever it stands by then.
    void queue_send_requested(int position);

  private:
    void changed() const;
    // The end-of-track rule, for a step from PLAYING to STOPPED: the advance in view, and a
    // status text when it has one; true when the stop was our own.
    bool track_ended(PollView& view, std::optional<std::string>& status);
    // A track stopped before it played: the queue moves on once, not twice in a row.
    void track_failed(PollView& view, std::optional<std::string>& status);
    // Notes from a poll of the current track what the end-of-track rule needs: whether it has
    // played, and whose track it is.
    void note_track(const upnp::PositionInfo& position, std::int64_t elapsed);
    // Whether a poll in state `now`, silent_ms after the one before, shows that the renderer
    // dropped our track rather than played it to its end.
    bool lost_track(TransportState now, const upnp::PositionInfo& position,
                    std::int64_t silent_ms) const;
    // Whether the renderer, as its last poll told, holds a track it could play or resume.
    bool renderer_holds_track() const;
    std::unique_ptr<PlayerEvents> events_;
    struct QueueSend {
        int asked; // the position given to the send
        int now;   // where that entry stands now, -1 when removed
        std::string object_id;
        std::string resource;
    };
    // Sends are answered in the order asked, each once; a failed one is never reported, so
    // its record goes when a later send lands, or when there are more than this many.
    static constexpr std::size_t MAX_PENDING_SENDS = 64;
    std::deque<QueueSend> pending_sends_;

    struct UndoStep {
        QueueEdit edit;
        std::vector<upnp::MediaEntry> queue; // as it was before the edit
        int queue_index;
    };
    std::deque<UndoStep> undo_steps_; // the newest last
    // Keeps the queue as it was before an edit of this kind, and its marker, for Undo.
    void remember(QueueEdit edit, std::vector<upnp::MediaEntry> queue, int queue_index);
    // Where the entry last sent stands in a restored queue (see undo).
    int marker_after_undo(const UndoStep& step) const;

    // The valid positions among these, ascending, each once.
    std::vector<int> valid_positions(const std::vector<int>& positions) const;
    // The queue becomes the entries at `order` (old positions, in their new order); entries
    // left out are removed. The marker and pending sends follow their entries. Returns the old
    // queue, whose entries kept are moved-from (whole when none were kept).
    std::vector<upnp::MediaEntry> reorder(const std::vector<int>& order);
    // move_up (direction -1) and move_down (+1).
    std::vector<int> step_positions(const std::vector<int>& positions, int direction);
    // Where the entry sent as `asked` stands now (see queue_send_requested).
    int landed_position(const upnp::MediaEntry& entry, int asked);
};

} // namespace core
