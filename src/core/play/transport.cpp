#include "core/play/transport.h"

#include <QCoreApplication>

#include <utility>

#include "core/play/track_send.h"
#include "upnp/error.h"
#include "upnp/renderer_control.h"

namespace core {

Transport::Transport(JobRunner& jobs, QObject* parent)
    : QObject(parent), jobs_(jobs), relocate_(relocate_by_udn) {
    advance_timer_.setSingleShot(true);
    advance_timer_.setInterval(ADVANCE_DELAY_MS);
    connect(&advance_timer_, &QTimer::timeout, this, &Transport::advance);
    volume_read_timer_.setSingleShot(true);
    volume_read_timer_.setInterval(VOLUME_READ_DELAY_MS);
    connect(&volume_read_timer_, &QTimer::timeout, this, &Transport::read_volume);
    poll_timer_.setInterval(POLL_INTERVAL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, &Transport::poll);
    volume_timer_.setSingleShot(true);
    // A coarse timer (QTimer's default) may fire up to 5 % early, before a debounce has run out.
    volume_timer_.setTimerType(Qt::PreciseTimer);
    connect(&volume_timer_, &QTimer::timeout, this, [this] { send_volume(pending_volume_); });

    connect(&queue_, &Queue::inserted, this, [this](int first, int count) {
        const auto begin = queue().begin() + first;
        Q_EMIT rows_inserted(first, std::vector<upnp::MediaEntry>(begin, begin + count));
    });
    connect(&queue_, &Queue::reordered, this, &Transport::queue_reordered);
    // The queue's next track may be another now: the renderer gets that one ahead instead.
    connect(&queue_, &Queue::inserted, this, &Transport::send_next_ahead);
    connect(&queue_, &Queue::reordered, this, &Transport::send_next_ahead);
    connect(&queue_, &Queue::current_changed, this, &Transport::current_row_changed);
    connect(&queue_, &Queue::undo_changed, this, &Transport::undo_changed);
    connect(&queue_, &Queue::edited, this, &Transport::abilities_changed);
    connect(&rules_, &RendererRules::changed, this, &Transport::abilities_changed);
}

Transport::~Transport() = default;

// --- the command queue ------------------------------------------------------------------------

void Transport::command(Command c) {
    commands_.push_back(std::move(c));
    next_command();
}

void Transport::next_command() {
    if (command_running_ || commands_.empty())
        return;
    Command c = std::move(commands_.front());
    commands_.pop_front();
    command_running_ = true;
    c([this] {
        command_running_ = false;
        next_command();
    });
}

void Transport::renderer_command(RendererCommand run, std::function<void()> without) {
    command([this, run = std::move(run), without = std::move(without)](std::function<void()> done) {
        const DevicePtr device = renderer_.load();
        if (!device) {
            if (without)
                without();
            done();
            return;
        }
        run(device, std::move(done));
    });
}

namespace {

// How a request went: failure is "" on success, else what the user reads; unreached tells why
// a request never reached the device.
struct Attempt {
    std::string failure;
    upnp::ConnectionFailure unreached = upnp::ConnectionFailure::None;
};

Attempt attempt(const upnp::UPnPDevice& device,
                const std::function<void(const upnp::UPnPDevice&)>& work) {
    try {
        work(device);
        return {};
    } catch (const upnp::Error& e) {
        return {failure_text(device.friendly_name, e), e.connection_failure()};
    } catch (const std::exception& e) {
        const std::string failure = e.what();
        return {failure.empty()
                    ? QCoreApplication::translate("core::Transport", "The renderer request failed")
                          .toStdString()
                    : failure};
    }
}

} // namespace

void Transport::request(DevicePtr device, std::function<void(const upnp::UPnPDevice&)> work,
                        std::function<void(const std::string& failure)> finish) {
    // Polls begun before this command describe the renderer before it; none starts meanwhile.
    poll_request_.drop();
    Q_EMIT request_running(true);
    jobs_.run(JobRunner::Lane::Network, [this, device = std::move(device), work = std::move(work),
                                         finish = std::move(finish), relocate = relocate_] {
        Attempt done = attempt(*device, work);
        // A renderer that restarted on other ports is looked for by its UDN and asked again.
        DevicePtr moved;
        if (done.unreached != upnp::ConnectionFailure::None && !jobs_.stopping())
            moved = find_moved(*device, relocate);
        if (moved)
            done = attempt(*moved, work);
        const std::string failure = std::move(done.failure);
        JobRunner::post(this, [this, finish, failure, device, moved] {
            Q_EMIT request_running(false);
            poll_request_.drop();
            if (moved && !failure.empty())
                renderer_moved(device, moved);
            finish(failure);
            if (moved && failure.empty())
                renderer_moved(device, moved);
        });
    });
}

// --- renderer ---------------------------------------------------------------------------------

void Transport::choose_renderer(DevicePtr device) {
    renderer_.store(device);
    rules_.set_renderer_name(device ? device->friendly_name : std::string());
    mute_.reset();
    rules_.renderer_chosen(static_cast<bool>(device));
    answered_.start();
    read_renderer(std::move(device));
    Q_EMIT mute_changed(false); // until this renderer's own state is read
    volume_read_timer_.start();
}

void Transport::start_polling() {
    if (poll_timer_.isActive())
        return;
    poll_timer_.start();
    poll();
}

void Transport::poll() {
    // While a renderer command is pending the tick waits, as it would behind a blocking send.
    if (!renderer_ || poll_in_flight_->load() || command_running_)
        return;
    poll_in_flight_->store(true);
    jobs_.run(JobRunner::Lane::Network, [this, handle = renderer_, busy = poll_in_flight_,
                                         token = poll_request_.latest()] {
        // One read of the chosen renderer serves both requests, whatever is chosen meanwhile.
        if (const DevicePtr device = handle.load()) {
            try {
                upnp::TransportInfo transport = upnp::renderer_get_transport_info(*device);
                upnp::PositionInfo position = upnp::renderer_get_position_info(*device);
                JobRunner::post(this, [this, transport, position, token] {
                    // A poll begun before the latest renderer command describes the renderer
                    // before it: its "STOPPED" must not count as the end of a new track.
                    if (poll_request_.is_current(token))
                        poll_result(transport, position);
                });
            } catch (const std::exception& e) {
                // A failed poll says nothing by itself; a run of them says the renderer is gone.
                log_failure("Poll", e.what());
                const auto* error = dynamic_cast<const upnp::Error*>(&e);
                const bool unreached =
                    error && error->connection_failure() != upnp::ConnectionFailure::None;
                JobRunner::post(this, [this, token, unreached] {
                    if (poll_request_.is_current(token))
                        poll_failed(unreached);
                });
            }
        }
        busy->store(false);
    });
}

void Transport::poll_result(const upnp::TransportInfo& transport,
                            const upnp::PositionInfo& position) {
    follow_renderer(transport, position);
    const PollView view =
        rules_.poll_result(transport, position, answered_.isValid() ? answered_.restart() : 0);
    Q_EMIT position_changed(view.elapsed, view.duration);
    if (view.advance.kind == Step::Play) {
        // The entry, not its position: edits within the delay may move or remove it.
        advance_entry_ = queue_.id_at(view.advance.position);
        advance_timer_.start();
    } else {
        go(view.advance);
    }
    if (view.status)
        Q_EMIT status(QString::fromStdString(*view.status));
    Q_EMIT abilities_changed();
    after_poll(position);
}

void Transport::poll_failed(bool unreached) {
    if (const auto text = rules_.poll_failed(answered_.isValid() ? answered_.elapsed() : 0)) {
        Q_EMIT status(QString::fromStdString(*text));
        if (unreached)
            look_for_renderer();
    }
}

// --- playing ----------------------------------------------------------------------------------

void Transport::play_entry(const upnp::MediaEntry& entry) {
    send(entry, -1);
}

void Transport::play_position(int position) {
    if (!queue_.is_position(position))
        return;
    queue_.send_requested(position);
    send(queue()[static_cast<std::size_t>(position)], position);
}

void Transport::send(const upnp::MediaEntry& track, int position) {
    advance_timer_.stop(); // the user's choice wins over an advance on its way
    // The caller's reference may point into the queue: the command keeps its own copy.
    renderer_command(
        [this, entry = track, position](const DevicePtr& device, std::function<void()> done) {
            rules_.send_started();
            Q_EMIT status(tr("Sending track to renderer..."));
            // The renderer's formats as known when the track goes: until they are read, the
            // first audio resource, as a renderer that never tells them gets.
            const upnp::MediaResource res = resource_for(entry, sink_);
            request(
                device,
                [entry, res](const upnp::UPnPDevice& d) {
                    send_uri(d, entry, res, false);
                    upnp::renderer_play(d);
                },
                [this, entry, position, done, uri = res.uri](const std::string& failure) {
                    if (!failure.empty()) {
                        Q_EMIT failed({FailureKind::RendererRefused, tr("Renderer error"),
                                       QString::fromStdString(failure)});
                        Q_EMIT status(tr("Error"));
                        done();
                        return;
                    }
                    sent(entry, position, uri);
                    Q_EMIT position_changed(rules_.elapsed(), rules_.duration());
                    Q_EMIT status(tr("Playing"));
                    done();
                });
        },
        [this] {
            Q_EMIT failed(
                {FailureKind::NoRenderer, tr("No renderer"), tr("Select a UPnP renderer first.")});
        });
}

void Transport::sent(const upnp::MediaEntry& entry, int position, const std::string& uri) {
    queue_.track_started(entry, position);
    rules_.track_started(entry, uri);
    playing_confirmed_ = false;
    shown_foreign_uri_.clear();
    Q_EMIT track_started(entry);
}

void Transport::button(void (*action)(const upnp::UPnPDevice&), const QString& done_text,
                       void (RendererRules::*before)()) {
    advance_timer_.stop(); // Stop within the advance delay stops: nothing follows it
    renderer_command(
        [this, action, done_text, before](const DevicePtr& device, std::function<void()> done) {
            (rules_.*before)();
            request(device, action, [this, done_text, done](const std::string& failure) {
                if (failure.empty())
                    Q_EMIT status(done_text);
                else
                    Q_EMIT failed({FailureKind::RendererRefused, tr("Renderer error"),
                                   QString::fromStdString(failure)});
                done();
            });
        });
}

void Transport::play() {
    // Nothing to play (no queue, nothing sent, nothing the renderer holds): the renderer would
    // only refuse.
    if (!rules_.can_play())
        return;
    // Nothing of ours on this renderer yet: Play starts the queue rather than asking the
    // renderer to resume what it may not hold.
    const Step step = rules_.play_step(selection_);
    if (rules_.renderer_chosen() && step.kind == Step::Play) {
        play_position(step.position);
        return;
    }
    // A track from the list that the renderer dropped (it restarted) is sent again.
    if (rules_.renderer_chosen() && rules_.track_lost() && rules_.current_track()) {
        play_entry(*rules_.current_track());
        return;
    }
    button(upnp::renderer_play, tr("Playing"), &RendererRules::play_pressed);
}

void Transport::pause() {
    button(upnp::renderer_pause, tr("Paused"), &RendererRules::pause_pressed);
}

void Transport::stop() {
    button(upnp::renderer_stop, tr("Stopped"), &RendererRules::stop_pressed);
}

void Transport::toggle() {
    if (rules_.toggle_action() == ToggleAction::Pause)
        pause();
    else
        play();
}

void Transport::go(const Step& step) {
    if (step.kind == Step::EndOfQueue)
        Q_EMIT status(tr("End of queue"));
    else if (step.kind == Step::Play)
        play_position(step.position);
}

void Transport::next() {
    go(queue_.next());
}

void Transport::previous() {
    go(queue_.previous());
}

void Transport::advance() {
    go(queue_.advance_to(advance_entry_));
}

void Transport::seek(std::int64_t seconds) {
    if (!rules_.can_seek())
        return;
    renderer_command([this, seconds](const DevicePtr& device, std::function<void()> done) {
        request(
            device, [seconds](const upnp::UPnPDevice& d) { upnp::renderer_seek(d, seconds); },
            [this, seconds, done](const std::string& failure) {
                if (failure.empty()) {
                    rules_.sought(seconds);
                    Q_EMIT sought(seconds);
                } else {
                    // Renderers refuse seeks routinely (a stream, an unsupported mode): worth
                    // a line, not a dialog.
                    log_failure("Seek", failure);
                    Q_EMIT failed({FailureKind::SeekRefused, QString(),
                                   tr("Seek error: %1").arg(QString::fromStdString(failure))});
                }
                Q_EMIT position_changed(rules_.elapsed(), rules_.duration());
                done();
            });
    });
}

void Transport::seek_by(int delta_seconds) {
    if (rules_.can_seek())
        seek(rules_.seek_step(delta_seconds));
}

// --- volume -----------------------------------------------------------------------------------

void Transport::move_volume(int volume) {
    volume_ = volume;
    pending_volume_ = volume; // sent by send_volume once the value rests
    volume_timer_.start(volume_send_delay_ms_);
    Q_EMIT volume_changed(volume);
}

void Transport::read_volume() {
    renderer_command([this](const DevicePtr& device, std::function<void()> done) {
        struct Read {
            std::optional<int> volume;
            std::optional<bool> mute;
        };
        auto read = std::make_shared<Read>();
        request(
            device,
            [read](const upnp::UPnPDevice& d) {
                // Each value stands alone: a renderer without GetMute still gets its slider.
                try {
                    read->volume = upnp::renderer_get_volume(d);
                } catch (const std::exception& e) {
                    log_failure("Volume read", e.what());
                }
                try {
                    read->mute = upnp::renderer_get_mute(d);
                } catch (const std::exception& e) {
                    log_failure("Mute read", e.what());
                }
            },
            [this, read, done](const std::string&) {
                // An unreadable volume leaves what is shown as it was.
                if (read->volume) {
                    volume_ = *read->volume;
                    Q_EMIT volume_read(*read->volume);
                    Q_EMIT volume_changed(*read->volume);
                }
                if (read->mute) {
                    mute_ = *read->mute;
                    Q_EMIT mute_changed(*read->mute);
                }
                done();
            });
    });
}

void Transport::send_volume(int volume) {
    // The renderer chosen when it goes, not at the move.
    renderer_command([this, volume](const DevicePtr& device, std::function<void()> done) {
        request(
            device, [volume](const upnp::UPnPDevice& d) { upnp::renderer_set_volume(d, volume); },
            [this, done](const std::string& failure) {
                if (!failure.empty()) {
                    log_failure("Volume send", failure);
                    Q_EMIT failed({FailureKind::VolumeRefused, QString(),
                                   tr("Volume error: %1").arg(QString::fromStdString(failure))});
                }
                done();
            });
    });
}

void Transport::set_mute(bool mute) {
    renderer_command(
        [this, mute](const DevicePtr& device, std::function<void()> done) {
            request(
                device, [mute](const upnp::UPnPDevice& d) { upnp::renderer_set_mute(d, mute); },
                [this, mute, done](const std::string& failure) {
                    if (failure.empty()) {
                        mute_ = mute;
                        Q_EMIT mute_changed(mute);
                    } else {
                        // The toggle goes back to what the renderer last said.
                        log_failure("Mute send", failure);
                        Q_EMIT mute_changed(mute_.value_or(false));
                        Q_EMIT failed({FailureKind::MuteRefused, QString(),
                                       tr("Mute error: %1").arg(QString::fromStdString(failure))});
                    }
                    done();
                });
        },
        [this] { Q_EMIT mute_changed(mute_.value_or(false)); });
}

} // namespace core
