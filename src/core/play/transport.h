#pragma once

// The playing side of the program without a window: the renderer chosen, the commands sent to
// it one after the other in the order asked, the poll once a second and the advance through the
// queue, volume and mute, seeking, and the queue's edits, told row by row. The window's panes,
// its keys and the desktop's media player interface all drive this one object.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/device_handle.h"
#include "core/devices/relocation.h"
#include "core/jobs/job_runner.h"
#include "core/play/queue.h"
#include "core/play/renderer_rules.h"
#include "core/play/transport_state.h"
#include "core/report/failures.h"

namespace core {

// How often the renderer is asked for its state and position.
inline constexpr int POLL_INTERVAL_MS = 1000;
// Quiet time after the last move of the volume slider before the volume is sent: a drag sends
// one request, not one per step.
inline constexpr int VOLUME_SEND_DELAY_MS = 250;
// Wait after a poll saw a queued track end before the next one is sent.
inline constexpr int ADVANCE_DELAY_MS = 100;
// Wait after a renderer is chosen before its volume is read.
inline constexpr int VOLUME_READ_DELAY_MS = 100;

class Transport : public QObject {
    Q_OBJECT
  public:
    explicit Transport(JobRunner& jobs, QObject* parent = nullptr);
    ~Transport() override;

    // --- what it knows (GUI thread) ----------------------------------------------------------
    const std::vector<upnp::MediaEntry>& queue() const { return queue_.entries(); }
    // The queue position last sent, or -1.
    int queue_index() const { return queue_.current(); }
    bool is_position(int position) const { return queue_.is_position(position); }
    // The entry last sent and started.
    const std::optional<upnp::MediaEntry>& current_track() const { return rules_.current_track(); }
    TransportState state() const { return rules_.state(); }
    // Stop was pressed and not yet seen as the end of a track.
    bool manual_stop() const { return rules_.manual_stop(); }
    bool polling() const { return poll_timer_.isActive(); }
    bool poll_in_flight() const { return poll_in_flight_->load(); }
    // A renderer command is running (or waiting behind one).
    bool busy() const { return command_running_; }
    bool renderer_chosen() const { return rules_.renderer_chosen(); }
    DevicePtr renderer() const { return renderer_.load(); }
    int volume() const { return volume_; }
    // As last read or set; no value until a renderer answered.
    std::optional<bool> mute() const { return mute_; }
    bool volume_send_pending() const { return volume_timer_.isActive(); }
    // A queued track ended and the next one waits for its delay.
    bool advance_pending() const { return advance_timer_.isActive(); }
    std::int64_t elapsed() const { return rules_.elapsed(); }
    std::int64_t duration() const { return rules_.duration(); }
    // The queue position Play starts at while nothing was sent (the queue's first selected row).
    std::optional<int> queue_selection() const { return selection_; }
    // The queue edit Undo would take back, if any.
    std::optional<QueueEdit> undo_step() const { return queue_.undo_step(); }

    // What the chosen renderer told of itself once chosen: the formats it plays (its
    // GetProtocolInfo Sink; empty when unknown) and whether it takes a next track ahead.
    bool renderer_read() const { return renderer_read_; }
    const std::vector<std::string>& sink() const { return sink_; }
    // Gapless: the renderer takes the next track ahead and has not failed at it since it was
    // chosen; gapless(): the user's choice (on until turned off, for this run only).
    bool gapless_available() const { return gapless_supported_ && !gapless_broken_; }
    bool gapless() const { return gapless_on_; }
    // The URI sent ahead as the next track ("" when none).
    const std::string& next_uri() const { return queue_.next_uri(); }

    // One rule for every control: the buttons, Space and the media player interface.
    bool can_play() const { return rules_.can_play(); }
    bool can_pause() const { return rules_.can_pause(); }
    bool can_stop() const { return rules_.can_stop(); }
    bool can_toggle() const { return rules_.can_toggle(); }
    bool can_go_next() const { return rules_.can_go_next(); }
    bool can_go_previous() const { return rules_.can_go_previous(); }
    bool can_seek() const { return rules_.can_seek(); }
    Playback playback() const { return rules_.playback(); }
    ToggleAction toggle_action() const { return rules_.toggle_action(); }

    // Debounce and poll intervals; tests on a busy machine stretch them.
    void set_volume_send_delay(int milliseconds) { volume_send_delay_ms_ = milliseconds; }
    int volume_send_delay() const { return volume_send_delay_ms_; }
    void set_poll_interval(int milliseconds) { poll_timer_.setInterval(milliseconds); }

    // How a renderer that moved is found again (tests give their own search): the record of
    // the same device at its new place, or nothing.
    using Relocate = core::Relocate;
    void set_relocate(Relocate relocate) { relocate_ = std::move(relocate); }

  public Q_SLOTS:
    // --- renderer ------------------------------------------------------------------------
    // Commands go to this renderer from their next one on; its volume is read shortly after.
    void choose_renderer(core::DevicePtr device);
    // What a discovery found: the chosen renderer, when it is among them (by UDN, else by
    // location), takes its new record; when it is not, none is chosen any more.
    void renderers_found(const std::vector<upnp::UPnPDevice>& renderers);
    // Starts the poll tick, once for the life of this object.
    void start_polling();
    // One poll now, unless one is in flight, a command is pending or no renderer is chosen.
    void poll();

    // --- playing -------------------------------------------------------------------------
    // Sends a track and starts it; queued behind any command still pending.
    void play_entry(const upnp::MediaEntry& entry);
    // The same for a queue position (nothing when it is none).
    void play_position(int position);
    // Play: with nothing of ours on the renderer yet, the queue from its selected row; else
    // resume whatever the renderer holds.
    void play();
    void pause();
    void stop();
    // Space and PlayPause: pause what plays, play anything else.
    void toggle();
    void next();
    void previous();
    // Seeks the current track; nothing unless it can seek.
    void seek(std::int64_t seconds);
    void seek_by(int delta_seconds);

    // --- volume --------------------------------------------------------------------------
    // The user moved the volume: sent once it rests for the debounce wait.
    void move_volume(int volume);
    void set_mute(bool mute);
    void read_volume();

    // --- gapless -------------------------------------------------------------------------
    // Turns sending the next track ahead on or off; off, the queue advances by Stop/Set/Play.
    void set_gapless(bool on);

    // --- queue ---------------------------------------------------------------------------
    void add(const upnp::MediaEntry& entry);
    void add_all(const std::vector<upnp::MediaEntry>& tracks);
    // Removes every valid position given; returns how many went.
    int remove(const std::vector<int>& positions);
    void clear();
    // Moves the given positions to stand together before `destination`; returns their new
    // positions (empty when nothing moved).
    std::vector<int> move(const std::vector<int>& positions, int destination);
    std::vector<int> move_up(const std::vector<int>& positions);
    std::vector<int> move_down(const std::vector<int>& positions);
    // The queue becomes these tracks, with no position sent.
    void replace_queue(std::vector<upnp::MediaEntry> tracks);
    // The tracks go before `position` (the end when past it), the marker and the track sent
    // ahead staying on their entries.
    void insert(int position, const std::vector<upnp::MediaEntry>& tracks);
    // Takes back the last Clear, Remove or replace_queue (see Queue::undo); nothing is sent
    // but the queue's next track ahead, where that changed.
    void undo();
    void set_queue_selection(std::optional<int> position) { selection_ = position; }

  Q_SIGNALS:
    void status(const QString& text);
    void failed(const core::Failure& failure);
    // A track was sent and started: the now-playing pane shows it.
    void track_started(const upnp::MediaEntry& entry);
    // Where the current track stands, from a poll, a seek or a send.
    void position_changed(qint64 elapsed, qint64 duration);
    // The state, queue, position or renderer changed: what can_* answer may have changed.
    void abilities_changed();
    // The volume as read from the renderer, or as the user set it.
    void volume_read(int volume);
    void volume_changed(int volume);
    void mute_changed(bool muted);
    // A renderer request starts or ends.
    void request_running(bool running);
    // The renderer accepted a seek to this point.
    void sought(qint64 seconds);
    // Queue rows, one change at a time, so that a view keeps its selection.
    void rows_inserted(int first, const std::vector<upnp::MediaEntry>& entries);
    void rows_removed(int first, int count);
    // The row at `from` now stands at `to` (the rows between shift by one).
    void row_moved(int from, int to);
    // The marked row (the queue position last sent, or -1), told whenever it differs from the
    // one told before, after the rows' own news.
    void current_row_changed(int previous, int current);
    // The edit Undo would take back changed (none: nothing to undo).
    void undo_changed(std::optional<core::QueueEdit> step);
    // The chosen renderer's formats and actions are read (renderer_read() turned true).
    void renderer_details_read();
    void gapless_available_changed(bool available);
    // The chosen renderer was found at another place (it restarted on other ports) and is
    // used there from now on; or a discovery no longer found it (device: null).
    void renderer_replaced(core::DevicePtr device);
    // The renderer plays a track we did not send: what its own metadata says of it (any of the
    // three may be empty). Told once per track; its end does not move the queue.
    void track_from_other_controller(const QString& title, const QString& artist,
                                     const QString& art_url);

  private:
    using Command = std::function<void(std::function<void()> done)>;
    // Runs the command once every command asked before it has ended.
    void command(Command c);
    void next_command();
    // A command for the renderer chosen when its turn comes: run(device, done); with none
    // chosen by then, `without` (when given) runs and the command ends.
    using RendererCommand =
        std::function<void(const DevicePtr& device, std::function<void()> done)>;
    void renderer_command(RendererCommand run, std::function<void()> without = {});
    // Runs request(device) on a worker, then finish(failure text, empty on success) here.
    void request(DevicePtr device, std::function<void(const upnp::UPnPDevice&)> work,
                 std::function<void(const std::string& failure)> finish);
    // Sends a track (from queue position `position`, or -1) and starts it.
    void send(const upnp::MediaEntry& track, int position);
    // The send was answered: the queue and the rules learn of it, and the window.
    void sent(const upnp::MediaEntry& entry, int position, const std::string& uri);
    // Play, Pause and Stop: nothing without a renderer; the flag is set before the request.
    void button(void (*action)(const upnp::UPnPDevice&), const QString& done_text,
                void (RendererRules::*before)());
    // Plays a step's position, or says the queue ended.
    void go(const Step& step);
    // The delay after a queued track ended ran out: the entry chosen then is sent.
    void advance();
    void send_volume(int volume);
    void poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position);
    // Reads the chosen renderer's Sink and actions on a job (choose_renderer).
    void read_renderer(DevicePtr device);
    bool gapless_active() const { return gapless_supported_ && gapless_on_ && !gapless_broken_; }
    // Sends the queue's next track ahead, unless it is there already or gapless is off.
    void send_next_ahead();
    // Takes back the track sent ahead (SetNextAVTransportURI with no URI).
    void clear_ahead();
    // Gapless failed on this renderer: the queue advances the old way from now on.
    void gapless_failed(const std::string& why);
    // Before a poll's result is handled: the renderer moved on to the track sent ahead, or did
    // what a gapless renderer does not.
    void follow_renderer(const upnp::TransportInfo& transport, const upnp::PositionInfo& position);
    // On a worker: the renderer's record at its new place, or null when it is not found there
    // or has not moved.
    static DevicePtr find_moved(const upnp::UPnPDevice& device, const Relocate& relocate);
    // The chosen renderer moved: it is used at its new place, and the status line says so.
    void renderer_moved(const DevicePtr& before, const DevicePtr& now);
    // Polls stopped reaching the renderer: a search for it, one at a time.
    void look_for_renderer();
    // After it: another controller's track is told once, and a playing track of ours may now
    // get its next sent ahead.
    void after_poll(const upnp::PositionInfo& position);
    // unreached: the poll never reached the renderer (refused, no answer, no route).
    void poll_failed(bool unreached);
    void queue_reordered(const std::vector<int>& order, int old_size);

    JobRunner& jobs_;
    Queue queue_;
    RendererRules rules_{queue_};
    DeviceHandle renderer_; // read by the poll job
    std::deque<Command> commands_;
    bool command_running_ = false;
    std::shared_ptr<std::atomic<bool>> poll_in_flight_ = std::make_shared<std::atomic<bool>>(false);
    RequestKind poll_request_;  // a renderer command drops the polls begun before it
    QTimer poll_timer_;         // repeating: one tick per poll interval, never stopped
    QTimer advance_timer_;      // a queued track ended: the next is sent when it fires
    EntryId advance_entry_ = 0; // the entry it sends, wherever edits move it meanwhile
    QTimer volume_read_timer_;  // a renderer was chosen
    QTimer volume_timer_;       // restarted by every move of the slider
    int volume_send_delay_ms_ = VOLUME_SEND_DELAY_MS;
    int pending_volume_ = 0; // the value the debounce sends
    int volume_ = 20;
    std::optional<bool> mute_;
    QElapsedTimer answered_; // since the renderer last answered a poll, or was chosen
    std::optional<int> selection_;

    Relocate relocate_;
    bool looking_for_renderer_ = false;
    RequestKind renderer_read_request_; // a newer choice drops the read of the one before
    bool renderer_read_ = false;
    std::vector<std::string> sink_;
    bool gapless_supported_ = false;
    bool gapless_on_ = true;
    bool gapless_broken_ = false;
    bool playing_confirmed_ = false; // a poll saw the current track of ours playing
    bool ahead_pending_ = false;     // a SetNextAVTransportURI is on its way
    std::string ahead_on_renderer_;  // the URI the renderer holds as its next ("" none)
    std::string shown_foreign_uri_;  // the other controller's track last told
};

} // namespace core
